// Certificates of HTTPS cameras that do not chain to the system's trusted authorities (cameras
// make their own): the SHA-256 fingerprint seen at the first connection is kept per camera (its
// scheme, host and port) in the user hive, and a connection whose certificate differs is refused
// before anything is sent. A certificate exchanged on purpose is accepted by storing its
// fingerprint (accept below, `kavro-inspect --accept-certificate URL FINGERPRINT`).
#pragma once

#include <optional>
#include <string>

namespace certpins {

inline constexpr const char* kValueName = "CertificateSha256";

// "https://host:port" of a URL (credentials, path and query dropped); empty when it does not parse.
std::string originOf(const std::string& url);
// The fingerprint kept for the origin ("AB:CD:..." upper-case hex), if any.
std::optional<std::string> pinned(const std::string& origin);
// Keeps `fingerprint` as the origin's certificate (first use, or an accepted exchange).
bool accept(const std::string& origin, const std::string& fingerprint);

// The refusal text for a changed certificate, naming the new fingerprint and how to accept it.
std::string changedText(const std::string& origin, const std::string& fingerprint);

}  // namespace certpins
