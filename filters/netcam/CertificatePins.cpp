#include "CertificatePins.h"

#include <cctype>

#include "CameraUrl.h"
#include "common/KavroCCTVConsts.h"
#include "platform/com/Registry.h"

namespace certpins {

namespace {
std::string keyOf(const std::string& origin) { return std::string(kRegKeyNetworkCamera) + origin; }
}  // namespace

std::string originOf(const std::string& url) {
    const TCameraUrl u = parseCameraUrl(url);
    return u.valid ? u.origin() : std::string();
}

std::optional<std::string> pinned(const std::string& origin) {
    if (origin.empty()) return std::nullopt;
    return registry::getString(RegHive::User, keyOf(origin), kValueName);
}

bool accept(const std::string& origin, const std::string& fingerprint) {
    if (origin.empty() || fingerprint.empty()) return false;
    std::string upper = fingerprint;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return registry::setString(RegHive::User, keyOf(origin), kValueName, upper) == S_OK;
}

std::string changedText(const std::string& origin, const std::string& fingerprint) {
    return "Certyfikat kamery " + origin +
           " jest inny niż zapamiętany; połączenie przerwano bez wysłania danych logowania. "
           "Nowy odcisk SHA-256: " + fingerprint +
           ". Jeśli certyfikat wymieniono celowo, zaakceptuj go poleceniem: kavro-inspect --accept-certificate " +
           origin + " " + fingerprint;
}

}  // namespace certpins
