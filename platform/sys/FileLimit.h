// The process's file-descriptor budget. A station that records nine cameras, streams them and
// keeps its database open must never let network peers take the last descriptors: the stream
// servers stop accepting at a ceiling well below the soft limit, and the program raises its soft
// limit to the hard one at start where the system allows it.
#pragma once

namespace filelimit {

// Raises the soft RLIMIT_NOFILE to the hard limit (capped at kMaxWanted); returns the soft limit
// in force afterwards (unchanged when raising is not allowed).
long raiseSoftLimit();

// The current soft RLIMIT_NOFILE (a large value when unlimited).
long softLimit();

// Descriptors kept in reserve for recordings, snapshots and the database: a quarter of the soft
// limit, at least 64 and at most 1024.
long reserve(long softLimit);

// A descriptor number at or above this leaves less than the reserve free: a server that is handed
// such a descriptor closes it and pauses accepting.
long serverCeiling();

}  // namespace filelimit
