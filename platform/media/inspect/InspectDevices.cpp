/*
 * Lists the video and then the audio capture devices, opening each one to describe its pins.
 * printDevices creates one device enumerator and hands it to printCategoryDevices for both
 * categories; that walks the monikers, binds each to a filter and passes the filter to printPins,
 * which adds capabilities and media types per pin. Errors are written into the text where they
 * occur, so a device that cannot be opened does not stop the listing. Interface references live in
 * loop-local ComPtrs and are dropped before the next item is fetched.
 */
#include "GuidNames.h"
#include "Inspect.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/DeviceInterfaces.h"

namespace {

// The pin's category as its property set reports it; nullopt when it has none.
std::optional<GUID> pinCategory(IPin* pin) {
    ComPtr<IKsPropertySet> props;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, props.putVoid())) || !props) return std::nullopt;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    // The returned size is tested as well, because a short answer would leave category only partly
    // filled.
    if (FAILED(
            props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned)) ||
        returned < sizeof category)
        return std::nullopt;
    return category;
}

void printMediaTypes(std::ostream& out, IPin* pin) {
    ComPtr<IEnumMediaTypes> types;
    const HRESULT hr = pin->EnumMediaTypes(types.put());
    if (FAILED(hr) || !types) {
        out << "      media types: " << (FAILED(hr) ? resultText(hr) : "none") << "\n";
        return;
    }
    int index = 0;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        // Anything but S_OK with one item ends the list, so an error midway looks the same as the
        // end.
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) break;
        out << "      type " << ++index << ": " << mediaTypeText(*type) << "\n";
        // Next hands the type over to the caller, so it is freed here once its text is written.
        deleteMediaType(type);
    }
    if (index == 0) out << "      (no media types)\n";
}

void printStreamCaps(std::ostream& out, IPin* pin) {
    ComPtr<IAMStreamConfig> config;
    // Stream configuration is optional on a pin; without it nothing is printed.
    if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.putVoid())) || !config) return;
    int count = 0, size = 0;
    const HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr)) {
        out << "      stream capabilities: " << resultText(hr) << "\n";
        return;
    }
    out << "      stream capabilities: " << count << "\n";
}

void printPins(std::ostream& out, IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    const HRESULT hr = filter->EnumPins(pins.put());
    if (FAILED(hr) || !pins) {
        out << "    pins: " << (FAILED(hr) ? resultText(hr) : "none") << "\n";
        return;
    }
    int count = 0;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.put(), &fetched) != S_OK || fetched != 1 || !pin) break;
        ++count;
        PIN_INFO info{};
        // If QueryPinInfo fails, the name stays "?" and the direction is asked for separately;
        // should that fail too, the preset makes it "input".
        std::string name = "?";
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::attach(info.pFilter);  // drops the reference it carries
            // Ends a name that fills the whole array, so the conversion to a string stops inside
            // it.
            info.achName[MAX_PIN_NAME - 1] = 0;
            name = info.achName;
            dir = info.dir;
        } else {
            pin->QueryDirection(&dir);
        }
        out << "    pin \"" << name << "\": " << (dir == PINDIR_OUTPUT ? "output" : "input");
        if (const auto category = pinCategory(pin.get())) out << ", category " << guidName(*category);
        out << "\n";
        printStreamCaps(out, pin.get());
        printMediaTypes(out, pin.get());
    }
    if (count == 0) out << "    (no pins)\n";
}

void printCategoryDevices(std::ostream& out, ICreateDevEnum* devEnum, const GUID& category, const char* title) {
    out << "== " << title << " ==\n";
    ComPtr<IEnumMoniker> monikers;
    HRESULT hr = devEnum->CreateClassEnumerator(category, monikers.put(), 0);
    if (FAILED(hr)) {
        out << "  (cannot list devices: " << resultText(hr) << ")\n";
        return;
    }
    int count = 0;
    // An empty category succeeds without an enumerator. The condition covers that case, and the
    // loop itself ends through break.
    while (monikers) {
        ComPtr<IMoniker> m;
        ULONG fetched = 0;
        if (monikers->Next(1, m.put(), &fetched) != S_OK || fetched != 1 || !m) break;
        // Counted before opening, so a category whose devices all fail to open is not reported as
        // "(none)".
        ++count;
        out << "  " << monikerString(m.get(), "FriendlyName").value_or("(no name)") << "\n";
        out << "    DevicePath: " << monikerString(m.get(), "DevicePath").value_or("") << "\n";
        out << "    CLSID: " << monikerString(m.get(), "CLSID").value_or("") << "\n";
        ComPtr<IBaseFilter> filter;
        // Binding creates the device's filter; on failure the properties already printed stay and
        // the walk goes on.
        hr = m->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid());
        if (FAILED(hr) || !filter) {
            out << "    cannot open: " << (FAILED(hr) ? resultText(hr) : "no filter") << "\n";
            continue;
        }
        printPins(out, filter.get());
    }
    if (count == 0) out << "  (none)\n";
}

}  // namespace

void printDevices(std::ostream& out) {
    ComPtr<ICreateDevEnum> devEnum;
    const HRESULT hr = createInstance(CLSID_SystemDeviceEnum, devEnum);
    if (FAILED(hr)) {
        out << "== Video capture devices ==\n  (device enumerator not available: " << resultText(hr) << ")\n";
        return;
    }
    printCategoryDevices(out, devEnum.get(), CLSID_VideoInputDeviceCategory, "Video capture devices");
    printCategoryDevices(out, devEnum.get(), CLSID_AudioInputDeviceCategory, "Audio capture devices");
}
