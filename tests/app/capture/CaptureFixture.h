// Shared set-up of the capture tests: relocated data folders, the detector modules registered from
// the files built here (as the installer does), a capture object with its log collected, and
// helpers that spin the event loop until something happens.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/capture/uKvAsfCap.h"
#include "tests/support/TestFolders.h"

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);
void spinFor(int ms);

struct LogLine {
    int level;
    std::string text;
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A capture object for camera `cameraNo` whose log goes to lines().
    TKvAsfPtr<TKvAsfCap> makeCapture(int cameraNo = 3, bool restrictFilters = true);
    std::vector<LogLine> lines();
    bool logged(const std::string& text);
    bool waitLogged(const std::string& text, int timeoutMs);
    static void setDetectorThreshold(TKvAsfCap& cap, int threshold);
    // Makes `cap` a "Kavro Network Camera" on `url` (gtest assertions; the network camera module
    // must be registered).
    static void useNetworkCamera(TKvAsfCap& cap, const std::string& url);
    std::string recordingsFolder() const { return folder_.path().toStdString(); }
    std::vector<std::string> recordings() const;  // *.wmv in the recordings folder, sorted

    TestFolders folders_;
    QTemporaryDir folder_;

private:
    std::mutex lock_;
    std::vector<LogLine> lines_;  // guarded by lock_ (writer threads log too)
};

// The stored recording profile of kavro-setup (quality index).
std::string storedProfile(int quality);
// Output of a command (stdout), or empty on failure.
std::string runCommand(const std::string& command);
