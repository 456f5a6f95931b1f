// Repair of an ASF recording left unfinished by a process that died while writing it (killed,
// power cut): the muxer writes the header with zero sizes and durations and only fixes them, and
// appends the index, when the file is closed. Such a file plays from the start but shows no length,
// cannot be seeked, and counts no packets.
//
// The repair works in place and keeps every whole data packet: the bytes of a packet cut short at
// the end are dropped, a simple index (one entry per second, the packet of the last video key frame)
// is appended, then the data object's size and packet count and the File Properties (file size,
// packet count, play and send duration) are written over their old values. Until the last step the
// header still says "unfinished", so a repair interrupted on its way is simply done again.
//
// A file that a writer still holds open is never touched: the file sink keeps a shared lock on the
// file (flock) while it writes, and the repair only works under an exclusive one.
//
// Thread: any; no state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/HResult.h"

struct AsfRepairResult {
    uint64_t packets = 0;       // whole data packets kept
    uint64_t droppedBytes = 0;  // bytes of a cut-short last packet removed
    uint64_t durationMs = 0;    // play duration without the preroll
    uint32_t indexEntries = 0;  // entries of the appended simple index
};

// The writer's hint for other processes: while `lockFd` is open with this lock, repair leaves the
// file alone. Returns the descriptor to close when writing ends, or -1.
int holdAsfWriterLock(const std::string& path);
void releaseAsfWriterLock(int lockFd);

// Whether the header of `path` describes an unfinished recording: a well-formed header, a data
// object, no packet counted although packets follow.
bool isUnfinishedAsf(const std::string& path);

// Repairs `path`: S_OK repaired (result filled), S_FALSE nothing to repair (finished, not ASF, or
// no whole packet), kAsfFileInUse when a writer holds the file, E_ACCESSDENIED, E_FAIL on an
// I/O error (the file is left as a repair run again can take it up).
inline constexpr HRESULT kAsfFileInUse = HRESULT(0x80070020);  // the file is used by another process
HRESULT repairUnfinishedAsf(const std::string& path, AsfRepairResult* result = nullptr);
