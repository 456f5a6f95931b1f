// The capture graph's topology: source -> detector -> tee -> renderer / writer, for video and sound.
#include <QString>

#include "platform/com/ComRuntime.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/MediaTypes.h"
#include "uKvAsfCap.h"
#include "uKvExceptions.h"
#include "uKvTagName.h"

// A lookup failure other than VFW_E_NOT_FOUND is thrown as it is even when create is set, so a
// failed search does not end in a second copy of the filter. The caller gets a filter or an
// exception.
ComPtr<IBaseFilter> TKvAsfCap::FindOrAddTagged(const GUID& id, bool create) {
    CheckOwnerThread("FindOrAddTagged");
    ComPtr<IBaseFilter> filter;
    const HRESULT found = FindTaggedFilter(id, filter);
    if (SUCCEEDED(found)) return filter;
    if (found != VFW_E_NOT_FOUND || !create) throw EDirectShowException(found);
    dsCheck(createInstance(id, filter));
    dsCheck(Graph()->AddFilter(filter.get(), TagName(id).c_str()));
    return filter;
}

// Returns the first pin of the wanted direction that fits the selector: a position, PIN_ANY, a pin
// category or a major media type. It throws rather than return null, so callers can pass get()
// straight on. Pins already connected are not skipped, which lets ConnectAll find the same pins
// again on a later run.
ComPtr<IPin> TKvAsfCap::FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID& selector) {
    if (!filter) throw EDirectShowException(E_POINTER);
    ComPtr<IEnumPins> pins;
    dsCheck(filter->EnumPins(pins.put()));
    int k = 0;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != direction) continue;
        // Only pins of the wanted direction count. With pins in, out, out and PINDIR_OUTPUT, k is
        // 1 at the first output and 2 at the next, so PIN_SECOND gives the third pin enumerated.
        ++k;
        if ((selector == PIN_FIRST && k == 1) || (selector == PIN_SECOND && k == 2) || selector == PIN_ANY) return pin;
        const bool isCategory = selector == PIN_CATEGORY_CAPTURE || selector == PIN_CATEGORY_PREVIEW;
        if (isCategory) {
            if (auto props = pin.as<IKsPropertySet>()) {
                GUID category{};
                DWORD returned = 0;
                if (SUCCEEDED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                         sizeof category, &returned)) &&
                    category == selector)
                    return pin;
            }
            // A pin that reports no matching category can still qualify by its name, compared in
            // upper case.
            PIN_INFO info{};
            if (SUCCEEDED(pin->QueryPinInfo(&info))) {
                // QueryPinInfo adds a reference to the owning filter, which would leak if it were
                // not released here.
                if (info.pFilter) info.pFilter->Release();
                const QString name = QString::fromUtf8(info.achName).toUpper();
                if ((selector == PIN_CATEGORY_CAPTURE && name.contains("CAPTURE")) ||
                    (selector == PIN_CATEGORY_PREVIEW && name.contains("PREVIEW")))
                    return pin;
            }
        }
        // Just the first offered type is compared, so a pin that lists the wanted major type
        // further down does not match by it. When no type can be fetched, enumerated stays false
        // and the name decides.
        ComPtr<IEnumMediaTypes> types;
        bool enumerated = false;
        if (SUCCEEDED(pin->EnumMediaTypes(types.put())) && types) {
            AM_MEDIA_TYPE* type = nullptr;
            ULONG fetched = 0;
            if (types->Next(1, &type, &fetched) == S_OK && type) {
                enumerated = true;
                const bool match = type->majortype == selector;
                deleteMediaType(type);
                if (match) return pin;
            }
        }
        // The ASF writer's input pins offer no types of their own ("Video Input 01", "Audio Input
        // 01"): their major type is the one their name gives.
        if (!enumerated && (selector == MEDIATYPE_Video || selector == MEDIATYPE_Audio)) {
            PIN_INFO info{};
            if (SUCCEEDED(pin->QueryPinInfo(&info))) {
                if (info.pFilter) info.pFilter->Release();
                const QString name = QString::fromUtf8(info.achName).toUpper();
                if (name.contains(selector == MEDIATYPE_Video ? "VIDEO" : "AUDIO")) return pin;
            }
        }
    }
    throw EDirectShowException(VFW_E_NOT_FOUND);
}

namespace {

// The filter at the other end of a connected pin, or none.
ComPtr<IBaseFilter> peerFilter(IPin* pin) {
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.put())) || !peer) return nullptr;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) return nullptr;
    return ComPtr<IBaseFilter>::attach(info.pFilter);
}

}  // namespace

// Can be repeated on a graph already built. Nothing is done when the pins are joined directly or
// both lead to the same filter, as in out -> converter -> in, where outPeer and inPeer are both
// the converter. Otherwise the graph's Connect may insert converters of its own, and its failure
// is thrown.
void TKvAsfCap::ConnectPins(IPin* outPin, IPin* inPin) {
    CheckOwnerThread("ConnectPins");
    ComPtr<IPin> peer;
    if (SUCCEEDED(outPin->ConnectedTo(peer.put())) && peer && isSameObject(peer.get(), inPin)) return;
    ComPtr<IBaseFilter> outPeer = peerFilter(outPin);
    ComPtr<IBaseFilter> inPeer = peerFilter(inPin);
    if (outPeer && inPeer && isSameObject(outPeer.get(), inPeer.get())) return;
    dsCheck(Graph()->Connect(outPin, inPin));
}

// Each chain is joined from the source downwards. The capture sources and the video renderer must
// already be in the graph, since they are only looked up; detectors, tees and the audio renderer
// are added on demand.
void TKvAsfCap::ConnectAll() {
    CheckOwnerThread("ConnectAll");
    const bool toWriter = recordToFile_ || streamPort_ != 0;
    if (!videoDevice_.empty()) {
        try {
            ComPtr<IBaseFilter> detector = FindOrAddTagged(CLSID_KavroCCTVVF, true);
            ComPtr<IPin> detectorIn = FindPin(detector.get(), PINDIR_INPUT, PIN_ANY);
            ComPtr<IBaseFilter> source;
            dsCheck(FindTaggedFilter(CLSID_VideoInputDeviceCategory, source));
            ConnectPins(FindPin(source.get(), PINDIR_OUTPUT, PIN_CATEGORY_CAPTURE).get(), detectorIn.get());
            ComPtr<IBaseFilter> tee = FindOrAddTagged(CLSID_SmartTee, true);
            ConnectPins(FindPin(detector.get(), PINDIR_OUTPUT, PIN_ANY).get(),
                        FindPin(tee.get(), PINDIR_INPUT, PIN_ANY).get());
            if (videoPreview_) {
                ComPtr<IBaseFilter> renderer;
                dsCheck(FindTaggedFilter(CLSID_VideoRendererDefault, renderer));
                // The Smart Tee may drop frames on its preview output to keep the capture output
                // going, so the screen gets the preview pin and the writer the capture pin.
                ConnectPins(FindPin(tee.get(), PINDIR_OUTPUT, PIN_CATEGORY_PREVIEW).get(),
                            FindPin(renderer.get(), PINDIR_INPUT, PIN_ANY).get());
            }
            if (toWriter)
                ConnectPins(FindPin(tee.get(), PINDIR_OUTPUT, PIN_CATEGORY_CAPTURE).get(),
                            FindPin(asfWriter_.get(), PINDIR_INPUT, MEDIATYPE_Video).get());
        } catch (const std::exception& e) {
            throw EKvASF(std::string("Nie można zrenderować strumienia wideo: ") + e.what());
        }
    }
    if (!audioDevice_.empty()) {
        try {
            ComPtr<IBaseFilter> detector = FindOrAddTagged(CLSID_KavroCCTVAF, true);
            ComPtr<IPin> detectorIn = FindPin(detector.get(), PINDIR_INPUT, PIN_ANY);
            ComPtr<IBaseFilter> source;
            dsCheck(FindTaggedFilter(CLSID_AudioInputDeviceCategory, source));
            ConnectPins(FindPin(source.get(), PINDIR_OUTPUT, PIN_CATEGORY_CAPTURE).get(), detectorIn.get());
            ComPtr<IBaseFilter> tee = FindOrAddTagged(CLSID_InfTee, true);
            ConnectPins(FindPin(detector.get(), PINDIR_OUTPUT, PIN_ANY).get(),
                        FindPin(tee.get(), PINDIR_INPUT, PIN_ANY).get());
            if (audioPreview_) {
                ComPtr<IBaseFilter> renderer = FindOrAddTagged(CLSID_AudioRender, true);
                ConnectPins(FindPin(tee.get(), PINDIR_OUTPUT, PIN_FIRST).get(),
                            FindPin(renderer.get(), PINDIR_INPUT, PIN_ANY).get());
            }
            // The Infinite Tee offers a further output once the existing ones are connected, so
            // the renderer has to be joined first. With preview on it holds output 1 and the
            // writer takes output 2; with preview off the writer takes output 1.
            if (toWriter)
                ConnectPins(FindPin(tee.get(), PINDIR_OUTPUT, audioPreview_ ? PIN_SECOND : PIN_FIRST).get(),
                            FindPin(asfWriter_.get(), PINDIR_INPUT, MEDIATYPE_Audio).get());
        } catch (const std::exception& e) {
            throw EKvASF(std::string("Nie można zrenderować strumienia audio: ") + e.what());
        }
    }
}
