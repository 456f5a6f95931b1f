// Opening a one-day range over nine cameras with many recordings each: the players read only the
// header of every file. Prints the bytes this process read per file (/proc/self/io "rchar") against
// the file's size, and the time per file against ffprobe reading the start stamp and duration from
// the headers of a sample of the same files (one ffprobe process per file, as a script would).
//
// Usage: bench_playback_range [files per camera, default 1000]
// The recordings (a 5-second template written by the Windows-Media layer, copied and stamped one
// per 86.4 s of the day) go to a temporary folder that is removed at the end.
#include <sys/wait.h>

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/uKvRecordingName.h"
#include "app/playback/uKvAsfPla.h"
#include "platform/media/filters/TestPattern.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "platform/wm/AsfWriter.h"
#include "platform/wm/NoRecordingClip.h"
#include "platform/wm/VideoClipWriter.h"
#include "tests/platform/wm/WmTestSupport.h"

namespace fs = std::filesystem;

namespace {

uint64_t localFileTime(const QDateTime& t) {
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    return uint64_t(epoch.msecsTo(QDateTime(t.date(), t.time(), Qt::UTC))) * 10000;
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int perCamera = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerQtVideoRenderers();
    registerWindowsMediaClasses();
    char pattern[] = "/tmp/kavro-bench-range-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    const std::string clip = root + "/Norecordbg.wmv";
    if (FAILED(writeNoRecordingClip(clip))) return 1;

    // One template recording, copied and stamped for every camera and slot of the day.
    const std::string templ = root + "/template.wmv";
    TestPatternGenerator picture(160, 120, true);
    VideoClipFormat format;
    format.width = 160;
    format.height = 120;
    format.framesPerSecond = 5;
    format.frames = 26;
    format.bitrate = 32000;
    if (FAILED(writeVideoClip(templ, format, [&](int i, BYTE* yuyv, size_t size) { picture.renderYuyv(uint64_t(i), yuyv, size); })))
        return 1;
    const uint64_t fileSize = fs::file_size(templ);
    const QDateTime day(QDate(2026, 3, 10), QTime(0, 0));
    std::vector<std::string> sample;
    const auto making = std::chrono::steady_clock::now();
    for (int cam = 1; cam <= 9; ++cam) {
        const std::string folder = root + "/cam" + std::to_string(cam);
        fs::create_directories(folder);
        for (int i = 0; i < perCamera; ++i) {
            const QDateTime start = day.addMSecs(qint64(i) * 86400000 / perCamera + cam * 1000);
            const std::string file = joinRecordingPath(folder, recordingStem(cam, start) + ".wmv");
            fs::copy_file(templ, file, fs::copy_options::overwrite_existing);
            if (FAILED(stampRecording(file, "t", "d", localFileTime(start)))) return 1;
            if (i % std::max(1, perCamera / 12) == 0) sample.push_back(file);
        }
    }
    std::printf("made %d recordings of %llu bytes in %.1f s\n", 9 * perCamera, (unsigned long long)fileSize,
                seconds(making));

    // Nine players, each building its timeline on its own thread, as the playback mode does.
    std::vector<TKvAsfPtr<TKvAsfPla>> players;
    for (int cam = 1; cam <= 9; ++cam) {
        players.push_back(makeKvAsf<TKvAsfPla>(cam, false, false));
        players.back()->NoRecordFile = clip;
    }
    const uint64_t before = processBytesRead();
    const auto opening = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int cam = 1; cam <= 9; ++cam)
        workers.emplace_back([&, cam] {
            players[size_t(cam - 1)]->BuildRange(root + "/cam" + std::to_string(cam), RecordingFileMask(cam), day,
                                                 day.addDays(1));
        });
    for (std::thread& t : workers) t.join();
    const double openSeconds = seconds(opening);
    const uint64_t read = processBytesRead() - before;
    int placed = 0;
    for (auto& p : players) placed += p->SeekList().Count();
    const int files = 9 * perCamera;
    std::printf("placed %d of %d files\n", placed, files);
    std::printf("bytes read per file: %.0f (file size %llu)\n", double(read) / files, (unsigned long long)fileSize);
    std::printf("time per file: %.1f us (%.3f s for the day)\n", openSeconds * 1e6 / files, openSeconds);

    // ffprobe on a sample of the same files: start stamp and duration from the header.
    const auto probing = std::chrono::steady_clock::now();
    for (const std::string& file : sample) {
        const std::string command =
            "ffprobe -v error -show_entries format=duration:format_tags=WM/EncodingTime -of csv=p=0 '" + file +
            "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::printf("ffprobe failed on %s\n", file.c_str());
    }
    const double probeSeconds = seconds(probing);
    const double probePerFile = probeSeconds / double(sample.size());
    std::printf("ffprobe time per file: %.1f us (%zu files)\n", probePerFile * 1e6, sample.size());
    std::printf("ratio ffprobe / players: %.1f\n", probePerFile / (openSeconds / files));
    players.clear();
    fs::remove_all(root);
    return placed == files ? 0 : 2;
}
