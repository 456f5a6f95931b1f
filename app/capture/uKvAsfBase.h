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
// there; each public operation checks it (CheckOwnerThread) and stops the program when called from
// elsewhere, because the object takes no locks. Exceptions, named where they are declared: OnStatus
// (the writer runtime's threads), GetDebugText/AddDebugLine (locked), DoLog (calls OnLog).
//
// The video window: the renderer (Renderer, fixed for the object's life) is placed in a display panel
// by the GUI thread through its own IVideoWindow; this object never touches a widget.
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
    void SetState(int newState);  // 0 stop, 1 pause, 2 run; nothing when equal to State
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

    // IWMStatusCallback: HandleGraphEvent(EC_WRITER_STATUS, status, value) on the calling thread.
    HRESULT OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value, void* context) override;

    // --- fields --------------------------------------------------------------------------------
    TOnLog OnLog;             // set by the owner right after creation; may be empty
    // Called on the owner's thread after each graph event and timer tick was handled (the owner
    // publishes the object's state from there); may be empty.
    std::function<void()> OnEventHandled;
    int State = 0;            // owner's thread
    const int CameraNo;
    const bool PreferVMR9;
    ComPtr<IGraphBuilder> Graph;
    ComPtr<IMediaControl> MediaControl;
    ComPtr<IMediaSeeking> MediaSeeking;
    ComPtr<IMediaEventEx> MediaEvent;
    ComPtr<TGraphBuilderCallback> BuilderCallback;
    ComPtr<IBaseFilter> Renderer;
    std::unique_ptr<TNotifyWindow> NotifyWindow;

    // Counted by BuildGraph callers: how many times the graph was built (for diagnostics).
    int BuildCount = 0;

protected:
    // The event pump: one event per notification.
    void PumpGraphEvent();

private:
    const std::thread::id ownerThread_ = std::this_thread::get_id();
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
