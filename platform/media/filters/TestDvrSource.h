// The synthetic multi-input card "Kavro Test DVR" (listed with the other test devices, on a path
// that looks like a PCI card): one capture pin "Capture" with the formats of the test pattern,
// behind a crossbar of four composite inputs (the filter is its own IAMCrossbar, as a V4L2 card
// is). Each frame shows the input routed when it is drawn (TestDvrPicture.h).
#pragma once

#include <atomic>
#include <memory>

#include "TestPatternSource.h"

// The class of the synthetic card (next to the other test devices' classes).
KAVRO_DS_GUID(CLSID_KavroTestDvrSource, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x00, 0x03);

class CTestDvrSource;

class CTestDvrStream : public CTestPatternStream {
public:
    CTestDvrStream(HRESULT* result, CTestDvrSource* filter);
    HRESULT OnThreadCreate() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    CTestDvrSource* const dvr_;
    uint32_t sequence_ = 0;  // streaming thread only
};

class CTestDvrSource : public CSource, public IAMCrossbar {
public:
    explicit CTestDvrSource(IUnknown* outer);
    ~CTestDvrSource() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    static HRESULT Create(IBaseFilter** filter);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMCrossbar: output 0 (video decoder) fed by inputs 0..3 (composite).
    HRESULT get_PinCounts(long* outputCount, long* inputCount) override;
    HRESULT CanRoute(long outputIndex, long inputIndex) override;
    HRESULT Route(long outputIndex, long inputIndex) override;
    HRESULT get_IsRoutedTo(long outputIndex, long* inputIndex) override;
    HRESULT get_CrossbarPinInfo(bool isInputPin, long index, long* relatedIndex, long* physicalType) override;

    int RoutedInput() const { return input_.load(); }
    long RouteCount() const { return routes_.load(); }
    // A stalled card delivers nothing until it is released (or stopped).
    void SetStalled(bool stalled) { stalled_ = stalled; }
    bool Stalled() const { return stalled_.load(); }

private:
    CTestDvrStream* stream_;  // owned by CSource's pin list
    std::atomic<int> input_{0};
    std::atomic<long> routes_{0};
    std::atomic<bool> stalled_{false};
};
