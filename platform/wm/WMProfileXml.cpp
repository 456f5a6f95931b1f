// Reading and writing the profile XML with Qt's stream reader/writer.
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstring>

#include "WMProfileData.h"

// Linear scan that returns the first match, or null if no stream has the number. The pointer leads
// into the streams vector, so adding or removing streams can invalidate it. parseProfileXml uses
// the null result to detect a number used twice.
WMStreamData* WMProfileData::findStream(WORD number) {
    for (WMStreamData& s : streams)
        if (s.number == number) return &s;
    return nullptr;
}

// Casting const away is harmless here because the other overload only reads, and the result
// becomes const again on return.
const WMStreamData* WMProfileData::findStream(WORD number) const {
    return const_cast<WMProfileData*>(this)->findStream(number);
}

namespace {

// Profile files spell attribute names in mixed case ("biwidth", "wFormatTag"); compare without case.
class Attrs {
public:
    explicit Attrs(QXmlStreamAttributes a) : a_(std::move(a)) {}

    bool has(const char* name) const { return find(name) >= 0; }
    // An absent attribute and an empty one both come back as an empty string; only has() tells
    // them apart.
    QString text(const char* name) const {
        int i = find(name);
        return i < 0 ? QString() : a_[i].value().toString();
    }
    // Integer attribute; `ok` turns false when present but not a number. Absent: `fallback`.
    qint64 number(const char* name, qint64 fallback, bool* ok) const {
        // Absent, blank and malformed text all yield the fallback, but only malformed text clears
        // *ok. With fallback 0, "12" gives 12, "" gives 0, and "12x" gives 0 with *ok = false. The
        // flag is never set back to true, so one flag can collect errors over many calls.
        int i = find(name);
        if (i < 0) return fallback;
        QString t = a_[i].value().toString().trimmed();
        if (t.isEmpty()) return fallback;
        bool good = false;
        qint64 v = t.toLongLong(&good);
        if (!good) *ok = false;
        return good ? v : fallback;
    }

private:
    // Returns the index of the attribute, or -1. Should two attributes differ only in case, the
    // first one wins.
    int find(const char* name) const {
        const QString n = QString::fromLatin1(name);
        for (int i = 0; i < a_.size(); ++i)
            if (a_[i].name().compare(n, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    QXmlStreamAttributes a_;
};

// *out is written only on success, so a failed parse leaves the caller's value in place.
bool parseGuidAttr(const QString& text, GUID* out) {
    auto g = guidFromString(text.toStdString());
    if (!g) return false;
    *out = *g;
    return true;
}

// Reads both forms that fourCCText writes, a decimal number or four characters. The number is
// tried first: "3" gives 3, while "YV12" is not a number and is packed character by character.
// Blank text gives 0 and leaves *ok alone; any other length, such as "YV1", clears *ok.
uint32_t fourCCFromText(const QString& text, bool* ok) {
    QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool isNumber = false;
    qint64 v = t.toLongLong(&isNumber);
    if (isNumber) return uint32_t(v);
    QByteArray b = t.toLatin1();
    if (b.size() != 4) {
        *ok = false;
        return 0;
    }
    return makeFourCC(b[0], b[1], b[2], b[3]);
}

// Two hex digits make one byte, so "1A2B" becomes the bytes 0x1A and 0x2B. Empty text is valid and
// means no codec data. An odd number of digits clears *ok and returns nothing.
QByteArray hexToBytes(const QString& text, bool* ok) {
    QByteArray hex = text.trimmed().toLatin1();
    if (hex.size() % 2 != 0) {
        *ok = false;
        return {};
    }
    // QByteArray::fromHex skips characters that are not hex digits instead of failing, so a typo
    // would silently shorten the data. Each character is therefore checked first.
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            *ok = false;
            return {};
        }
    return QByteArray::fromHex(hex);
}

// One stream while its elements are still being read. Its format block is spread over several
// child elements, so the pieces gather here until the second pass of parseProfileXml joins them.
// The have flags tell a header that is all zeros from one that never appeared.
struct StreamParse {
    WMStreamData data;
    bool haveVih = false, haveBih = false, haveWave = false;
    VIDEOINFOHEADER vih{};
    WAVEFORMATEX wave{};
    QByteArray codecData;
};

// Common exit for errors in the content of the profile. The reason is dropped when the caller
// passed no string for it.
HRESULT fail(std::string* error, const QString& why) {
    if (error) *error = why.toStdString();
    return NS_E_INVALID_PROFILE;
}

}  // namespace

// Works in two passes: the reader loop collects the raw pieces of each stream, then the loop over
// streams checks them and builds the format blocks. The result grows in a local profile that
// replaces *profile only at the very end, so a failed parse leaves the caller's profile as it was.
HRESULT parseProfileXml(const std::string& xml, WMProfileData* profile, std::string* error) {
    if (!profile) return E_POINTER;
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    WMProfileData out;
    bool sawProfile = false;
    // Shared by all the numeric reads below and tested after each handled element, so the parse
    // stops at the first element with a bad number.
    bool ok = true;
    // The stream whose elements are being read, null outside a streamconfig element. It points
    // into the streams vector below.
    StreamParse* cur = nullptr;
    std::vector<StreamParse> streams;

    // atEnd() also turns true after a parse error, so malformed XML ends this loop and is reported
    // by the hasError() check behind it.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QString el = r.name().toString().toLower();
            Attrs a(r.attributes());
            // The first start element of a document is its root, so the name is tested just once.
            // Nothing else is accepted before it.
            if (!sawProfile) {
                if (el != QLatin1String("profile")) return fail(error, "root element is <" + el + ">, not <profile>");
                sawProfile = true;
                out.version = DWORD(a.number("version", 0x00090000, &ok));
                out.storageFormat = int(a.number("storageformat", 1, &ok));
                out.name = a.text("name").toStdString();
                out.description = a.text("description").toStdString();
            } else if (el == QLatin1String("streamconfig")) {
                // Growing the vector can move its elements and leave the old cur dangling, so cur
                // is taken again right after.
                streams.emplace_back();
                cur = &streams.back();
                WMStreamData& s = cur->data;
                // The major type must be known here because the second pass uses it to decide
                // which header the stream needs. Anything but audio or video is refused.
                if (!parseGuidAttr(a.text("majortype"), &s.majortype) ||
                    (s.majortype != MEDIATYPE_Audio && s.majortype != MEDIATYPE_Video))
                    return fail(error, "stream with a missing or unknown majortype");
                // The fallback 0 lies outside the valid range, so an absent number and a malformed
                // one are both refused by the range check that follows.
                qint64 n = a.number("streamnumber", 0, &ok);
                if (n < 1 || n > 63) return fail(error, "stream number missing or out of 1..63");
                s.number = WORD(n);
                s.name = a.text("streamname").toStdString();
                s.connectionName = a.text("inputname").toStdString();
                s.bitrate = DWORD(a.number("bitrate", 0, &ok));
                s.bufferWindowMs = DWORD(a.number("bufferwindow", 0, &ok));
                s.reliable = a.number("reliabletransport", 0, &ok) != 0;
                s.decoderComplexity = a.text("decodercomplexity").toStdString();
                s.language = a.text("rfc1766langid").toStdString();
                s.mediaType.SetType(&s.majortype);
            } else if (!cur) {
                // The branches below dereference cur, so this test has to stay ahead of them.
                continue;  // unknown elements outside streams are ignored
            } else if (el == QLatin1String("videomediaprops")) {
                cur->data.maxKeyFrameSpacing = a.number("maxkeyframespacing", 0, &ok);
                cur->data.quality = DWORD(a.number("quality", 0, &ok));
            } else if (el == QLatin1String("wmmediatype")) {
                GUID sub{};
                if (!parseGuidAttr(a.text("subtype"), &sub)) return fail(error, "wmmediatype without a valid subtype");
                cur->data.mediaType.SetSubtype(&sub);
                cur->data.mediaType.bFixedSizeSamples = a.number("bfixedsizesamples", 0, &ok) != 0;
                cur->data.mediaType.bTemporalCompression = a.number("btemporalcompression", 0, &ok) != 0;
                cur->data.mediaType.lSampleSize = uint32_t(a.number("lsamplesize", 0, &ok));
            } else if (el == QLatin1String("videoinfoheader")) {
                cur->haveVih = true;
                cur->vih.dwBitRate = uint32_t(a.number("dwbitrate", 0, &ok));
                cur->vih.dwBitErrorRate = uint32_t(a.number("dwbiterrorrate", 0, &ok));
                cur->vih.AvgTimePerFrame = a.number("avgtimeperframe", 0, &ok);
            } else if (el == QLatin1String("rcsource") || el == QLatin1String("rctarget")) {
                // Both rectangles share this branch. rc refers into the stream's header, so the
                // values land there directly.
                RECT& rc = el == QLatin1String("rcsource") ? cur->vih.rcSource : cur->vih.rcTarget;
                rc.left = int32_t(a.number("left", 0, &ok));
                rc.top = int32_t(a.number("top", 0, &ok));
                rc.right = int32_t(a.number("right", 0, &ok));
                rc.bottom = int32_t(a.number("bottom", 0, &ok));
            } else if (el == QLatin1String("bitmapinfoheader")) {
                cur->haveBih = true;
                BITMAPINFOHEADER& b = cur->vih.bmiHeader;
                // The size comes from the struct and not from the file, so the header describes
                // the memory layout that is really stored.
                b.biSize = sizeof(BITMAPINFOHEADER);
                b.biWidth = int32_t(a.number("biwidth", 0, &ok));
                b.biHeight = int32_t(a.number("biheight", 0, &ok));
                // Absent plane and bit counts become 1 and 24 instead of 0, the values of a plain
                // 24-bit picture.
                b.biPlanes = uint16_t(a.number("biplanes", 1, &ok));
                b.biBitCount = uint16_t(a.number("bibitcount", 24, &ok));
                b.biCompression = fourCCFromText(a.text("bicompression"), &ok);
                b.biSizeImage = uint32_t(a.number("bisizeimage", 0, &ok));
                b.biXPelsPerMeter = int32_t(a.number("bixpelspermeter", 0, &ok));
                b.biYPelsPerMeter = int32_t(a.number("biypelspermeter", 0, &ok));
                b.biClrUsed = uint32_t(a.number("biclrused", 0, &ok));
                b.biClrImportant = uint32_t(a.number("biclrimportant", 0, &ok));
            } else if (el == QLatin1String("waveformatex")) {
                // cbSize is not read from the XML. The second pass derives it from the codec
                // bytes, so the two cannot be given separately in a profile.
                cur->haveWave = true;
                WAVEFORMATEX& w = cur->wave;
                w.wFormatTag = uint16_t(a.number("wformattag", 0, &ok));
                w.nChannels = uint16_t(a.number("nchannels", 0, &ok));
                w.nSamplesPerSec = uint32_t(a.number("nsamplespersec", 0, &ok));
                w.nAvgBytesPerSec = uint32_t(a.number("navgbytespersec", 0, &ok));
                w.nBlockAlign = uint16_t(a.number("nblockalign", 0, &ok));
                w.wBitsPerSample = uint16_t(a.number("wbitspersample", 0, &ok));
                cur->codecData = hexToBytes(a.text("codecdata"), &ok);
                if (!ok) return fail(error, "codecdata is not hexadecimal");
            }
            // Unknown elements inside a stream match no branch and pass this test, since ok is
            // still true for them.
            if (!ok) return fail(error, "attribute of <" + el + "> is not a number");
        } else if (r.isEndElement()) {
            // Compared without case because start elements are lower-cased before matching.
            // Clearing cur makes the parser ignore whatever stands between two streams.
            if (r.name().toString().compare(QLatin1String("streamconfig"), Qt::CaseInsensitive) == 0) cur = nullptr;
        }
    }
    // Tested before the second pass, because a document that broke off may have left its last
    // stream half filled.
    if (r.hasError())
        return fail(error, QStringLiteral("XML error at line %1: %2").arg(r.lineNumber()).arg(r.errorString()));
    if (!sawProfile) return fail(error, "no <profile> element");

    // Runs only once the whole document has been read, so the child elements of a stream may come
    // in any order.
    for (StreamParse& sp : streams) {
        WMStreamData& s = sp.data;
        // out holds the streams accepted so far. With the numbers 1, 2, 1 the third stream finds
        // the first one and the profile is refused.
        if (out.findStream(s.number)) return fail(error, QStringLiteral("stream number %1 used twice").arg(s.number));
        if (s.isVideo()) {
            if (!sp.haveVih || !sp.haveBih)
                return fail(error, QStringLiteral("video stream %1 without its video header").arg(s.number));
            // Width and height 0 pass because they stand for the capture size. A negative height
            // passes too, as bitmap headers use it for top-down pictures.
            if (sp.vih.bmiHeader.biWidth < 0 || sp.vih.bmiHeader.biWidth > 16384 ||
                std::abs(sp.vih.bmiHeader.biHeight) > 16384 || sp.vih.AvgTimePerFrame < 0)
                return fail(error, QStringLiteral("video stream %1 has an impossible size or rate").arg(s.number));
            s.mediaType.SetFormatType(&FORMAT_VideoInfo);
            s.mediaType.SetFormat(&sp.vih, sizeof(sp.vih));
        } else {
            if (!sp.haveWave)
                return fail(error, QStringLiteral("audio stream %1 without its wave format").arg(s.number));
            if (sp.wave.nChannels < 1 || sp.wave.nChannels > 8 || sp.wave.nSamplesPerSec < 1000 ||
                sp.wave.nSamplesPerSec > 192000)
                return fail(error, QStringLiteral("audio stream %1 has impossible channels or rate").arg(s.number));
            sp.wave.cbSize = uint16_t(sp.codecData.size());
            // The format block is one piece of memory, the struct followed directly by the codec
            // bytes. For codecdata "1A2B3C4D" cbSize is 4 and the block is 4 bytes longer than the
            // struct.
            std::vector<BYTE> block(sizeof(WAVEFORMATEX) + sp.codecData.size());
            std::memcpy(block.data(), &sp.wave, sizeof(WAVEFORMATEX));
            if (!sp.codecData.isEmpty())
                std::memcpy(block.data() + sizeof(WAVEFORMATEX), sp.codecData.constData(), sp.codecData.size());
            s.mediaType.SetFormatType(&FORMAT_WaveFormatEx);
            s.mediaType.SetFormat(block.data(), uint32_t(block.size()));
        }
        // s is moved from here and must not be read afterwards. Pushing in loop order keeps the
        // streams in the order of the XML.
        out.streams.push_back(std::move(s));
    }
    *profile = std::move(out);
    return S_OK;
}

namespace {

// Every value is widened to 64 bits first, so a DWORD of 4294967295 is written as that and not as
// -1.
QString num(qint64 v) { return QString::number(v); }

// Splits the code into characters, lowest byte first: 0x32315659 gives "YV12". If any byte is not
// a letter or digit the whole value is written as a decimal number, so 0 becomes "0".
// fourCCFromText reads both forms.
QString fourCCText(uint32_t fcc) {
    char c[4] = {char(fcc & 0xFF), char((fcc >> 8) & 0xFF), char((fcc >> 16) & 0xFF), char((fcc >> 24) & 0xFF)};
    for (char ch : c)
        if (!std::isalnum(static_cast<unsigned char>(ch))) return num(fcc);
    return QString::fromLatin1(c, 4);
}

void writeRect(QXmlStreamWriter& w, const char* name, const RECT& rc) {
    w.writeStartElement(QString::fromLatin1(name));
    w.writeAttribute("left", num(rc.left));
    w.writeAttribute("top", num(rc.top));
    w.writeAttribute("right", num(rc.right));
    w.writeAttribute("bottom", num(rc.bottom));
    w.writeEndElement();
}

}  // namespace

// Writes the elements and attributes that parseProfileXml looks for; a new field has to be added
// in both places to survive a save and reload. The format element is taken from the media type's
// block.
std::string profileToXml(const WMProfileData& p) {
    QByteArray buf;
    QXmlStreamWriter w(&buf);
    // The line breaks and indentation this adds do no harm on reading, since the parser reacts
    // only to start and end elements.
    w.setAutoFormatting(true);
    w.writeStartElement("profile");
    w.writeAttribute("version", num(p.version));
    w.writeAttribute("storageformat", num(p.storageFormat));
    w.writeAttribute("name", QString::fromStdString(p.name));
    w.writeAttribute("description", QString::fromStdString(p.description));
    for (const WMStreamData& s : p.streams) {
        w.writeStartElement("streamconfig");
        w.writeAttribute("majortype", QString::fromStdString(guidToString(s.majortype)));
        w.writeAttribute("streamnumber", num(s.number));
        w.writeAttribute("streamname", QString::fromStdString(s.name));
        w.writeAttribute("inputname", QString::fromStdString(s.connectionName));
        w.writeAttribute("bitrate", num(s.bitrate));
        w.writeAttribute("bufferwindow", num(s.bufferWindowMs));
        w.writeAttribute("reliabletransport", num(s.reliable ? 1 : 0));
        w.writeAttribute("decodercomplexity", QString::fromStdString(s.decoderComplexity));
        w.writeAttribute("rfc1766langid", QString::fromStdString(s.language));
        if (s.isVideo()) {
            w.writeStartElement("videomediaprops");
            w.writeAttribute("maxkeyframespacing", num(s.maxKeyFrameSpacing));
            w.writeAttribute("quality", num(s.quality));
            w.writeEndElement();
        }
        w.writeStartElement("wmmediatype");
        w.writeAttribute("subtype", QString::fromStdString(guidToString(s.mediaType.subtype)));
        // Flags are written as 1 or 0 because the parser reads them as integers; the word "true"
        // would be refused there.
        w.writeAttribute("bfixedsizesamples", num(s.mediaType.bFixedSizeSamples ? 1 : 0));
        w.writeAttribute("btemporalcompression", num(s.mediaType.bTemporalCompression ? 1 : 0));
        w.writeAttribute("lsamplesize", num(s.mediaType.lSampleSize));
        // The format block decides which element follows. Without a video or wave header neither
        // is written, and the parser would refuse such a stream.
        if (const VIDEOINFOHEADER* v = s.mediaType.videoInfo()) {
            w.writeStartElement("videoinfoheader");
            w.writeAttribute("dwbitrate", num(v->dwBitRate));
            w.writeAttribute("dwbiterrorrate", num(v->dwBitErrorRate));
            w.writeAttribute("avgtimeperframe", num(v->AvgTimePerFrame));
            writeRect(w, "rcsource", v->rcSource);
            writeRect(w, "rctarget", v->rcTarget);
            const BITMAPINFOHEADER& b = v->bmiHeader;
            w.writeStartElement("bitmapinfoheader");
            w.writeAttribute("biwidth", num(b.biWidth));
            w.writeAttribute("biheight", num(b.biHeight));
            w.writeAttribute("biplanes", num(b.biPlanes));
            w.writeAttribute("bibitcount", num(b.biBitCount));
            w.writeAttribute("bicompression", fourCCText(b.biCompression));
            w.writeAttribute("bisizeimage", num(b.biSizeImage));
            w.writeAttribute("bixpelspermeter", num(b.biXPelsPerMeter));
            w.writeAttribute("biypelspermeter", num(b.biYPelsPerMeter));
            w.writeAttribute("biclrused", num(b.biClrUsed));
            w.writeAttribute("biclrimportant", num(b.biClrImportant));
            w.writeEndElement();
            w.writeEndElement();
        } else if (const WAVEFORMATEX* f = s.mediaType.waveFormat()) {
            w.writeStartElement("waveformatex");
            // The mixed case of these names is fine for reading back, since Attrs compares names
            // without case.
            w.writeAttribute("wFormatTag", num(f->wFormatTag));
            w.writeAttribute("nChannels", num(f->nChannels));
            w.writeAttribute("nSamplesPerSec", num(f->nSamplesPerSec));
            w.writeAttribute("nAvgBytesPerSec", num(f->nAvgBytesPerSec));
            w.writeAttribute("nBlockAlign", num(f->nBlockAlign));
            w.writeAttribute("wBitsPerSample", num(f->wBitsPerSample));
            // Limits the copy to the bytes the block really holds. If cbSize says 10 but only 4
            // bytes follow the struct, 4 are written, and reading the XML back gives cbSize 4.
            uint32_t extra = std::min<uint32_t>(f->cbSize, s.mediaType.cbFormat - uint32_t(sizeof(WAVEFORMATEX)));
            QByteArray codec(reinterpret_cast<const char*>(s.mediaType.pbFormat) + sizeof(WAVEFORMATEX), int(extra));
            w.writeAttribute("codecdata", QString::fromLatin1(codec.toHex().toUpper()));
            w.writeEndElement();
        }
        w.writeEndElement();  // wmmediatype
        w.writeEndElement();  // streamconfig
    }
    w.writeEndElement();
    return buf.toStdString();
}
