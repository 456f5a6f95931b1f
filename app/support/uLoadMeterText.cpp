/*
 * Formats load figures as whole numbers with units; division drops the remainder, so 1535 bytes
 * per second show as 1 kB/s.
 */
#include "uLoadMeterText.h"

#include "PerfMon.h"

TLoadMeterTexts loadMeterTexts(int64_t cpuPercent, int64_t memoryBytes, int64_t diskBytesPerSec,
                               int64_t netBytesPerSec) {
    return {QStringLiteral("%1 %").arg(cpuPercent), QStringLiteral("%1 MB").arg(memoryBytes / 1048576),
            QStringLiteral("%1 kB/s").arg(diskBytesPerSec / 1024), QStringLiteral("%1 kB/s").arg(netBytesPerSec / 1024)};
}

// Each figure is loaded separately, so one result may mix two measurements.
TLoadMeterTexts loadMeterTexts(const TPerfMon& meter) {
    return loadMeterTexts(meter.CpuPercent(), meter.MemoryBytes(), meter.DiskBytesPerSec(), meter.NetBytesPerSec());
}
