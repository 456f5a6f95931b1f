// The texts of the four load meters of the ribbon group "Statystyki".
#pragma once

#include <QString>
#include <cstdint>

class TPerfMon;

struct TLoadMeterTexts {
    QString cpu;   // "<CpuPercent> %"
    QString ram;   // "<MemoryBytes div 1048576> MB"
    QString disk;  // "<DiskBytesPerSec div 1024> kB/s"
    QString net;   // "<NetBytesPerSec div 1024> kB/s"
};

TLoadMeterTexts loadMeterTexts(int64_t cpuPercent, int64_t memoryBytes, int64_t diskBytesPerSec,
                               int64_t netBytesPerSec);
TLoadMeterTexts loadMeterTexts(const TPerfMon& meter);
