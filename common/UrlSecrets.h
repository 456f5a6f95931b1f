// Camera URLs without their secrets, for every text that leaves the connection itself: registry
// key names, log lines, status texts, window titles. A camera URL may carry credentials as
// "user:password@" and, for many camera models, as query parameters ("?user=...&pwd=...").
#pragma once

#include <string>

// The URL with the "user:password@" part removed and the values of query parameters that carry
// credentials replaced: by name (user, usr, login, pwd, pass, password, token, ...) or because the
// value equals the given user name or password. User names become "[USERNAME]", everything
// secret "[PASSWORD]" (the placeholders of the camera path table). The rest stays as written.
std::string urlWithoutSecrets(const std::string& url, const std::string& user = {}, const std::string& password = {});
