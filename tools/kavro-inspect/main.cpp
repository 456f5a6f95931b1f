// kavro-inspect: lists what the media layer sees on this machine — filter categories, the
// registered and built-in filters, and the capture devices with their pins and formats.
//
//   kavro-inspect                  everything
//   kavro-inspect --filters-only   categories and filters
//   kavro-inspect --devices-only   capture devices
//   kavro-inspect --accept-certificate URL FINGERPRINT
//                                  trusts an HTTPS camera's new certificate (SHA-256 fingerprint)
#include <cstring>
#include <iostream>

#include "filters/netcam/CertificatePins.h"
#include "platform/media/inspect/Inspect.h"
#include "platform/com/ComRuntime.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: kavro-inspect [--filters-only | --devices-only]\n"
           "       kavro-inspect --accept-certificate URL FINGERPRINT\n"
           "Lists filter categories, registered filters and capture devices with their pins and formats,\n"
           "or trusts the new certificate of an HTTPS camera (its SHA-256 fingerprint, as the camera's\n"
           "error message names it).\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--accept-certificate") == 0) {
        const std::string origin = certpins::originOf(argv[2]);
        if (origin.empty() || !certpins::accept(origin, argv[3])) {
            std::cerr << "kavro-inspect: cannot keep the certificate of " << argv[2] << "\n";
            return 1;
        }
        std::cout << "Zaakceptowano certyfikat " << argv[3] << " dla " << origin << ".\n";
        return 0;
    }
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
