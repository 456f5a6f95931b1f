// TKavroCCTVBridge: the host of one shared multi-input card. It owns the card's own graph (the
// bridge graph: the card as "Device", its capture pin connected to the bridge sink "Sink"), the
// card's crossbar record and one bridge source filter per video input, and answers the sources
// through IKavroCCTVBridge. Channel i is offered as "<card> #Ch.i".
//
// The bridge graph runs while at least one channel's source runs: Run(channel) starts it (after
// connecting the card to the sink anew, with the switch delay read from the user hive) when it is
// stopped, StopChannel stops it when the last running channel stops. The card's format is
// changed only through SetCardFormat, which stops the graph just long enough to set a different
// format and runs it again for the channels still running.
//
// Threads: Run, StopChannel, Stop and SetCardFormat come from the cameras' threads and are
// serialised by lock_; GetSample comes from the sources' streaming threads and only forwards to
// the sink (which has its own lock). Create and Destroy run before and after every other call.
// The connection in the bridge graph follows the same filter-selection policy as the cameras'
// graphs (TGraphBuilderCallback).
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TGraphBuilderCallback.h"
#include "TKavroCCTVCrossBarBuilder.h"
#include "common/KavroCCTVConsts.h"
#include "uKvBridgeList.h"

class TKavroCCTVBridge : public TKvBridgeHost, public IKavroCCTVBridge {
public:
    // Delays longer than this are read as this (the settings dialog's own limit).
    static constexpr int32_t kMaxSwitchDelayMs = 2000;

    // `restrictFilters`: apply the filter-selection policy when the graph inserts converters.
    explicit TKavroCCTVBridge(bool restrictFilters = true);
    ~TKavroCCTVBridge() override;
    TKavroCCTVBridge(const TKavroCCTVBridge&) = delete;
    TKavroCCTVBridge& operator=(const TKavroCCTVBridge&) = delete;

    // Builds the bridge graph. Raises EKvDevEnumDevNotFound (no such device), EKavroCCTVCrossBar
    // (not a multi-input card), EKavroCCTVBridgeNotFound (no capture or sink pin) or
    // EDirectShowException (a filter cannot be made or refuses).
    void Create(const std::string& deviceName);
    void Destroy();

    // TKvBridgeHost
    std::string DeviceName() const override { return deviceName_; }
    int ChannelCount() const override { return int(sources_.size()); }
    ComPtr<IBaseFilter> ChannelSource(int channel) override;

    // IUnknown: the program owns the object; references change nothing.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }

    // IKavroCCTVBridge
    HRESULT GetCapturePin(IPin** pin) override;
    HRESULT GetDevice(IBaseFilter** filter) override;
    HRESULT GetSample(int32_t channel, TBridgeSample* sample) override;
    HRESULT GetDeviceName(TShortString* name) override;
    HRESULT Run(int32_t channel) override;
    HRESULT Stop() override;
    HRESULT StopChannel(int32_t channel) override;
    HRESULT SetCardFormat(AM_MEDIA_TYPE* type) override;

    bool GraphRunning();
    int32_t SwitchDelay();  // as last read for a run
    // The switch delay of a card in the user hive (DvrSwitchDelay\<device name>), 0 when missing.
    static int32_t ReadSwitchDelay(const std::string& deviceName);

private:
    void DisconnectCard();  // lock_ held (or before any channel runs)
    HRESULT RunGraph();     // lock_ held: connect, read the delay, run
    HRESULT StopGraph();    // lock_ held: stop and disconnect
    void DestroyGraph();    // lock_ held: stop, empty and release the graph and the crossbar

    const bool restrictFilters_;
    std::string deviceName_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<TGraphBuilderCallback> builderCallback_;
    ComPtr<IBaseFilter> device_;
    ComPtr<IBaseFilter> sink_;
    ComPtr<IPin> capturePin_;
    ComPtr<IPin> sinkPin_;
    ComPtr<IKavroCCTVBSiP> sinkControl_;
    ComPtr<IAMStreamConfig> cardConfig_;
    ComPtr<IMediaControl> mediaControl_;
    std::unique_ptr<TKavroCCTVCrossBarOwner> crossBar_;
    std::vector<ComPtr<IBaseFilter>> sources_;

    std::mutex lock_;
    std::set<int32_t> running_;  // guarded by lock_: channels whose source runs
    bool graphRunning_ = false;  // guarded by lock_
};

// Installs the factory of bridge hosts into the bridge list, so that device listing offers the
// channels of every multi-input card ("<card> #Ch.N").
void installBridgeHost(bool restrictFilters);
