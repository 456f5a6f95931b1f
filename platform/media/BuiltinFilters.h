// Built-in filters and capture-device providers of the media layer.
//
// A built-in filter is creatable by class id (through the COM runtime's built-in table) and
// known to the filter mapper with its category, merit and pins, so intelligent connect can
// insert it. Built-ins register themselves from static initialisers of this library.
//
// A device provider lists the devices of one category that exist right now (V4L2 nodes, ALSA
// PCMs, the synthetic test devices); the system device enumerator asks every provider of a
// category, then adds the filters registered in that category through the filter mapper.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "GraphInterfaces.h"

struct BuiltinFilterInfo {
    CLSID clsid;
    std::string name;
    CLSID category;  // usually CLSID_LegacyAmFilterCategory
    DWORD merit;
    // Pins as the mapper matches them: direction, media types (major, minor; GUID_NULL = any),
    // pin category (GUID_NULL = none).
    struct Pin {
        bool output;
        std::vector<std::pair<GUID, GUID>> types;
        GUID category = GUID_NULL;
        bool many = false;
        bool rendered = false;
    };
    std::vector<Pin> pins;
};

// Registers the class with the COM runtime (company "Linux", the operating system's maker) and
// with the filter mapper's built-in list. Returns true so it can initialise a static.
bool registerBuiltinFilter(const BuiltinFilterInfo& info, BuiltinCreateFn create);
std::vector<BuiltinFilterInfo> builtinFilters();

struct DeviceEntry {
    std::string friendlyName;  // as the device reports it (trailing blanks kept)
    std::string devicePath;    // stable path; tells the bus ("usb-...", "pci-...", "test:...")
    CLSID clsid;               // class of the filter that drives it
    // Opens the device: a new filter (with one reference) bound to this device.
    std::function<HRESULT(IBaseFilter** filter)> create;
};
using DeviceProvider = std::function<std::vector<DeviceEntry>()>;

// `name` identifies the provider (replacing one of the same name). Returns true for statics.
bool registerDeviceProvider(REFCLSID category, const std::string& name, DeviceProvider provider);
std::vector<DeviceEntry> providedDevices(REFCLSID category);

// True when the synthetic test devices are to be listed (KAVRO_TEST_DEVICES=1, or a larger count).
bool testDevicesEnabled();
// How many moving test patterns are listed: the number in KAVRO_TEST_DEVICES (at most 16), 0 when
// it is not a positive number. A station without cameras runs several synthetic cameras this way.
int testPatternDeviceCount();
