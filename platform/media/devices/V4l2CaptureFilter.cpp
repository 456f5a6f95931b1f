/*
 * Presents one V4L2 device as a source filter with a single capture stream. The helper members and
 * the stream all work on the same device, which the filter keeps alive through a shared pointer.
 * Most interface methods pass straight to a helper; the filter's own work is to decide which
 * interfaces to offer and to keep the stream's capabilities in step with the TV standard. Create
 * is the way in, and it refuses a null device before the constructor can use it.
 */
#include "V4l2CaptureFilter.h"

#include "DeviceControlList.h"

// The device must not be null, as the helpers are bound to it by reference. Three of them are
// probed here and the answers kept, so the interfaces that depend on them do not come and go
// during the filter's life.
CV4l2CaptureFilter::CV4l2CaptureFilter(std::shared_ptr<V4l2Device> device, const std::string& name)
    : CSource(name.c_str(), nullptr, CLSID_KavroV4l2VideoCapture),
      device_(std::move(device)),
      cameraControl_(*device_),
      standards_(*device_),
      crossbar_(*device_),
      procAmp_(*device_),
      pictureControls_(*device_),
      hasCameraControl_(cameraControl_.anySupported()),
      hasStandards_(standards_.supported()),
      hasProcAmp_(procAmp_.anySupported()) {
    HRESULT hr = S_OK;
    // AddPin takes ownership of the stream; stream_ is kept for later calls to it.
    stream_ = AddPin(std::make_unique<CV4l2CaptureStream>(&hr, this, device_));
}

HRESULT CV4l2CaptureFilter::Create(std::shared_ptr<V4l2Device> device, const std::string& name, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!device) return E_POINTER;
    // The smart pointer lets go of the filter on return, so the AddRef below gives the caller a
    // reference of its own.
    ComPtr<CV4l2CaptureFilter> f(new CV4l2CaptureFilter(std::move(device), name));
    *filter = static_cast<IBaseFilter*>(f.get());
    (*filter)->AddRef();
    return S_OK;
}

// An optional interface is offered only when the device has something behind it, so a client can
// take a successful query as a sign of support. Requests that match none of the conditions go to
// the base class, including those for an interface held back here.
HRESULT CV4l2CaptureFilter::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMCameraControl && hasCameraControl_)
        return getInterface(static_cast<IAMCameraControl*>(this), ppv);
    if (riid == IID_IAMAnalogVideoDecoder && hasStandards_)
        return getInterface(static_cast<IAMAnalogVideoDecoder*>(this), ppv);
    if (riid == IID_IAMCrossbar && crossbar_.worthOffering()) return getInterface(static_cast<IAMCrossbar*>(this), ppv);
    // IAMVideoProcAmp has GetRange, Set and Get just as IAMCameraControl does. This class's own
    // methods of those names serve the camera control, so a separate member answers for the
    // picture properties.
    if (riid == IID_IAMVideoProcAmp && hasProcAmp_)
        return getInterface(static_cast<IAMVideoProcAmp*>(&procAmpPart_), ppv);
    if (riid == IID_IKavroDeviceControls && !pictureControls_.empty())
        return getInterface(static_cast<IKavroDeviceControls*>(this), ppv);
    // The settings page works on the picture controls, so both interfaces depend on the same test
    // and appear together.
    if (riid == IID_ISpecifyPropertyPages && !pictureControls_.empty())
        return getInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CSource::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CV4l2CaptureFilter::GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                                     long* capsFlags) {
    return cameraControl_.GetRange(property, min, max, step, defaultValue, capsFlags);
}
HRESULT CV4l2CaptureFilter::Set(long property, long value, long flags) {
    return cameraControl_.Set(property, value, flags);
}
HRESULT CV4l2CaptureFilter::Get(long property, long* value, long* flags) {
    return cameraControl_.Get(property, value, flags);
}

HRESULT CV4l2CaptureFilter::get_AvailableTVFormats(long* standards) {
    return standards_.get_AvailableTVFormats(standards);
}
HRESULT CV4l2CaptureFilter::put_TVFormat(long standard) {
    const HRESULT hr = standards_.put_TVFormat(standard);
    // A change of standard can change the frame sizes and rates the device offers, for instance
    // between 525 and 625 lines. The stream therefore reads its capabilities again, but only when
    // the change succeeded.
    if (SUCCEEDED(hr)) stream_->RefreshCapabilities();
    return hr;
}
HRESULT CV4l2CaptureFilter::get_TVFormat(long* standard) { return standards_.get_TVFormat(standard); }
HRESULT CV4l2CaptureFilter::get_HorizontalLocked(long* locked) { return standards_.get_HorizontalLocked(locked); }
// These methods belong to the interface but have no helper behind them; they report E_NOTIMPL and
// leave any output untouched.
HRESULT CV4l2CaptureFilter::put_VCRHorizontalLocking(long) { return E_NOTIMPL; }
HRESULT CV4l2CaptureFilter::get_VCRHorizontalLocking(long*) { return E_NOTIMPL; }
HRESULT CV4l2CaptureFilter::get_NumberOfLines(long* lines) { return standards_.get_NumberOfLines(lines); }
HRESULT CV4l2CaptureFilter::put_OutputEnable(long) { return E_NOTIMPL; }
HRESULT CV4l2CaptureFilter::get_OutputEnable(long*) { return E_NOTIMPL; }

HRESULT CV4l2CaptureFilter::get_PinCounts(long* outputCount, long* inputCount) {
    return crossbar_.get_PinCounts(outputCount, inputCount);
}
HRESULT CV4l2CaptureFilter::CanRoute(long outputIndex, long inputIndex) {
    return crossbar_.CanRoute(outputIndex, inputIndex);
}
HRESULT CV4l2CaptureFilter::Route(long outputIndex, long inputIndex) {
    return crossbar_.Route(outputIndex, inputIndex);
}
HRESULT CV4l2CaptureFilter::get_IsRoutedTo(long outputIndex, long* inputIndex) {
    return crossbar_.get_IsRoutedTo(outputIndex, inputIndex);
}
HRESULT CV4l2CaptureFilter::get_CrossbarPinInfo(bool isInputPin, long index, long* relatedIndex, long* physicalType) {
    return crossbar_.get_CrossbarPinInfo(isInputPin, index, relatedIndex, physicalType);
}

HRESULT CV4l2CaptureFilter::GetControlCount(long* count) { return pictureControls_.GetControlCount(count); }
HRESULT CV4l2CaptureFilter::GetControl(long index, KvDeviceControl* control) {
    return pictureControls_.GetControl(index, control);
}
HRESULT CV4l2CaptureFilter::GetMenuItem(uint32_t id, long value, char* caption, uint32_t size) {
    return pictureControls_.GetMenuItem(id, value, caption, size);
}
HRESULT CV4l2CaptureFilter::GetValue(uint32_t id, long* value) { return pictureControls_.GetValue(id, value); }
HRESULT CV4l2CaptureFilter::SetValue(uint32_t id, long value) { return pictureControls_.SetValue(id, value); }

// The page is given by class id; the caller creates it and frees the returned array.
HRESULT CV4l2CaptureFilter::GetPages(CAUUID* pages) { return pagesOf(CLSID_KavroVideoDevicePage, pages); }
