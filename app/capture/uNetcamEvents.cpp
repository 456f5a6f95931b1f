/*
 * Builds the Polish log sentence for a lost network camera from a fault code and an HTTP status.
 */
#include "uNetcamEvents.h"

#include "common/KavroCCTVConsts.h"

std::string netcamLostText(int fault, long httpStatus) {
    const char* reason = "kamera nie odpowiada";
    // Unlisted faults keep the "not responding" reason set above.
    switch (fault) {
        case kNetcamFaultCredentials: reason = "kamera odrzuciła nazwę użytkownika lub hasło"; break;
        case kNetcamFaultNotFound: reason = "pod podanym adresem nie ma obrazu"; break;
        case kNetcamFaultBadData: reason = "kamera przysyła nieprawidłowe dane"; break;
        default: break;
    }
    std::string text = std::string("Utracono połączenie z kamerą sieciową: ") + reason;
    // A status of 401 adds " (HTTP 401)" before the full stop; zero or less adds nothing.
    if (httpStatus > 0) text += " (HTTP " + std::to_string(httpStatus) + ")";
    return text + ".";
}
