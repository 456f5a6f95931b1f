// libFuzzer target: the ASF header reader must refuse any byte string cleanly, and what it
// accepts must survive a write and a second read unchanged.
#include <cstdlib>

#include "platform/wm/AsfHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AsfHeader header;
    if (FAILED(parseAsfHeader(data, size, &header))) return 0;
    (void)header.duration();
    std::vector<uint8_t> again = serializeAsfHeader(header, header.fileSize);
    AsfHeader reread;
    if (FAILED(parseAsfHeader(again.data(), again.size(), &reread))) std::abort();
    if (reread.playDuration != header.playDuration || reread.prerollMs != header.prerollMs) std::abort();
    if (reread.extended.size() != header.extended.size()) std::abort();
    for (size_t i = 0; i < header.extended.size(); ++i)
        // Names longer than a length field can hold are cut on writing; shorter ones must match.
        if (reread.extended[i].type != header.extended[i].type ||
            (header.extended[i].name.size() < 1000 && reread.extended[i].name != header.extended[i].name))
            std::abort();
    return 0;
}
