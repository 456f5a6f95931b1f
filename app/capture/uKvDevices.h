// Capture device enumeration with unique display names. Two flavours exist: the capture object's
// (a device whose filter cannot be made is still handed out, without filter; "Urządzenie %S nie
// jest podłączone" when a name is not found) and the bridge's (a filter failure raises; the name
// alone is the not-found message).
#pragma once

#include <QStringList>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/media/GraphInterfaces.h"

struct TKvDevice {
    std::string Name;  // unique display name
    std::string Path;  // "DevicePath", or "KvBridge" for a channel of a multi-input card
    ComPtr<IBaseFilter> Filter;
};

class TKvDeviceEnumerator {
public:
    enum class Flavour { Capture, Bridge };
    // Raises EDirectShowException when the system device enumerator cannot be made.
    explicit TKvDeviceEnumerator(const CLSID& category, Flavour flavour = Flavour::Capture);

    bool Next(TKvDevice& device);
    // Raises EKvDevEnumDevNotFound.
    void FindDevice(const std::string& name, TKvDevice& device);

    int Count = 0;

private:
    Flavour flavour_;
    QStringList seenNames_;
    ComPtr<ICreateDevEnum> devEnum_;
    ComPtr<IEnumMoniker> monikers_;  // none when the category is empty
};

// The name under which a device is handed out when `seen` already holds its friendly name:
// " #No.2" appended, or the number after " #No." raised by one (a non-number counts as 1).
std::string uniqueDeviceName(const std::string& candidate, const QStringList& seen);

// Comma text of "name=path" items for the settings editor's device lists; a device on a hardware
// bus that is a multi-input card gives one item per channel (name + " #Ch." + i). Never raises.
std::string ListDevices(const CLSID& category);

// Comma text as the settings store keeps lists: items with a blank, comma or double quote are
// quoted, inner quotes doubled.
std::string commaText(const QStringList& items);
// The items of such a comma text (quotes removed, doubled quotes made single; blanks outside quotes
// end an item as commas do).
QStringList splitCommaText(const std::string& text);
