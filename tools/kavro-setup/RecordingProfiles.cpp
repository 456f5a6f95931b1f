/*
 * Turns a table of three recording qualities into Windows Media profile texts. For each table row,
 * installedRecordingProfiles calls profileXml, which wraps the audio and video stream elements
 * from streamsXml in a profile element. Bit rates, frame rates and key frame distances are kept in
 * the table in everyday units and converted while the text is built. The result keeps the table's
 * order.
 */
#include "RecordingProfiles.h"

namespace {

// One table row. fps and sampleRate are divisors in streamsXml and must not be zero.
struct Quality {
    const char* name;
    const char* description;
    int width, height;  // 0 x 0: the capture size of the camera is used
    int fps;
    int videoBps;
    int keyFrameSeconds;
    int videoQuality;  // 0..100, the codec's trade-off between smoothness and sharpness
    int audioBps;
    int sampleRate;
    int channels;
};

QString streamsXml(const Quality& q) {
    // Bits to bytes per second: 16000 b/s gives 2000, and at 16000 Hz a block of 2000 * 2048 /
    // 16000 = 256 bytes. The division truncates, so 4000 bytes at 22050 Hz give 371.
    const int avgBytes = q.audioBps / 8;
    // A WMA 2 packet carries 2048 samples per channel.
    const int blockAlign = int(qint64(avgBytes) * 2048 / q.sampleRate);
    // Times are in units of 100 ns: 25 frames/s give 400000, and 15 give 666666 after truncation.
    const qint64 frame100ns = 10000000LL / q.fps;
    const qint64 keySpacing100ns = 10000000LL * q.keyFrameSeconds;
    QString xml;
    // Each arg call replaces every occurrence of the lowest marker left, so the calls must follow
    // the marker numbers. %2 fills both lsamplesize and nBlockAlign, which keeps the two equal.
    xml +=
        QStringLiteral(
            "  <streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\"\n"
            "                streamname=\"Audio Stream\" inputname=\"Audio409\" bitrate=\"%1\" bufferwindow=\"5000\"\n"
            "                reliabletransport=\"0\" decodercomplexity=\"\" rfc1766langid=\"pl\">\n"
            "    <wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\"\n"
            "                 btemporalcompression=\"0\" lsamplesize=\"%2\">\n"
            "      <waveformatex wFormatTag=\"353\" nChannels=\"%3\" nSamplesPerSec=\"%4\" nAvgBytesPerSec=\"%5\"\n"
            "                    nBlockAlign=\"%2\" wBitsPerSample=\"16\" codecdata=\"008800000F0000000000\"/>\n"
            "    </wmmediatype>\n"
            "  </streamconfig>\n")
            .arg(q.audioBps)
            .arg(blockAlign)
            .arg(q.channels)
            .arg(q.sampleRate)
            .arg(avgBytes);
    // A 0 x 0 quality writes zeros into both rectangles and the bitmap size; no camera size is
    // filled in here.
    xml +=
        QStringLiteral(
            "  <streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\"\n"
            "                streamname=\"Video Stream\" inputname=\"Video409\" bitrate=\"%1\" bufferwindow=\"5000\"\n"
            "                reliabletransport=\"0\" decodercomplexity=\"AU\" rfc1766langid=\"pl\">\n"
            "    <videomediaprops maxkeyframespacing=\"%2\" quality=\"%3\"/>\n"
            "    <wmmediatype subtype=\"{32564D57-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"0\"\n"
            "                 btemporalcompression=\"1\" lsamplesize=\"0\">\n"
            "      <videoinfoheader dwbitrate=\"%1\" dwbiterrorrate=\"0\" avgtimeperframe=\"%4\">\n"
            "        <rcsource left=\"0\" top=\"0\" right=\"%5\" bottom=\"%6\"/>\n"
            "        <rctarget left=\"0\" top=\"0\" right=\"%5\" bottom=\"%6\"/>\n"
            "        <bitmapinfoheader biwidth=\"%5\" biheight=\"%6\" biplanes=\"1\" bibitcount=\"24\"\n"
            "                          bicompression=\"WMV2\" bisizeimage=\"0\" bixpelspermeter=\"0\"\n"
            "                          biypelspermeter=\"0\" biclrused=\"0\" biclrimportant=\"0\"/>\n"
            "      </videoinfoheader>\n"
            "    </wmmediatype>\n"
            "  </streamconfig>\n")
            .arg(q.videoBps)
            .arg(keySpacing100ns)
            .arg(q.videoQuality)
            .arg(frame100ns)
            .arg(q.width)
            .arg(q.height);
    return xml;
}

QString profileXml(const Quality& q) {
    // Both texts go into one arg call, so a percent sign in the name cannot be taken for a marker.
    // Escaping keeps quotes and angle brackets from breaking the attributes.
    return QStringLiteral("<profile version=\"589824\" storageformat=\"1\" name=\"%1\" description=\"%2\">\n")
               .arg(QString::fromUtf8(q.name).toHtmlEscaped(), QString::fromUtf8(q.description).toHtmlEscaped()) +
           streamsXml(q) + QStringLiteral("</profile>\n");
}

// The descriptions state the sum of both streams: 112000 + 16000 is 128 kb/s, 480000 + 32000 is
// 512 kb/s. A changed bit rate, size or frame rate needs its texts changed too.
constexpr Quality kQualities[] = {
    {"Niska - 320x240, 10 kl/s", "Niska jakość: obraz 320x240, 10 klatek/s, 128 kb/s", 320, 240, 10, 112000, 10, 60,
     16000, 16000, 1},
    {"Średnia - rozmiar obrazu kamery, 15 kl/s", "Średnia jakość: rozmiar obrazu kamery, 15 klatek/s, 512 kb/s", 0, 0,
     15, 480000, 8, 70, 32000, 22050, 1},
    {"Wysoka - rozmiar obrazu kamery, 25 kl/s", "Wysoka jakość: rozmiar obrazu kamery, 25 klatek/s, 1,5 Mb/s", 0, 0, 25,
     1436000, 5, 85, 64000, 44100, 2},
};

}  // namespace

std::vector<RecordingProfile> installedRecordingProfiles() {
    std::vector<RecordingProfile> out;
    for (const Quality& q : kQualities)
        out.push_back({QString::fromUtf8(q.name), QString::fromUtf8(q.description), profileXml(q)});
    return out;
}
