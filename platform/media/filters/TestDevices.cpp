// The synthetic capture devices: listed by the device enumerator only when testDevicesEnabled()
// (KAVRO_TEST_DEVICES=1; a larger number lists that many moving patterns, which the enumerator
// names "Kavro Test Pattern #No.2" and so on; "Kavro Test DVR" is a four-input card), and
// creatable by class id at any time (the moving pattern, the tone, the card).
#include "platform/media/BuiltinFilters.h"
#include "TestDvrSource.h"
#include "TestPatternSource.h"
#include "TestToneSource.h"

namespace {

std::vector<DeviceEntry> videoDevices() {
    if (!testDevicesEnabled()) return {};
    std::vector<DeviceEntry> devices = {
        {"Kavro Test Pattern", "test:pattern", CLSID_KavroTestPatternSource,
         [](IBaseFilter** f) { return CTestPatternSource::Create(true, f); }},
        {"Kavro Still Pattern", "test:still", CLSID_KavroTestPatternSource,
         [](IBaseFilter** f) { return CTestPatternSource::Create(false, f); }},
    };
    for (int i = 2; i <= testPatternDeviceCount(); ++i)
        devices.push_back({"Kavro Test Pattern", "test:pattern" + std::to_string(i), CLSID_KavroTestPatternSource,
                           [](IBaseFilter** f) { return CTestPatternSource::Create(true, f); }});
    // A four-input surveillance card; the path marks it as a PCI device, which multi-input cards are.
    devices.push_back({"Kavro Test DVR", "test:/pci/dvr4", CLSID_KavroTestDvrSource,
                       [](IBaseFilter** f) { return CTestDvrSource::Create(f); }});
    return devices;
}

std::vector<DeviceEntry> audioDevices() {
    if (!testDevicesEnabled()) return {};
    return {
        {"Kavro Test Tone", "test:tone", CLSID_KavroTestToneSource,
         [](IBaseFilter** f) { return CTestToneSource::Create(true, f); }},
        {"Kavro Test Silence", "test:silence", CLSID_KavroTestToneSource,
         [](IBaseFilter** f) { return CTestToneSource::Create(false, f); }},
    };
}

bool registerTestDevices() {
    registerBuiltinClass(CLSID_KavroTestPatternSource, "Kavro Test Pattern", &CTestPatternSource::CreateInstance,
                         "Kavro Software");
    registerBuiltinClass(CLSID_KavroTestToneSource, "Kavro Test Tone", &CTestToneSource::CreateInstance,
                         "Kavro Software");
    registerBuiltinClass(CLSID_KavroTestDvrSource, "Kavro Test DVR", &CTestDvrSource::CreateInstance,
                         "Kavro Software");
    registerDeviceProvider(CLSID_VideoInputDeviceCategory, "test", &videoDevices);
    registerDeviceProvider(CLSID_AudioInputDeviceCategory, "test", &audioDevices);
    return true;
}

[[maybe_unused]] const bool registered = registerTestDevices();

}  // namespace
