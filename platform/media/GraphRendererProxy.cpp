// IVideoWindow, IBasicVideo and IBasicAudio of the graph: each call goes to the first filter,
// in the order they were added, that answers the interface (the renderer, in practice). The graph
// always answers the three interfaces; without a filter behind them the video calls fail with
// E_NOINTERFACE and the audio calls with E_NOTIMPL, the code callers treat as "no sound here".
#include "FilterGraph.h"

// Queries the filters afresh on each call and caches nothing, so a setter and a later getter can
// reach different filters if the list changes in between. T must supply the static iid of its own
// interface, because putVoid hands QueryInterface an untyped slot.
template <class T>
ComPtr<T> CFilterGraph::firstAnswering() const {
    // Takes filterList() order, not the downstreamFirst() order that seeking uses. With two
    // filters answering T, the one listed first gets the call and the other is not asked.
    for (auto& e : filterList()) {
        ComPtr<T> p;
        // Both the code and the pointer are tested, so a success that leaves p empty counts as no
        // answer and the search goes on.
        if (SUCCEEDED(e.filter->QueryInterface(T::iid, p.putVoid())) && p) return p;
    }
    // The empty holder is what the callers below test before choosing their own failure code.
    return nullptr;
}

// target holds its reference until the return, which keeps the interface alive during the
// forwarded call. The filter's own HRESULT comes back unchanged.
HRESULT CFilterGraph::put_Caption(const char* caption) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->put_Caption(caption) : E_NOINTERFACE;
}

// Without a target nothing is written to the output, so the result must be checked before the
// value is read; the other getters here behave alike.
HRESULT CFilterGraph::get_Caption(std::string* caption) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->get_Caption(caption) : E_NOINTERFACE;
}

HRESULT CFilterGraph::put_WindowStyle(long style) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->put_WindowStyle(style) : E_NOINTERFACE;
}

HRESULT CFilterGraph::get_WindowStyle(long* style) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->get_WindowStyle(style) : E_NOINTERFACE;
}

// The graph stores no copy of the setting. A renderer added later does not receive it, so the
// caller has to set it again.
HRESULT CFilterGraph::put_AutoShow(long autoShow) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->put_AutoShow(autoShow) : E_NOINTERFACE;
}

HRESULT CFilterGraph::get_AutoShow(long* autoShow) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->get_AutoShow(autoShow) : E_NOINTERFACE;
}

HRESULT CFilterGraph::put_Visible(long visible) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->put_Visible(visible) : E_NOINTERFACE;
}

HRESULT CFilterGraph::get_Visible(long* visible) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->get_Visible(visible) : E_NOINTERFACE;
}

// The owner reaches only the filter found now. If another filter becomes the first to answer, it
// has to be given the owner in a new call.
HRESULT CFilterGraph::put_Owner(OAHWND owner) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->put_Owner(owner) : E_NOINTERFACE;
}

HRESULT CFilterGraph::get_Owner(OAHWND* owner) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->get_Owner(owner) : E_NOINTERFACE;
}

HRESULT CFilterGraph::put_MessageDrain(OAHWND drain) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->put_MessageDrain(drain) : E_NOINTERFACE;
}

HRESULT CFilterGraph::get_MessageDrain(OAHWND* drain) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->get_MessageDrain(drain) : E_NOINTERFACE;
}

// All four values go on as given; any range check is up to the filter.
HRESULT CFilterGraph::SetWindowPosition(long left, long top, long width, long height) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->SetWindowPosition(left, top, width, height) : E_NOINTERFACE;
}

HRESULT CFilterGraph::GetWindowPosition(long* left, long* top, long* width, long* height) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->GetWindowPosition(left, top, width, height) : E_NOINTERFACE;
}

HRESULT CFilterGraph::put_FullScreenMode(long fullScreen) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->put_FullScreenMode(fullScreen) : E_NOINTERFACE;
}

HRESULT CFilterGraph::get_FullScreenMode(long* fullScreen) {
    auto target = firstAnswering<IVideoWindow>();
    return target ? target->get_FullScreenMode(fullScreen) : E_NOINTERFACE;
}

// From here the search is for IBasicVideo and is separate from the IVideoWindow one, so the two
// interfaces may be served by different filters.
HRESULT CFilterGraph::get_AvgTimePerFrame(double* seconds) {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->get_AvgTimePerFrame(seconds) : E_NOINTERFACE;
}

HRESULT CFilterGraph::GetVideoSize(long* width, long* height) {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->GetVideoSize(width, height) : E_NOINTERFACE;
}

HRESULT CFilterGraph::SetSourcePosition(long left, long top, long width, long height) {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->SetSourcePosition(left, top, width, height) : E_NOINTERFACE;
}

HRESULT CFilterGraph::GetSourcePosition(long* left, long* top, long* width, long* height) {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->GetSourcePosition(left, top, width, height) : E_NOINTERFACE;
}

HRESULT CFilterGraph::SetDefaultSourcePosition() {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->SetDefaultSourcePosition() : E_NOINTERFACE;
}

HRESULT CFilterGraph::SetDestinationPosition(long left, long top, long width, long height) {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->SetDestinationPosition(left, top, width, height) : E_NOINTERFACE;
}

HRESULT CFilterGraph::GetDestinationPosition(long* left, long* top, long* width, long* height) {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->GetDestinationPosition(left, top, width, height) : E_NOINTERFACE;
}

// By DirectShow convention a null dib asks for the needed buffer size. Both pointers pass through
// untouched, so that handling rests with the filter.
HRESULT CFilterGraph::GetCurrentImage(long* bufferSize, long* dib) {
    auto target = firstAnswering<IBasicVideo>();
    return target ? target->GetCurrentImage(bufferSize, dib) : E_NOINTERFACE;
}

// DirectShow volume runs in hundredths of a decibel from -10000 (silence) to 0 (full). It is
// forwarded unclamped, and with several audio renderers only the first one changes.
HRESULT CFilterGraph::put_Volume(long volume) {
    auto target = firstAnswering<IBasicAudio>();
    return target ? target->put_Volume(volume) : E_NOTIMPL;
}

HRESULT CFilterGraph::get_Volume(long* volume) {
    auto target = firstAnswering<IBasicAudio>();
    return target ? target->get_Volume(volume) : E_NOTIMPL;
}

// DirectShow balance runs from -10000 to 10000 with 0 as centre; it too is forwarded unclamped.
HRESULT CFilterGraph::put_Balance(long balance) {
    auto target = firstAnswering<IBasicAudio>();
    return target ? target->put_Balance(balance) : E_NOTIMPL;
}

HRESULT CFilterGraph::get_Balance(long* balance) {
    auto target = firstAnswering<IBasicAudio>();
    return target ? target->get_Balance(balance) : E_NOTIMPL;
}
