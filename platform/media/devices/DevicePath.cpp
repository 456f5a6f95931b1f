/*
 * Classifies a path by substring search alone, without touching the device or its node.
 */
#include "DevicePath.h"

bool isUsbDevicePath(const std::string& path) {
    return path.find("/usb") != std::string::npos || path.find("-usb") != std::string::npos;
}

bool isHardwareBusDevicePath(const std::string& path) {
    return isUsbDevicePath(path) || path.find("/pci") != std::string::npos;
}
