// Shared set-up of the surveillance tests: relocated data folders, the detector modules registered
// from the files built here (as the installer does), display panels in a preview box with camera
// channels that hold capture objects, and an event-loop spinner.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/channel/uCameraChannels.h"
#include "app/slots/TDisplayPanel.h"
#include "platform/com/ComRuntime.h"
#include "tests/app/journal/AppTestSupport.h"
#include "tests/support/TestFolders.h"

namespace survtest {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
using apptest::spinUntil;

class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH}));
    }

    // A panel of the preview box whose channel holds a (stopped) capture object; shown panels
    // stand for the panels of the current view.
    TDisplayPanel* addPanel(int number, bool shown) {
        auto* panel = new TDisplayPanel(number, &preview_);  // owned by preview_
        channels_.channel(number)->Create(true, false);
        if (shown) panel->show();
        panels_.push_back(panel);
        return panel;
    }
    std::vector<TDisplayPanel*> panels() const { return panels_; }
    TCameraChannel* channelOf(int number) const { return channels_.channel(number); }
    // Runs op on the capture object of panel's channel, on the channel's thread.
    void onCapture(const TDisplayPanel* panel, const TCameraChannel::TCaptureOp& op) {
        channels_.channel(panel->number())->call(op);
    }
    // Motion detected or over, as the video detector reports it (the capture object is stopped and
    // not recording, so it only logs the change).
    void setDetection(const TDisplayPanel* panel, bool active) {
        onCapture(panel, [active](TKvAsfCap& cap) { cap.HandleGraphEvent(EC_DETECTION_CHANGED, 2, active ? 1 : 0); });
    }
    // n more viewers of panel's live stream, as the network sink reports them.
    void connectClients(const TDisplayPanel* panel, int n) {
        onCapture(panel, [n](TKvAsfCap& cap) {
            WM_CLIENT_PROPERTIES_EX props{sizeof(WM_CLIENT_PROPERTIES_EX), "10.0.0.7", "5000", ""};
            for (int i = 0; i < n; ++i)
                cap.HandleGraphEvent(EC_WRITER_STATUS, WMT_CLIENT_CONNECT_EX, reinterpret_cast<LONG_PTR>(&props));
        });
    }

    TestFolders folders_;
    TCameraChannels channels_;  // outlives the panels' use of it
    QWidget preview_;
    std::vector<TDisplayPanel*> panels_;
};

}  // namespace survtest
