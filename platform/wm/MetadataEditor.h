// The metadata editor (WMCreateEditor): header attributes of one ASF file, read from its header
// object only. Flush writes them back in place when the new header fits where the old one was
// (the rest filled with a padding object; recordings keep room for this, see
// kAsfHeaderReserveName), so stamping a file of any size writes a few kilobytes and needs no free
// space. A header that does not fit goes into a new file beside the original that then replaces it
// (rename), so that a failed or interrupted flush leaves the recording as it was.
//
// Attributes, in index order: the derived, read-only "Duration" (QWORD, play duration in 100-ns
// units without the preroll), "FileSize" (QWORD), "Bitrate" (DWORD), "Seekable", "Broadcast",
// "HasAudio", "HasVideo" (BOOL); then "Title", "Author", "Copyright", "Description", "Rating"
// (strings of the Content Description object, listed even when empty); then the attributes of the
// Extended Content Description object in file order (entries named like one of the five fields
// are folded into that field).
//
// Used by one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "AsfHeader.h"
#include "WMAttributeStore.h"
#include "platform/com/ComPtr.h"

class CWMMetadataEditor : public CUnknown, public IWMMetadataEditor, public CWMHeaderInfoImpl {
public:
    CWMMetadataEditor() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Open(const char* fileName) override;
    HRESULT Close() override;
    HRESULT Flush() override;

    // Seam for tests: called with the number of bytes copied so far during a Flush beside the file; returning false
    // makes the copy fail there as a full disk would. Empty: no check.
    static void setCopyCheckForTest(std::function<bool(uint64_t copied)> check);

protected:
    WMAttributeStore* attributeStore() override { return store_.get(); }

private:
    HRESULT writeInPlace(const std::vector<uint8_t>& header);
    HRESULT writeBeside(const std::vector<uint8_t>& header, uint64_t restFrom);

    std::string path_;
    AsfHeader header_;
    std::unique_ptr<WMAttributeStore> store_;  // null while closed
};

HRESULT WMCreateEditor(IWMMetadataEditor** editor);
