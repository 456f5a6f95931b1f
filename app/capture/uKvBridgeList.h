// The process-wide list of bridge hosts (one per multi-input capture card), as the capture
// object's device lookup and the device listing consult it. The hosts themselves come with the
// bridge host unit, which installs its factory here; until then the list stays empty and every
// device is listed and found as an ordinary one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/media/FilterInterfaces.h"

class TKvBridgeHost {
public:
    virtual ~TKvBridgeHost() = default;
    virtual std::string DeviceName() const = 0;  // the card's device name
    virtual int ChannelCount() const = 0;
    // The bridge source filter of channel `channel` (0-based), with its own reference.
    virtual ComPtr<IBaseFilter> ChannelSource(int channel) = 0;
};

// Makes the host of a card by its device name; raises (for instance EKavroCCTVCrossBar) when the
// device is not a multi-input card.
using TKvBridgeFactory = std::function<std::shared_ptr<TKvBridgeHost>(const std::string& deviceName)>;

// All functions are thread-safe (the device listing runs on a worker thread).
std::vector<std::shared_ptr<TKvBridgeHost>> bridgeList();
void addBridge(std::shared_ptr<TKvBridgeHost> bridge);
void clearBridgeList();
void setBridgeFactory(TKvBridgeFactory factory);
// The factory's host for the name; raises EKavroCCTVCrossBar when no factory is installed.
std::shared_ptr<TKvBridgeHost> createBridge(const std::string& deviceName);
