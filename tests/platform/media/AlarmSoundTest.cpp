// The alarm sound player: name mapping, file and theme look-up with the default sound as the last
// resort, and real playback of generated files on the ALSA "null" output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/devices/AlarmSound.h"
#include "tests/support/TestFolders.h"

namespace {

// A 16-bit PCM WAV file of a 440 Hz square wave.
void writeWav(const std::string& path, int rate, int channels, uint32_t frames) {
    // WAV fields are little-endian, so the low byte goes out first whatever the byte order of the
    // host. put32 builds on this by sending its low half before its high half.
    auto put16 = [](std::ofstream& f, uint16_t v) { f.put(char(v & 0xFF)).put(char(v >> 8)); };
    auto put32 = [&](std::ofstream& f, uint32_t v) {
        put16(f, uint16_t(v & 0xFFFF));
        put16(f, uint16_t(v >> 16));
    };
    // Two bytes for each sample of each channel: 13230 stereo frames make 13230 * 2 * 2 = 52920
    // bytes.
    const uint32_t dataBytes = frames * uint32_t(channels) * 2;
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of
    // data header make 36, and the samples come on top.
    put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, uint16_t(channels));
    put32(f, uint32_t(rate));
    put32(f, uint32_t(rate * channels * 2));
    put16(f, uint16_t(channels * 2));
    put16(f, 16);
    f.write("data", 4);
    put32(f, dataBytes);
    // Half a period of 440 Hz lasts 1/880 s, which is 50 frames at 44100 Hz. At 8000 Hz the
    // division rounds down to 9, so the tone is nearer 444 Hz. The rate must be at least 880, or
    // half becomes 0 and the division in the loop is undefined.
    const uint32_t half = uint32_t(rate / 880);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) put16(f, uint16_t((i / half) % 2 ? 8000 : -8000));
}

// Sets an environment variable for the lifetime of the object and then puts the former state back.
// had_ keeps "was not set" apart from "was set to an empty value", because the first has to end in
// unsetenv.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, since the pointer from getenv may no longer
        // be valid afterwards.
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    // Objects for the same variable may nest: the inner one is destroyed first and restores the
    // value the outer one had set.
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The callers here pass string
    // literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Gives each test a theme folder of its own and the "null" output, both passed to the player
// through environment variables. The player is reached through free functions whose counters run
// on from test to test, so tests compare them with a value read beforehand.
class AlarmSoundTest : public ::testing::Test {
protected:
    // The folder has to exist before installTheme is used, because opening an output file does not
    // create its parent folder.
    void SetUp() override { std::filesystem::create_directory(theme_); }
    // Runs before the members are destroyed, so a sound still playing is stopped while the folder
    // and both variables are in place, and it cannot run on into the next test.
    void TearDown() override { stopAlarmSound(); }

    std::string file(const std::string& name) const { return folders_.root() + "/" + name; }
    // 2205 frames at 22050 Hz last 0.1 s, which keeps the tests that wait for the end short.
    void installTheme(const std::string& stem) { writeWav(theme_ + "/" + stem + ".wav", 22050, 1, 2205); }

    // The order of these members matters: theme_ is built from folders_, and themeEnv_ from
    // theme_. Destruction goes the other way, so the variables are restored before the folder
    // object goes.
    TestFolders folders_;
    const std::string theme_ = folders_.root() + "/theme";
    ScopedEnv themeEnv_{"KAVRO_SOUND_THEME_DIR", theme_};
    ScopedEnv outputEnv_{"KAVRO_AUDIO_OUTPUT", "null"};
};

TEST(AlarmSoundNames, SystemEventsMapToThemeSounds) {
    const struct {
        const char* name;
        const char* theme;
    } cases[] = {
        {"SystemAsterisk", "dialog-information"},
        {"SystemExclamation", "dialog-warning"},
        {"SystemHand", "dialog-error"},
        {"SystemQuestion", "dialog-question"},
        {"systemhand", "dialog-error"},  // event names ignore case
        {"SystemDefault", "bell"},
        {".Default", "bell"},
        {"SystemNotification", "bell"},
        {"SystemSomethingNew", "bell"},        // any other event of the scheme
        {"dialog-warning", "dialog-warning"},  // a theme name is itself
        {"message-new-instant", "message-new-instant"},
        {"/tmp/alarm.wav", "/tmp/alarm.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(alarmSoundThemeName(c.name), c.theme) << c.name;
}

TEST_F(AlarmSoundTest, NamesResolveToFilesOrThemeSounds) {
    installTheme("dialog-warning");
    installTheme("bell");
    const std::string own = file("own.wav");
    writeWav(own, 8000, 1, 800);
    EXPECT_EQ(alarmSoundThemeDir(), theme_);
    EXPECT_EQ(alarmSoundFile(own), own);
    EXPECT_EQ(alarmSoundFile("SystemExclamation"), theme_ + "/dialog-warning.wav");
    EXPECT_EQ(alarmSoundFile("MailBeep"), theme_ + "/bell.wav");
    EXPECT_EQ(alarmSoundFile("dialog-warning"), theme_ + "/dialog-warning.wav");
    // The look-up itself does not turn to the bell, although it is installed here. That last
    // resort belongs to playAlarmSound, as the fallback test below shows.
    EXPECT_EQ(alarmSoundFile("SystemHand"), "");  // no dialog-error in this theme
    EXPECT_EQ(alarmSoundFile(file("missing.wav")), "");
}

TEST_F(AlarmSoundTest, GeneratedWavPlaysToItsEndOnTheNullOutput) {
    const std::string wav = file("short.wav");
    const uint32_t frames = 13230;  // 0.3 s of 44.1 kHz stereo
    writeWav(wav, 44100, 2, frames);
    const uint64_t finishedBefore = alarmSoundStatus().finished;
    std::string why;
    ASSERT_EQ(playAlarmSound(wav, &why), S_OK) << why;
    // playAlarmSound returns before the sound is over, so the final figures can be read only after
    // this wait.
    ASSERT_TRUE(waitAlarmSoundIdle(20000));
    const AlarmSoundStatus st = alarmSoundStatus();
    EXPECT_EQ(st.finished, finishedBefore + 1);
    EXPECT_EQ(st.lastFile, wav);
    EXPECT_EQ(st.lastOutput, "null");
    // Lengths are counted in frames, not in single samples: the stereo file reports 13230, not
    // 26460.
    EXPECT_EQ(st.lastTotal, frames);
    EXPECT_EQ(st.lastFrames, frames);  // every frame decoded and written
}

TEST_F(AlarmSoundTest, CallReturnsWhileTheSoundStillPlaysAndANewSoundCutsIt) {
    // 30 s of sound: the player is paced to real time, so right after the call it cannot have
    // written it all.
    const std::string longWav = file("long.wav");
    writeWav(longWav, 8000, 1, 240000);
    const AlarmSoundStatus before = alarmSoundStatus();
    ASSERT_EQ(playAlarmSound(longWav), S_OK);
    AlarmSoundStatus st = alarmSoundStatus();
    // The sound counts as playing from the moment the call has accepted it, even if the player
    // thread has not yet raised started.
    EXPECT_TRUE(st.playing);
    // The player thread takes the sound up on its own.
    while ((st = alarmSoundStatus()).started == before.started) waitAlarmSoundIdle(10);
    // The loop leaves st at a status in which started has already risen, so the last... fields
    // describe this sound and not an earlier one.
    EXPECT_EQ(st.lastFile, longWav);
    EXPECT_EQ(st.lastTotal, 240000u);
    EXPECT_LT(st.lastFrames, st.lastTotal);
    EXPECT_TRUE(st.playing);

    const std::string shortWav = file("next.wav");
    writeWav(shortWav, 8000, 1, 800);
    ASSERT_EQ(playAlarmSound(shortWav), S_OK);
    ASSERT_TRUE(waitAlarmSoundIdle(20000));
    st = alarmSoundStatus();
    // A sound that is cut counts as started but not as finished, hence two starts against one
    // finish.
    EXPECT_EQ(st.started, before.started + 2);
    EXPECT_EQ(st.finished, before.finished + 1);  // the long one was cut, the short one ended
    EXPECT_EQ(st.lastFile, shortWav);
    EXPECT_EQ(st.lastFrames, 800u);
}

TEST_F(AlarmSoundTest, StopCutsTheSoundAtOnce) {
    const std::string longWav = file("long.wav");
    writeWav(longWav, 8000, 1, 240000);
    const uint64_t finishedBefore = alarmSoundStatus().finished;
    ASSERT_EQ(playAlarmSound(longWav), S_OK);
    // The status is read straight after this call with no wait, so the stop must have taken effect
    // by the time it returns. It makes no difference whether the player thread had already taken
    // the sound up.
    stopAlarmSound();
    const AlarmSoundStatus st = alarmSoundStatus();
    EXPECT_FALSE(st.playing);
    EXPECT_EQ(st.finished, finishedBefore);
}

TEST_F(AlarmSoundTest, MissingOrDamagedSoundFallsBackToTheDefault) {
    installTheme("bell");
    const std::string damaged = file("damaged.wav");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the player opens it.
    std::ofstream(damaged) << "not a sound at all";
    for (const std::string& name : {file("missing.wav"), damaged, std::string("SystemHand"), std::string()}) {
        std::string why;
        ASSERT_EQ(playAlarmSound(name, &why), S_OK) << name << ": " << why;
        ASSERT_TRUE(waitAlarmSoundIdle(20000));
        EXPECT_EQ(alarmSoundStatus().lastFile, theme_ + "/bell.wav") << name;
    }
}

TEST_F(AlarmSoundTest, NothingToPlayFails) {
    const std::string damaged = file("damaged.wav");
    std::ofstream(damaged) << "not a sound at all";
    // No bell is installed in this test, so there is no last resort. A name that leads to no file
    // must give the not-found code, while a file that exists but cannot be decoded only has to
    // fail in some way.
    const struct {
        std::string name;
        bool notFound;
    } cases[] = {{file("missing.wav"), true}, {"SystemAsterisk", true}, {damaged, false}};
    for (const auto& c : cases) {
        std::string why;
        const HRESULT hr = playAlarmSound(c.name, &why);
        EXPECT_TRUE(FAILED(hr)) << c.name;
        if (c.notFound) {
            EXPECT_EQ(hr, HRESULT_FILE_NOT_FOUND) << c.name;
        }
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST_F(AlarmSoundTest, AnOutputNamedOnPurposeMustExist) {
    installTheme("bell");
    // Hides the fixture's "null" until the test body ends. The bell is installed, so the output is
    // the one thing that can make this call fail, and the message has to name it.
    ScopedEnv output("KAVRO_AUDIO_OUTPUT", "kavro_no_such_pcm");
    std::string why;
    EXPECT_TRUE(FAILED(playAlarmSound("bell", &why)));
    EXPECT_NE(why.find("kavro_no_such_pcm"), std::string::npos) << why;
}

TEST_F(AlarmSoundTest, ThemeOggSoundsDecode) {
    const std::string oga = theme_ + "/dialog-information.oga";
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=660:duration=0.2 -c:a libvorbis '" + oga +
        "' 2>/dev/null";
    // Skips where ffmpeg is missing or was built without the Vorbis encoder. The theme holds no
    // WAV file here, so the look-up can succeed only through the .oga name.
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(oga)) GTEST_SKIP() << "ffmpeg cannot make Ogg Vorbis";
    std::string why;
    ASSERT_EQ(playAlarmSound("SystemAsterisk", &why), S_OK) << why;
    ASSERT_TRUE(waitAlarmSoundIdle(20000));
    const AlarmSoundStatus st = alarmSoundStatus();
    EXPECT_EQ(st.lastFile, oga);
    // The exact length depends on the encoder, so the test asks only that something was decoded.
    EXPECT_GT(st.lastFrames, 0u);
}

}  // namespace
