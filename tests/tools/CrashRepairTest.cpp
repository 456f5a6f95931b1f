// The program killed with SIGKILL while three cameras record, then started again: the files it left
// unfinished are repaired in place at the next start (length, index, stamp), every packet kept, each
// named in the event log; ffmpeg and VLC read them to the end. A clean run leaves nothing to repair.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/tools/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

std::string sqlite(const std::string& db, const std::string& sql) {
    const std::string script =
        "import sqlite3,sys\n"
        "c=sqlite3.connect(sys.argv[1])\n"
        "for r in c.execute(sys.argv[2]): print('|'.join(str(v) for v in r))\n"
        "c.commit()\n";
    return shellOutput("python3 -c " + shellQuote(script) + " " + shellQuote(db) + " " + shellQuote(sql));
}

std::map<std::string, uintmax_t> recordings(const std::string& folder) {
    std::map<std::string, uintmax_t> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".wmv") files[e.path().string()] = e.file_size();
    return files;
}

std::string probe(const std::string& file, const std::string& what) {
    return shellOutput("ffprobe -v error " + what + " -of csv=p=0 " + shellQuote(file) + " 2>&1");
}

}  // namespace

TEST(KavroCCTVProgram, RecordingsOfAKilledRunAreRepairedAtTheNextStart) {
    Station station;
    const std::string rec = station.root() + "/rec/";
    fs::create_directories(rec);
    station.install("--demo --recordings " + shellQuote(rec));
    station.registerModules();
    const std::string db = station.databasePath();
    // Three continuously recording test patterns; capture starts with the program.
    sqlite(db, "UPDATE CamProps SET MotionDetection = 0, AudioEnabled = 0 WHERE Id IN (1, 2, 3)");
    sqlite(db, "UPDATE CamProps SET Enabled = 0 WHERE Id = 4");
    sqlite(db, "UPDATE AppProps SET Autocap = 1, SchedCap = 0");
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv devices("KAVRO_TEST_DEVICES", "3");
    ScopedEnv audio("KAVRO_AUDIO_OUTPUT", "null");

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(kProgram.c_str(), kProgram.c_str(), "--quit-after", "120000", "/NOSPLASH", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until each camera has written a good part of its file (bounded).
    std::map<std::string, uintmax_t> files;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        files = recordings(rec);
        int grown = 0;
        for (const auto& [name, size] : files) grown += size > 60000;
        if (grown >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    files = recordings(rec);
    ASSERT_EQ(files.size(), 3u) << "one file per camera";

    std::map<std::string, std::string> packetsBefore;
    for (const auto& [file, size] : files) {
        packetsBefore[file] = probe(file, "-count_packets -show_entries stream=nb_read_packets");
        EXPECT_EQ(probe(file, "-show_entries format_tags=WM/EncodingTime"), "\n") << file << " is not stamped yet";
    }

    // The next start repairs them (no new recordings: capture stays off).
    sqlite(db, "UPDATE AppProps SET Autocap = 0");
    const ProgramRun second = runProgram("--quit-after 8000 /NOSPLASH");
    EXPECT_EQ(second.exitCode, 0) << second.output;
    const std::string log = sqlite(db, "SELECT Text FROM EvtLog ORDER BY rowid");
    EXPECT_NE(log.find("Poprzednie uruchomienie programu nie zakończyło się prawidłowo."), std::string::npos) << log;

    // VLC refuses to run as root: it runs as nobody, on copies in a folder that user may enter.
    char vlcTemplate[] = "/tmp/kavro-vlc-XXXXXX";
    ASSERT_NE(::mkdtemp(vlcTemplate), nullptr);
    const std::string nobodyDir = vlcTemplate;
    fs::permissions(nobodyDir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    struct RemoveAfter {
        std::string dir;
        ~RemoveAfter() { fs::remove_all(dir); }
    } removeVlcDir{nobodyDir};
    for (const auto& [file, size] : files) {
        SCOPED_TRACE(file);
        EXPECT_NE(log.find("Naprawiono nagranie po nieprawidłowym zamknięciu programu: " + file), std::string::npos)
            << log;
        EXPECT_EQ(probe(file, "-count_packets -show_entries stream=nb_read_packets"), packetsBefore[file]);
        const double duration = std::atof(probe(file, "-show_entries format=duration").c_str());
        EXPECT_GT(duration, 1.0);
        // Stamped from its name, "YYYY-MM-DD-[Kamera_N]-HH-MM-SS.wmv".
        const std::string name = fs::path(file).stem().string();
        const std::string camera = name.substr(19, name.find(']') - 19);
        const std::string when = name.substr(0, 10) + " " + name.substr(name.size() - 8, 2) + ":" +
                                 name.substr(name.size() - 5, 2) + ":" + name.substr(name.size() - 2) + ":000";
        EXPECT_EQ(probe(file, "-show_entries format_tags=title"),
                  "\"Kamera " + camera + ", Sekwencja " + when + "\"\n");  // CSV quotes it
        EXPECT_NE(probe(file, "-show_entries format_tags=WM/EncodingTime"), "\n");

        // ffmpeg decodes to the end without an error, and seeks into the middle.
        int decodeStatus = 0;
        EXPECT_EQ(shellOutput("ffmpeg -nostdin -v error -i " + shellQuote(file) + " -f null - 2>&1", &decodeStatus),
                  "");
        EXPECT_EQ(decodeStatus, 0);
        const std::string middle = std::to_string(duration / 2);
        EXPECT_EQ(shellOutput("ffmpeg -nostdin -v error -ss " + middle + " -i " + shellQuote(file) +
                              " -frames:v 1 -f null - 2>&1"),
                  "");
        // VLC plays it to its end.
        const std::string copy = nobodyDir + "/" + fs::path(file).filename().string();
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        const std::string vlc = shellOutput(
            "timeout 60 runuser -u nobody -- cvlc -vv -I dummy --vout dummy --aout dummy --rate 4 "
            "--play-and-exit " +
            shellQuote(copy) + " 2>&1");
        EXPECT_NE(vlc.find("EOF reached"), std::string::npos) << vlc.substr(vlc.size() > 3000 ? vlc.size() - 3000 : 0);
    }

    // That start ended cleanly: the next one repairs nothing and says nothing about it.
    sqlite(db, "DELETE FROM EvtLog");
    const ProgramRun third = runProgram("--quit-after 3000 /NOSPLASH");
    EXPECT_EQ(third.exitCode, 0) << third.output;
    const std::string quiet = sqlite(db, "SELECT Text FROM EvtLog ORDER BY rowid");
    EXPECT_EQ(quiet.find("nieprawidłow"), std::string::npos) << quiet;
}
