// The "DevicePath" of the capture devices this folder lists, and how the bus is read from it.
//
// Video (V4L2) nodes, in order of preference:
//   1. the udev link that points at the node:
//        USB camera   /dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0
//        PCI card     /dev/v4l/by-path/pci-0000:03:00.0-video-index0
//   2. without udev, the node's sysfs folder (realpath of /sys/class/video4linux/videoN):
//        USB camera   /sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/video4linux/video0
//        PCI card     /sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/video4linux/video0
//   3. neither: the node itself, /dev/videoN (virtual drivers such as vivid or v4l2loopback end
//      up under /sys/devices/virtual or /sys/devices/platform and so are never "on a bus").
// Audio (ALSA) capture devices: the PCM name, e.g. "plughw:CARD=C920,DEV=0".
// Synthetic test devices: "test:...".
//
// The path names the USB device as a "usb" component of a sysfs path or a "-usb" part of a
// by-path name; a PCI (or AGP, which Linux sees as PCI) device as a "/pci" component. A USB
// device sits behind a PCI host controller, so its path passes the PCI test as well.
#pragma once

#include <string>

// True for a USB device (the program's "is a USB camera" test).
bool isUsbDevicePath(const std::string& path);
// True for a device on PCI, AGP or USB: the devices that may be multi-input capture cards.
bool isHardwareBusDevicePath(const std::string& path);
