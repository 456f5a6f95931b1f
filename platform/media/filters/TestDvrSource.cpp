/*
 * Simulates a multi-input capture card: a source filter that is its own crossbar, with one stream
 * that draws the routed input. Callers set the route and the stall flag on the filter, and the
 * streaming thread reads both as atomics in FillBuffer, so a change shows in a later frame without
 * a lock. Pacing, formats and time stamps come from CTestPatternStream, which fills the sample
 * before the input's picture is drawn into it.
 */
#include "TestDvrSource.h"

#include <algorithm>

#include "TestDvrPicture.h"

// --- CTestDvrStream ------------------------------------------------------------------------------

CTestDvrStream::CTestDvrStream(HRESULT* result, CTestDvrSource* filter)
    : CTestPatternStream(result, filter, false), dvr_(filter) {}

HRESULT CTestDvrStream::OnThreadCreate() {
    sequence_ = 0;
    return CTestPatternStream::OnThreadCreate();
}

HRESULT CTestDvrStream::FillBuffer(IMediaSample* sample) {
    while (dvr_->Stalled())
        if (WaitForStop(20)) return S_FALSE;
    // Paced and stamped as the pattern; then the picture of the input routed now.
    const HRESULT hr = CTestPatternStream::FillBuffer(sample);
    // S_FALSE, which the base returns when its wait is cut short, is a success code. A FAILED test
    // would go on to draw into a sample that was not filled.
    if (hr != S_OK) return hr;
    const VIDEOINFOHEADER* vih = CurrentMediaType().videoInfo();
    BYTE* data = nullptr;
    if (!vih || FAILED(sample->GetPointer(&data))) return E_POINTER;
    const int height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    // The base has already set the data length to one whole image. sequence_ rises by one per
    // delivered frame, even where the base skips frame numbers after a long stall.
    drawTestDvrFrame(data, size_t(std::max(sample->GetActualDataLength(), 0L)), vih->bmiHeader.biWidth, height,
                     CurrentMediaType().subtype == MEDIASUBTYPE_YUYV, dvr_->RoutedInput(), sequence_++);
    return S_OK;
}

// --- CTestDvrSource ------------------------------------------------------------------------------

CTestDvrSource::CTestDvrSource(IUnknown* outer) : CSource("Kavro Test DVR", outer, CLSID_KavroTestDvrSource) {
    HRESULT hr = S_OK;
    stream_ = AddPin(std::make_unique<CTestDvrStream>(&hr, this));
}

CTestDvrSource::~CTestDvrSource() {
    // The streaming thread reads input_ and stalled_ through dvr_, and these members are gone
    // before the base destructor runs, so streaming has to end here.
    if (!IsStopped()) CBaseFilter::Stop();
}

CUnknown* CTestDvrSource::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CTestDvrSource(outer);  // owned by its reference count from here on
}

HRESULT CTestDvrSource::Create(IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    ComPtr<CTestDvrSource> source(new CTestDvrSource(nullptr));
    *filter = static_cast<IBaseFilter*>(source.get());
    (*filter)->AddRef();
    return S_OK;
}

HRESULT CTestDvrSource::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMCrossbar) return getInterface(static_cast<IAMCrossbar*>(this), ppv);
    return CSource::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTestDvrSource::get_PinCounts(long* outputCount, long* inputCount) {
    if (!outputCount || !inputCount) return E_POINTER;
    *outputCount = 1;
    *inputCount = kTestDvrInputs;
    return S_OK;
}

HRESULT CTestDvrSource::CanRoute(long outputIndex, long inputIndex) {
    return outputIndex == 0 && inputIndex >= 0 && inputIndex < kTestDvrInputs ? S_OK : E_INVALIDARG;
}

HRESULT CTestDvrSource::Route(long outputIndex, long inputIndex) {
    if (CanRoute(outputIndex, inputIndex) != S_OK) return E_INVALIDARG;
    input_ = int(inputIndex);
    // Counts every accepted call, including one that picks the input already routed.
    ++routes_;
    return S_OK;
}

HRESULT CTestDvrSource::get_IsRoutedTo(long outputIndex, long* inputIndex) {
    if (!inputIndex) return E_POINTER;
    if (outputIndex != 0) return E_INVALIDARG;
    *inputIndex = input_.load();
    return S_OK;
}

HRESULT CTestDvrSource::get_CrossbarPinInfo(bool isInputPin, long index, long* relatedIndex, long* physicalType) {
    if (!relatedIndex || !physicalType) return E_POINTER;
    *relatedIndex = -1;
    if (isInputPin) {
        if (index < 0 || index >= kTestDvrInputs) return E_INVALIDARG;
        *physicalType = PhysConn_Video_Composite;
        return S_OK;
    }
    if (index != 0) return E_INVALIDARG;
    *physicalType = PhysConn_Video_VideoDecoder;
    return S_OK;
}
