// The mark of a running program: a small file created at start and removed at a clean shutdown.
// Finding it at the next start means the last run ended without shutting down (killed, crashed,
// power lost), so that what it left unfinished can be looked after.
//
// Thread: the one that owns the object.
#pragma once

#include <string>
#include <utility>

class RunMarker {
public:
    explicit RunMarker(std::string path) : path_(std::move(path)) {}
    RunMarker(const RunMarker&) = delete;
    RunMarker& operator=(const RunMarker&) = delete;

    // Creates the mark (with this process's id). True when a mark of an earlier run was already
    // there, i.e. that run did not end cleanly. A mark that cannot be written is not an error of
    // the program: begin() then reports what it found and the next start knows less.
    bool begin();
    // Removes the mark: this run ended cleanly.
    void end();

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
