// TKvAsfSimplePla: a graph that shows one media file (a recording, or a snapshot picture). It is
// the snapshot viewer of a camera slot and the base of the timeline player. Leaving the stopped
// state renders FileName unless that file is the one already loaded, whose connections are then
// reused.
//
// Thread: the owner's (see TKvAsfBase).
#pragma once

#include <string>

#include "app/capture/uKvAsfBase.h"

class TKvAsfSimplePla : public TKvAsfBase {
public:
    TKvAsfSimplePla(int cameraNo, bool restrictFilters, bool preferVMR9);

    void HandleGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) override;
    void BuildGraph() override;

    // The file the graph is to show; taken at the next BuildGraph.
    void SetFileName(const std::string& fileName);
    const std::string& FileName() const;
    // The file the graph holds now; empty at creation.
    const std::string& LoadedFileName() const;

private:
    std::string fileName_;
    std::string loadedFileName_;
};
