// TKvAsfBase: the common base of the graph objects (capture object, players). Each owns one filter
// graph with its video renderer placed in a display panel, a hidden notify object that receives the
// graph's events and timer ticks on the creating thread, the run state, the digital
// zoom, a live snapshot, a diagnostic text log and the OnLog callback.
//
// Lifetime: the constructor takes one reference on the object itself, so that interface references
// handed to the media layer (status and buffer callbacks) never destroy it; the owner ends it with
// TKvAsfPtr, whose deleter runs Destroy and then drops that reference.
//
// Threads: the object belongs to the thread that creates it (a camera channel's thread, or the main
// thread for the players and for tests). Every operation, the event pump and the timer ticks run
// there; each public operation, getter and setter checks it (CheckOwnerThread) and stops the
// program when called from elsewhere, because the object takes no locks. The data is private so
// that nothing reaches it past that check. Exceptions, named where they are declared: OnStatus
// (the writer runtime's threads), GetDebugText/AddDebugLine (locked), DoLog (calls the OnLog
// callback).
//
// The video window: the renderer (Renderer(), fixed for the object's life) is placed in a display
// panel by the GUI thread through its own IVideoWindow; this object never touches a widget.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TGraphBuilderCallback.h"
#include "platform/com/ComPtr.h"
#include "TNotifyWindow.h"
#include "uKvVideoGeometry.h"
#include "platform/media/VideoInterfaces.h"
#include "platform/wm/WMInterfaces.h"

// The graph notification message.
inline constexpr long WM_GRAPHNOTIFY = 0x7EF;

class TKvAsfBase : public CUnknown, public IWMStatusCallback {
public:
    using TOnLog = std::function<void(TKvAsfBase* sender, int level, const std::string& msg)>;

    // Raises EDirectShowException on a failing framework call (the object is then not created).
    TKvAsfBase(int cameraNo, bool restrictFilters, bool preferVMR9);
    ~TKvAsfBase() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Undoes the creation (notify object, callback, debug lines); does not stop the graph. Called
    // once by the owner's deleter; subclasses extend it and call the base last.
    virtual void Destroy();

    // --- abstract operations -------------------------------------------------------------------
    // Every graph event and the pseudo-events EC_TIMER_TICK and EC_WRITER_STATUS.
    virtual void HandleGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) = 0;
    // Inserts and connects the subclass's filters; called when the object leaves the stopped state.
    virtual void BuildGraph() = 0;

    // --- state ---------------------------------------------------------------------------------
    int State() const;            // 0 stopped, 1 paused, 2 running
    void SetState(int newState);  // 0 stop, 1 pause, 2 run; nothing when equal to State()
    // Runs the graph with stream time 0 at `runAt` on its reference clock (several graphs given
    // the same moment run in step); from the stopped state the graph is built and paused first.
    void RunAt(int64_t runAt);
    // The graph's reference clock now (100-ns units); without a clock, the monotonic clock that
    // the graph's stream time then follows.
    int64_t ReferenceTime();
    int64_t GetCurrentPosition();              // 100-ns units
    void SetCurrentPosition(int64_t position);  // 100-ns units
    void SetVolume(long volume);                // hundredths of a decibel, 0 = full
    void DigitalZoom(int key);
    // Writes the renderer's picture as a 24-bit BMP in the temporary folder; returns the file name.
    std::string SaveLiveSnapshot();

    // --- graph helpers -------------------------------------------------------------------------
    HRESULT FindTaggedFilter(const GUID& id, ComPtr<IBaseFilter>& filter);
    void ClearGraph(const std::vector<GUID>& keep);

    // --- threads -------------------------------------------------------------------------------
    // Stops the program with a message when the calling thread is not the owner's: a call from the
    // wrong thread would race with the graph events and the timer of this object.
    void CheckOwnerThread(const char* operation) const;
    bool OnOwnerThread() const { return std::this_thread::get_id() == ownerThread_; }

    // --- diagnostics (any thread) -------------------------------------------------------------
    void AddDebugLine(const std::string& text);
    std::string GetDebugText(bool clear);
    void DoLog(int level, const std::string& msg);

    // IWMStatusCallback: HandleGraphEvent(EC_WRITER_STATUS, status, value) on the calling thread;
    // for WMT_ERROR the second parameter is the error code instead of the value.
    HRESULT OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value, void* context) override;

    // --- callbacks (owner's thread; set right after creation) ----------------------------------
    // The log: may be empty. DoLog calls it from the writer runtime's threads too.
    void SetOnLog(TOnLog onLog);
    // Called on the owner's thread after each graph event and timer tick was handled (the owner
    // publishes the object's state from there); may be empty.
    void SetOnEventHandled(std::function<void()> onEventHandled);

    // --- graph interfaces (owner's thread; made by the constructor) ----------------------------
    const ComPtr<IGraphBuilder>& Graph() const;
    const ComPtr<IMediaControl>& MediaControl() const;
    const ComPtr<IMediaSeeking>& MediaSeeking() const;
    const ComPtr<IMediaEventEx>& MediaEvent() const;
    const ComPtr<TGraphBuilderCallback>& BuilderCallback() const;  // null after Destroy
    const ComPtr<IBaseFilter>& Renderer() const;

    // How many times the graph was built (diagnostics; owner's thread).
    int BuildCount() const;

    const int CameraNo;
    const bool PreferVMR9;

protected:
    // The event pump: one event per notification.
    void PumpGraphEvent();
    // The receiver of this object's graph events and timer ticks (owner's thread; null after
    // Destroy): subclasses arm their own timers on it.
    TNotifyWindow* NotifyWindow() const;

private:
    const std::thread::id ownerThread_ = std::this_thread::get_id();
    TOnLog onLog_;
    std::function<void()> onEventHandled_;
    int state_ = 0;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> mediaControl_;
    ComPtr<IMediaSeeking> mediaSeeking_;
    ComPtr<IMediaEventEx> mediaEvent_;
    ComPtr<TGraphBuilderCallback> builderCallback_;
    ComPtr<IBaseFilter> renderer_;
    std::unique_ptr<TNotifyWindow> notifyWindow_;
    int buildCount_ = 0;
    std::mutex debugLock_;
    QStringList debugLines_;  // guarded by debugLock_
    bool destroyed_ = false;
};

// Owner of a graph object: Destroy, then the object's own reference is dropped.
struct TKvAsfDeleter {
    void operator()(TKvAsfBase* object) const;
};
template <class T>
using TKvAsfPtr = std::unique_ptr<T, TKvAsfDeleter>;

template <class T, class... Args>
TKvAsfPtr<T> makeKvAsf(Args&&... args) {
    return TKvAsfPtr<T>(new T(std::forward<Args>(args)...));
}
