/*
 * Drives the Qt event loop on behalf of the tests and gathers what capture objects log into one
 * list. SetUp has to register both modules before a test builds a graph. makeCapture then routes
 * each object's log callback into the list, and the lookups work on copies of it taken under the
 * mutex. Waiting for a log line pumps events and rereads the list until the text turns up or time
 * runs out.
 */
#include "CaptureFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#include "common/KavroCCTVConsts.h"
#include "platform/com/ComRuntime.h"
#include "tools/kavro-setup/RecordingProfiles.h"

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition gets one last look after the deadline, so a result that arrived during the
        // final sleep still counts.
        if (timer.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void spinFor(int ms) {
    // The condition never holds, so this pumps events for the whole time.
    spinUntil([] { return false; }, ms);
}

void CaptureTest::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    ASSERT_EQ(registerModule(KAVRO_VF_MODULE_PATH), S_OK) << lastModuleError();
    ASSERT_EQ(registerModule(KAVRO_AF_MODULE_PATH), S_OK) << lastModuleError();
}

void CaptureTest::TearDown() {}

TKvAsfPtr<TKvAsfCap> CaptureTest::makeCapture(int cameraNo, bool restrictFilters) {
    auto cap = makeKvAsf<TKvAsfCap>(cameraNo, restrictFilters, false);
    // The callback holds a pointer to the fixture, so the capture object must not log after the
    // fixture is gone. Lines of all objects made in one test share one list, which is never
    // emptied.
    cap->SetOnLog([this](TKvAsfBase*, int level, const std::string& msg) {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back({level, msg});
    });
    return cap;
}

std::vector<LogLine> CaptureTest::lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

bool CaptureTest::logged(const std::string& text) {
    for (const auto& line : lines())
        if (line.text == text) return true;
    return false;
}

bool CaptureTest::waitLogged(const std::string& text, int timeoutMs) {
    return spinUntil([&] { return logged(text); }, timeoutMs);
}

void CaptureTest::setDetectorThreshold(TKvAsfCap& cap, int threshold) {
    const TShortString font = makeShortString("DejaVu Sans");
    const TShortString caption = makeShortString("");
    cap.GetVideoDetector()->SetParams(threshold, 0, 0, &font, 12, 0xFFFFFF, 0, &caption);
}

std::vector<std::string> CaptureTest::recordings() const {
    std::vector<std::string> out;
    for (const QString& name : QDir(folder_.path()).entryList({"*.wmv"}, QDir::Files, QDir::Name))
        out.push_back(folder_.path().toStdString() + "/" + name.toStdString());
    return out;
}

// at() throws for an index outside the profile list; a negative quality turns into a huge index
// and throws too.
std::string storedProfile(int quality) { return installedRecordingProfiles().at(size_t(quality)).xml.toStdString(); }

std::string runCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

void CaptureTest::useNetworkCamera(TKvAsfCap& cap, const std::string& url) {
    cap.SetVideoDevice("Kavro Network Camera");
    ComPtr<IBaseFilter> source;
    // A failed assertion leaves only this helper, and the calling test carries on.
    ASSERT_EQ(cap.FindTaggedFilter(CLSID_VideoInputDeviceCategory, source), S_OK);
    auto nsf = source.as<IKavroCCTVNSF>();
    ASSERT_TRUE(nsf);
    const TShortString address = makeShortString(url);
    const TShortString empty = makeShortString("");
    TShortString error{};
    ASSERT_EQ(nsf->SetSettings(&address, &empty, &empty, 0, &error), S_OK) << shortStringText(error);
}
