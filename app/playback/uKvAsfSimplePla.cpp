/*
 * Keeps the name of the file asked for apart from the name of the file the graph holds.
 * SetFileName only stores a wish; the next BuildGraph compares the two and renders when they
 * differ.
 */
#include "uKvAsfSimplePla.h"

#include "app/capture/uKvExceptions.h"
#include "platform/media/VideoInterfaces.h"

TKvAsfSimplePla::TKvAsfSimplePla(int cameraNo, bool restrictFilters, bool preferVMR9)
    : TKvAsfBase(cameraNo, restrictFilters, preferVMR9) {}

void TKvAsfSimplePla::HandleGraphEvent(long, LONG_PTR, LONG_PTR) {}

void TKvAsfSimplePla::BuildGraph() {
    CheckOwnerThread("BuildGraph");
    if (fileName_ == loadedFileName_) return;
    // The file source leaves with everything the graph added for it; the renderer stays.
    ClearGraph({IID_IFileSourceFilter});
    // Emptied before rendering: if the render throws, the old name must not stand for a graph
    // already cleared, or asking for that file again would load nothing.
    loadedFileName_.clear();
    dsCheck(Graph()->RenderFile(fileName_.c_str(), nullptr));
    loadedFileName_ = fileName_;
}

void TKvAsfSimplePla::SetFileName(const std::string& fileName) {
    CheckOwnerThread("SetFileName");
    fileName_ = fileName;
}

const std::string& TKvAsfSimplePla::FileName() const {
    CheckOwnerThread("FileName");
    return fileName_;
}

const std::string& TKvAsfSimplePla::LoadedFileName() const {
    CheckOwnerThread("LoadedFileName");
    return loadedFileName_;
}
