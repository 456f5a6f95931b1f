/*
 * Runs one capture card in a filter graph of its own, card to sink, and shares it among several
 * channels, each with its own source filter kept outside that graph. Create builds everything but
 * leaves the card disconnected; the card and the sink are joined in RunGraph and parted again in
 * StopGraph. The graph starts with the first channel that runs and stops when StopChannel removes
 * the last one, or at once on Stop. The running state is guarded by lock_, which RunGraph and
 * StopGraph do not take themselves: their callers must hold it.
 */
#include "uKvBridge.h"

#include <algorithm>
#include <cstdlib>

#include "platform/com/ComRuntime.h"
#include "platform/com/Registry.h"
#include "platform/media/GraphPins.h"
#include "platform/media/MediaType.h"
#include "platform/media/MediaTypes.h"
#include "uKvDevices.h"
#include "uKvExceptions.h"

namespace {

const char* const kPinNotFound = "Nie odnaleziono wyjścia lub wejścia";

// The device's output pin of the capture category.
ComPtr<IPin> capturePinOf(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    dsCheck(filter->EnumPins(pins.put()));
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            graphpins::pinCategory(pin.get()) == PIN_CATEGORY_CAPTURE)
            return pin;
    }
    return nullptr;
}

ComPtr<IPin> firstInputPinOf(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    dsCheck(filter->EnumPins(pins.put()));
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) return pin;
    }
    return nullptr;
}

// Same picture layout (what the sink's slots and the sources' buffers depend on).
bool sameFrameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    const CMediaType ma(a), mb(b);
    const VIDEOINFOHEADER* va = ma.videoInfo();
    const VIDEOINFOHEADER* vb = mb.videoInfo();
    if (!va || !vb || !(a.subtype == b.subtype)) return false;
    // Heights are compared without their sign, which only tells the row order: 576 and -576 are
    // the same layout. The frame interval is not compared, so a type that differs only there
    // counts as the same.
    return va->bmiHeader.biWidth == vb->bmiHeader.biWidth &&
           std::abs(va->bmiHeader.biHeight) == std::abs(vb->bmiHeader.biHeight) &&
           va->bmiHeader.biBitCount == vb->bmiHeader.biBitCount;
}

}  // namespace

TKavroCCTVBridge::TKavroCCTVBridge(bool restrictFilters) : restrictFilters_(restrictFilters) {}

TKavroCCTVBridge::~TKavroCCTVBridge() { Destroy(); }

void TKavroCCTVBridge::Create(const std::string& deviceName) {
    deviceName_ = deviceName;
    CoInitialize(nullptr);
    dsCheck(createInstance(CLSID_FilterGraph, graph_));
    builderCallback_ = new TGraphBuilderCallback();
    builderCallback_->Enabled = restrictFilters_;
    ComPtr<IObjectWithSite> site;
    dsCheck(graph_.as(site));
    // Set before any filter is added, because the graph consults this callback while it builds
    // connections, and the crossbar search below may already make some.
    dsCheck(site->SetSite(static_cast<IAMGraphBuilderCallback*>(builderCallback_.get())));

    TKvDeviceEnumerator devices(CLSID_VideoInputDeviceCategory, TKvDeviceEnumerator::Flavour::Bridge);
    TKvDevice device;
    devices.FindDevice(deviceName, device);
    device_ = device.Filter;
    dsCheck(graph_->AddFilter(device_.get(), "Device"));

    crossBar_ = CreateKavroCCTVCrossBar(graph_.get(), device_.get());

    capturePin_ = capturePinOf(device_.get());
    if (!capturePin_) throw EKavroCCTVBridgeNotFound(kPinNotFound);
    // The result is not checked: without a format interface the bridge still works, and
    // SetCardFormat answers E_FAIL.
    capturePin_.as(cardConfig_);

    // The index doubles as the channel number and the position in sources_. With a Count of 4,
    // ChannelSource takes 0 to 3 and gives null for 4.
    for (int i = 0; i < crossBar_->Record.Count; ++i) {
        ComPtr<IBaseFilter> source;
        dsCheck(createInstance(CLSID_KavroCCTVBSoF, source));
        ComPtr<IKavroCCTVBSoF> control;
        dsCheck(source.as(control));
        dsCheck(control->SetBridge(this, capturePin_.get(), i));
        sources_.push_back(source);
    }

    dsCheck(createInstance(CLSID_KavroCCTVBSiF, sink_));
    dsCheck(graph_->AddFilter(sink_.get(), "Sink"));
    sinkPin_ = firstInputPinOf(sink_.get());
    if (!sinkPin_) throw EKavroCCTVBridgeNotFound(kPinNotFound);
    dsCheck(sinkPin_.as(sinkControl_));
    // The sink is handed the address of a record inside crossBar_, so crossBar_ has to outlive its
    // use there; DestroyGraph resets it after releasing the sink.
    dsCheck(sinkControl_->SetCrossbar(&crossBar_->Record));

    dsCheck(graph_.as(mediaControl_));
    // The crossbar search may have left the card connected to converters.
    DisconnectCard();
}

// Can be called twice, as the destructor calls it too: the second pass finds no graph and an empty
// list. SetBridge(nullptr) makes the sources let go of this object before it disappears.
void TKavroCCTVBridge::Destroy() {
    std::vector<ComPtr<IBaseFilter>> sources;
    {
        std::lock_guard guard(lock_);
        DestroyGraph();
        sources.swap(sources_);
    }
    // Outside lock_: a source takes its filter lock first and then calls in here.
    for (auto& source : sources)
        if (auto control = source.as<IKavroCCTVBSoF>()) control->SetBridge(nullptr, nullptr, 0);
}

void TKavroCCTVBridge::DestroyGraph() {
    if (graph_) {
        if (mediaControl_) mediaControl_->Stop();
        if (auto site = graph_.as<IObjectWithSite>()) site->SetSite(nullptr);
        // Removing a filter invalidates the enumerator, so each round opens a new one and takes
        // the first filter. A failed removal ends the loop, since the same filter would otherwise
        // come up forever.
        for (;;) {
            ComPtr<IEnumFilters> filters;
            if (FAILED(graph_->EnumFilters(filters.put())) || !filters) break;
            ComPtr<IBaseFilter> filter;
            if (filters->Next(1, filter.put(), nullptr) != S_OK || !filter) break;
            if (FAILED(graph_->RemoveFilter(filter.get()))) break;
        }
    }
    mediaControl_ = nullptr;
    sinkControl_ = nullptr;
    sinkPin_ = nullptr;
    sink_ = nullptr;
    cardConfig_ = nullptr;
    capturePin_ = nullptr;
    device_ = nullptr;
    builderCallback_ = nullptr;
    graph_ = nullptr;
    crossBar_.reset();
    running_.clear();
    graphRunning_ = false;
}

ComPtr<IBaseFilter> TKavroCCTVBridge::ChannelSource(int channel) {
    if (channel < 0 || channel >= int(sources_.size())) return nullptr;
    return sources_[size_t(channel)];
}

HRESULT TKavroCCTVBridge::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // No reference is counted here. The shared_ptr made in installBridgeHost owns the object, so a
    // pointer obtained this way must not outlive it.
    if (riid == IID_IUnknown || riid == IID_IKavroCCTVBridge) {
        *ppv = static_cast<IKavroCCTVBridge*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// --- IKavroCCTVBridge ----------------------------------------------------------------------------

HRESULT TKavroCCTVBridge::GetCapturePin(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = capturePin_.get();
    // The caller must release what it gets. Without a pin the call still succeeds and hands out
    // null.
    if (*pin) (*pin)->AddRef();
    return S_OK;
}

HRESULT TKavroCCTVBridge::GetDevice(IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = device_.get();
    if (*filter) (*filter)->AddRef();
    return S_OK;
}

HRESULT TKavroCCTVBridge::GetSample(int32_t channel, TBridgeSample* sample) {
    if (!sinkControl_) return E_FAIL;
    return sinkControl_->GetSample(channel, sample);
}

HRESULT TKavroCCTVBridge::GetDeviceName(TShortString* name) {
    if (!name) return E_POINTER;
    setShortString(*name, deviceName_);
    return S_OK;
}

void TKavroCCTVBridge::DisconnectCard() {
    if (!graph_ || !capturePin_) return;
    ComPtr<IPin> peer;
    if (SUCCEEDED(capturePin_->ConnectedTo(peer.put())) && peer) {
        // Disconnect breaks only the side it is given, so both pins need the call.
        graph_->Disconnect(peer.get());
        graph_->Disconnect(capturePin_.get());
    }
    // Converters a connection inserted go with it, so that they do not pile up.
    std::vector<ComPtr<IBaseFilter>> extra;
    ComPtr<IEnumFilters> filters;
    if (SUCCEEDED(graph_->EnumFilters(filters.put())) && filters) {
        ComPtr<IBaseFilter> filter;
        while (filters->Next(1, filter.put(), nullptr) == S_OK)
            if (filter.get() != device_.get() && filter.get() != sink_.get()) extra.push_back(filter);
    }
    // Removed after the enumeration has ended, since a change to the graph would invalidate the
    // enumerator. Only the card and the sink stay.
    for (auto& filter : extra) graph_->RemoveFilter(filter.get());
}

HRESULT TKavroCCTVBridge::RunGraph() {
    DisconnectCard();
    // Not checked here: a failed connection shows in the run's result.
    graph_->Connect(capturePin_.get(), sinkPin_.get());
    // Read again at each start, so a changed registry value takes effect the next time the graph
    // runs.
    crossBar_->Record.SwitchDelay = ReadSwitchDelay(deviceName_);
    const HRESULT hr = mediaControl_->Run();
    graphRunning_ = SUCCEEDED(hr);
    if (FAILED(hr)) {
        mediaControl_->Stop();
        DisconnectCard();
    }
    return hr;
}

HRESULT TKavroCCTVBridge::StopGraph() {
    const HRESULT hr = mediaControl_->Stop();
    DisconnectCard();
    graphRunning_ = false;
    return hr;
}

HRESULT TKavroCCTVBridge::Run(int32_t channel) {
    std::lock_guard guard(lock_);
    if (!mediaControl_) return E_FAIL;
    // Entered before the start and kept even if it fails, so the channel is still listed for a
    // later attempt.
    running_.insert(channel);
    if (graphRunning_) return S_OK;
    return RunGraph();
}

HRESULT TKavroCCTVBridge::Stop() {
    std::lock_guard guard(lock_);
    if (!mediaControl_) return E_FAIL;
    // running_ keeps its channels, so a later Run or SetCardFormat can start the graph again.
    return StopGraph();
}

HRESULT TKavroCCTVBridge::StopChannel(int32_t channel) {
    std::lock_guard guard(lock_);
    if (!mediaControl_) return E_FAIL;
    running_.erase(channel);
    // With channels 0 and 2 running, stopping 0 leaves the graph going for 2; stopping 2 then
    // empties the set and stops it.
    if (!running_.empty() || !graphRunning_) return S_OK;
    return StopGraph();
}

HRESULT TKavroCCTVBridge::SetCardFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    std::lock_guard guard(lock_);
    if (!cardConfig_ || !mediaControl_) return E_FAIL;
    // An unchanged layout returns early, which spares the other channels an interruption.
    // Otherwise the card is stopped and disconnected first, as a new format is meant for an
    // unconnected pin.
    if (graphRunning_) {
        AM_MEDIA_TYPE* current = nullptr;
        bool same = false;
        if (SUCCEEDED(cardConfig_->GetFormat(&current)) && current) {
            same = sameFrameFormat(*current, *type);
            deleteMediaType(current);
        }
        if (same) return S_OK;
        StopGraph();
    } else {
        DisconnectCard();
    }
    const HRESULT hr = cardConfig_->SetFormat(type);
    // The channels still running go on, with frames of the new size.
    if (!running_.empty()) RunGraph();
    // This is the result of SetFormat alone; a failed restart shows in GraphRunning instead.
    return hr;
}

bool TKavroCCTVBridge::GraphRunning() {
    std::lock_guard guard(lock_);
    return graphRunning_;
}

int32_t TKavroCCTVBridge::SwitchDelay() {
    std::lock_guard guard(lock_);
    return crossBar_ ? crossBar_->Record.SwitchDelay : 0;
}

int32_t TKavroCCTVBridge::ReadSwitchDelay(const std::string& deviceName) {
    const uint32_t value = registry::getDword(RegHive::User, kRegKeyDvrSwitchDelay, deviceName).value_or(0);
    // Limited while still unsigned: 0xFFFFFFFF becomes kMaxSwitchDelayMs, whereas a cast first
    // would make it -1 and slip under the limit.
    return int32_t(std::min<uint32_t>(value, uint32_t(kMaxSwitchDelayMs)));
}

void installBridgeHost(bool restrictFilters) {
    setBridgeFactory([restrictFilters](const std::string& deviceName) -> std::shared_ptr<TKvBridgeHost> {
        // If Create throws, the shared_ptr destroys the half-built bridge, and its destructor
        // takes down whatever was already there.
        auto bridge = std::make_shared<TKavroCCTVBridge>(restrictFilters);
        bridge->Create(deviceName);
        return bridge;
    });
}
