// Parsing of a camera URL into the parts detection and the registry key need. A URL may carry
// "user:password@"; those never leave this parser except as separate fields.
#pragma once

#include <string>

struct TCameraUrl {
    bool valid = false;
    std::string scheme;  // "http", "https" or "rtsp" (http when the URL names none)
    std::string host;
    int port = 0;                // the URL's port, else the scheme's default (80, 443, 554)
    std::string user, password;  // embedded credentials, decoded
    std::string path;            // path and document, "/" when none
    std::string query;           // without "?"

    // scheme://host:port
    std::string origin() const;
    // origin + path + ("?" query): the URL without credentials.
    std::string full() const;
    // path + ("?" query)
    std::string target() const;
};

TCameraUrl parseCameraUrl(const std::string& url);

bool isRtspUrl(const std::string& url);

// The URL with `user` and `password` as its "user:password@" part (percent-encoded), replacing
// any it had; without them (both empty) the URL as given.
std::string urlWithCredentials(const std::string& url, const std::string& user, const std::string& password);

// The URL without embedded credentials; the text as given when it does not parse.
std::string urlWithoutCredentials(const std::string& url);

// The URL as it names a registry key: without any credential (urlWithoutSecrets: the embedded
// "user:password@", query parameters that carry credentials by name or by value).
std::string urlForKeyName(const std::string& url, const std::string& user, const std::string& password);

// The key name earlier versions used (only query values equal to the user name or password were
// replaced): removed once the camera's format is stored under its new name.
std::string urlForLegacyKeyName(const std::string& url, const std::string& user, const std::string& password);
