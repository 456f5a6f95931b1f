// Process-wide count of the bytes the live-stream sinks have handed to their clients' sockets.
// The load meter reads it once a second to show the streaming rate; every network sink adds to
// it where its send succeeds. Lock-free; any thread.
#pragma once

#include <cstdint>

namespace streambytes {

void add(uint64_t bytes);
uint64_t total();

}  // namespace streambytes
