// The video window's state as IVideoWindow sees it, and the widget that shows it.
//
// Setters run on any thread: they store the state under lock_ and then bring the widget in line
// with it on the GUI thread (at once there; from another thread queued, waiting a bounded time,
// see runOnGuiThread). Getters answer from the stored state, so they never wait for the GUI.
// Without a QApplication no widget is made; the state is kept and frames are still stored.
//
// The widget is made lazily on the GUI thread and belongs to its owner widget while it has
// one: when the owner is destroyed the widget goes with it, and the next change makes a new one.
// The controller deletes its widget on the GUI thread when it is destroyed itself.
#pragma once

#include <QPointer>
#include <QRect>
#include <memory>
#include <mutex>
#include <string>

#include "VideoFrameStore.h"
#include "platform/media/GraphInterfaces.h"

class QWidget;
class VideoRendererWidget;

class VideoWindowController : public std::enable_shared_from_this<VideoWindowController> {
public:
    // Window style bits the renderer understands (Windows values, kept as the interface has them).
    static constexpr long kStyleVisible = 0x10000000;  // WS_VISIBLE
    static constexpr long kStyleChild = 0x40000000;    // WS_CHILD
    static constexpr long kStyleRefused = 0x08000000 | 0x20000000 | 0x01000000 | 0x00100000 | 0x00200000;
    // Longest a call from another thread waits for the GUI thread.
    static constexpr int kGuiWaitMs = 2000;

    explicit VideoWindowController(std::shared_ptr<VideoFrameStore> store);
    ~VideoWindowController();
    VideoWindowController(const VideoWindowController&) = delete;
    VideoWindowController& operator=(const VideoWindowController&) = delete;

    void setCaption(const std::string& caption);
    std::string caption() const;
    // E_INVALIDARG for disabled, minimised, maximised or scroll-bar styles. WS_VISIBLE shows
    // or hides the window like setVisible.
    HRESULT setStyle(long style);
    long style() const;  // with WS_VISIBLE as the window is now
    void setAutoShow(bool autoShow);
    bool autoShow() const;
    // The window shows only while it has an owner; without one it stays hidden whatever this says.
    void setVisible(bool visible);
    bool visible() const;
    // A QWidget* as OAHWND; 0 = no owner (the widget is detached and hidden).
    void setOwner(OAHWND owner);
    OAHWND owner() const;
    void setMessageDrain(OAHWND drain);
    OAHWND messageDrain() const;
    // Geometry in the owner's client coordinates. E_INVALIDARG for a negative size.
    HRESULT setPosition(long left, long top, long width, long height);
    void position(long* left, long* top, long* width, long* height) const;
    // The size a window takes before anybody placed it (the video size on connection).
    void setDefaultSize(long width, long height);

    // A state change of the filter to paused or running: shows the window when auto-show is on.
    // Never waits for the GUI (the caller holds the filter lock).
    void filterStarted();
    // Any thread: the source rectangle changed; queues a repaint (never waits).
    void repaint();
    // Streaming thread: the store asked for a delivery; queues one to the GUI thread.
    void frameReady();

    // GUI thread: the widget (made now if needed; null without a QApplication).
    VideoRendererWidget* widget();

private:
    struct State {
        std::string caption;
        long style = kStyleChild | 0x04000000 | 0x02000000;  // child, clip siblings, clip children
        bool autoShow = true;
        bool visible = false;
        OAHWND owner = 0;
        OAHWND drain = 0;
        QRect geometry;
        bool placed = false;  // geometry set through setPosition
    };

    // Brings the widget in line with state_ (GUI thread); `wait` as for runOnGuiThread.
    void sync(bool wait);
    void applyState();    // GUI thread
    void deliverFrame();  // GUI thread

    // A widget handle as last applied, with a guard that notices when the widget is destroyed,
    // so that a handle left behind after its widget died is taken as none.
    struct AppliedHandle {
        OAHWND handle = 0;
        QPointer<QWidget> guard;
        QWidget* resolve(OAHWND h);
    };

    const std::shared_ptr<VideoFrameStore> store_;
    AppliedHandle owner_;  // GUI thread only
    AppliedHandle drain_;  // GUI thread only
    mutable std::mutex lock_;
    State state_;                           // guarded by lock_
    QPointer<VideoRendererWidget> widget_;  // GUI thread only
};
