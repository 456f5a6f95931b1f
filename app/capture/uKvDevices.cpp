/*
 * Walks a device category, hands out each device with a unique name, its path and its filter, and
 * turns the result into comma text. The enumerator only moves forward, and a name depends on the
 * devices passed before it, so numbering follows the order in which the system lists them.
 * ListDevices finds or creates a bridge host for devices on a hardware bus and adds new hosts to
 * the shared list, so its effects outlast the call.
 */
#include "uKvDevices.h"

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/devices/DevicePath.h"
#include "uKvBridgeList.h"
#include "uKvExceptions.h"

std::string uniqueDeviceName(const std::string& candidate, const QStringList& seen) {
    QString name = QString::fromStdString(candidate);
    static const QString kMark = " #No.";
    // Repeats until the name is free: with "Cam" and "Cam #No.2" seen, "Cam" becomes "Cam #No.2",
    // then "Cam #No.3".
    while (seen.contains(name)) {
        const qsizetype at = name.indexOf(kMark);
        if (at >= 0) {
            bool ok = false;
            int number = name.mid(at + kMark.size()).toInt(&ok);
            if (!ok) number = 1;
            name = name.left(at + kMark.size()) + QString::number(number + 1);
        } else {
            name += kMark + "2";
        }
    }
    return name.toStdString();
}

TKvDeviceEnumerator::TKvDeviceEnumerator(const CLSID& category, Flavour flavour) : flavour_(flavour) {
    dsCheck(createInstance(CLSID_SystemDeviceEnum, devEnum_));
    // An empty category gives S_FALSE and no enumerator, which dsCheck lets through; Next then
    // reports the end at once.
    dsCheck(devEnum_->CreateClassEnumerator(category, monikers_.put(), 0));
}

bool TKvDeviceEnumerator::Next(TKvDevice& device) {
    // Clears the last device even when none follows; in the Bridge flavour the caller's device
    // stays as it was at the end.
    if (flavour_ == Flavour::Capture) device = TKvDevice{};
    if (!monikers_) return false;
    ComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (monikers_->Next(1, moniker.put(), &fetched) != S_OK || !moniker) return false;
    ComPtr<IPropertyBag> bag;
    std::string friendly, path;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) && bag) {
        VARIANT value;
        if (SUCCEEDED(bag->Read("FriendlyName", &value, nullptr))) friendly = value.bstrVal;
        VARIANT pathValue;
        if (SUCCEEDED(bag->Read("DevicePath", &pathValue, nullptr))) path = pathValue.bstrVal;
    }
    while (!friendly.empty() && (friendly.back() == ' ' || friendly.back() == '\t')) friendly.pop_back();
    const std::string name = uniqueDeviceName(friendly, seenNames_);
    // Recorded before binding, so a device whose filter fails still uses up its name and number.
    seenNames_.append(QString::fromStdString(name));
    device.Name = name;
    device.Path = path;
    device.Filter = nullptr;
    const HRESULT bound = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, device.Filter.putVoid());
    if (flavour_ == Flavour::Bridge) dsCheck(bound);
    ++Count;
    return true;
}

// The search goes on from the last device handed out, not from the beginning, and tries to make
// the filter of each device it passes. In the Bridge flavour one that fails ends it with
// EDirectShowException.
void TKvDeviceEnumerator::FindDevice(const std::string& name, TKvDevice& device) {
    const QString wanted = QString::fromStdString(name);
    while (Next(device))
        if (QString::fromStdString(device.Name).compare(wanted, Qt::CaseInsensitive) == 0) return;
    if (flavour_ == Flavour::Bridge) throw EKvDevEnumDevNotFound(name);
    throw EKvDevEnumDevNotFound(QString("Urządzenie %1 nie jest podłączone").arg(wanted).toStdString());
}

std::string commaText(const QStringList& items) {
    QStringList out;
    for (const QString& item : items) {
        if (item.contains(' ') || item.contains(',') || item.contains('"')) {
            QString quoted = item;
            quoted.replace("\"", "\"\"");
            out.append("\"" + quoted + "\"");
        } else {
            out.append(item);
        }
    }
    return out.join(",").toStdString();
}

QStringList splitCommaText(const std::string& text) {
    const QString in = QString::fromStdString(text);
    QStringList items;
    int i = 0;
    const int n = int(in.size());
    while (i < n) {
        while (i < n && in[i] <= QChar(' ')) ++i;
        if (i >= n) break;
        QString item;
        if (in[i] == '"') {
            ++i;
            while (i < n) {
                if (in[i] == '"') {
                    // Inside quotes a pair stands for one quote and does not end the item, so "a
                    // ""b""" reads as a "b".
                    if (i + 1 < n && in[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    // Text directly after the closing quote joins the item: "a b"c gives a bc.
                    ++i;
                    break;
                }
                item += in[i++];
            }
            while (i < n && in[i] != ',' && in[i] > QChar(' ')) item += in[i++];
        } else {
            while (i < n && in[i] != ',' && in[i] > QChar(' ')) item += in[i++];
        }
        items.append(item);
        while (i < n && in[i] <= QChar(' ')) ++i;
        // At most one comma is passed, so a,,b keeps its empty middle item.
        if (i < n && in[i] == ',') ++i;
    }
    return items;
}

std::string ListDevices(const CLSID& category) {
    QStringList items;
    try {
        TKvDeviceEnumerator devices(category);
        TKvDevice device;
        while (devices.Next(device)) {
            const QString plain = QString::fromStdString(device.Name + "=" + device.Path);
            // Devices that may be multi-input cards: on PCI, AGP or USB (the sysfs/udev form of
            // the "\pci", "\agp", "\usb" path parts).
            if (!isHardwareBusDevicePath(device.Path)) {
                items.append(plain);
                continue;
            }
            try {
                std::shared_ptr<TKvBridgeHost> bridge;
                const QString name = QString::fromStdString(device.Name);
                for (const auto& candidate : bridgeList())
                    if (QString::fromStdString(candidate->DeviceName()).compare(name, Qt::CaseInsensitive) == 0) {
                        bridge = candidate;
                        break;
                    }
                if (!bridge) {
                    // A host that cannot be made raises before addBridge, so the device is listed
                    // plainly and tried again at the next listing.
                    bridge = createBridge(device.Name);
                    addBridge(bridge);
                }
                // Gathered apart so that a failure midway cannot leave some channels in the list
                // beside the plain entry.
                QStringList channels;
                for (int i = 0; i < bridge->ChannelCount(); ++i)
                    channels.append(QString("%1 #Ch.%2=%3").arg(name).arg(i).arg(QString::fromStdString(device.Path)));
                items.append(channels);
            } catch (const std::exception&) {
                items.append(plain);
            }
        }
    } catch (const std::exception&) {
        // Listing never fails as a whole.
    }
    return commaText(items);
}
