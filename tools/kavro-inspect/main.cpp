// kavro-inspect: lists what the media layer sees on this machine — filter categories, the
// registered and built-in filters, and the capture devices with their pins and formats.
//
//   kavro-inspect                  everything
//   kavro-inspect --filters-only   categories and filters
//   kavro-inspect --devices-only   capture devices
#include <cstring>
#include <iostream>

#include "platform/media/inspect/Inspect.h"
#include "platform/com/ComRuntime.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: kavro-inspect [--filters-only | --devices-only]\n"
           "Lists filter categories, registered filters and capture devices with their pins and formats.\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool filters = true, devices = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--filters-only") == 0) {
            devices = false;
        } else if (std::strcmp(argv[i], "--devices-only") == 0) {
            filters = false;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(std::cout);
            return 0;
        } else {
            std::cerr << "kavro-inspect: unknown option " << argv[i] << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    if (!filters && !devices) {
        std::cerr << "kavro-inspect: --filters-only and --devices-only exclude each other\n";
        return 2;
    }

    CoInitialize(nullptr);
    if (filters) {
        printCategories(std::cout);
        printFilters(std::cout);
    }
    if (devices) printDevices(std::cout);
    CoUninitialize();
    std::cout.flush();
    return 0;
}
