#include "CameraUrl.h"

#include <curl/curl.h>

#include "common/UrlSecrets.h"

namespace {

std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* s = nullptr;
    std::string out;
    if (curl_url_get(u, which, &s, flags) == CURLUE_OK && s) out = s;
    curl_free(s);
    return out;
}

}  // namespace

TCameraUrl parseCameraUrl(const std::string& url) {
    TCameraUrl out;
    CURLU* u = curl_url();
    if (!u) return out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        out.scheme = part(u, CURLUPART_SCHEME);
        out.host = part(u, CURLUPART_HOST);
        out.port = std::atoi(part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
        out.user = part(u, CURLUPART_USER, CURLU_URLDECODE);
        out.password = part(u, CURLUPART_PASSWORD, CURLU_URLDECODE);
        out.path = part(u, CURLUPART_PATH);
        out.query = part(u, CURLUPART_QUERY);
        if (out.path.empty()) out.path = "/";
        if (out.port == 0) out.port = out.scheme == "https" ? 443 : out.scheme == "rtsp" ? 554 : 80;
        out.valid = !out.host.empty() && (out.scheme == "http" || out.scheme == "https" || out.scheme == "rtsp");
    }
    curl_url_cleanup(u);
    return out;
}

std::string TCameraUrl::origin() const { return scheme + "://" + host + ":" + std::to_string(port); }

std::string TCameraUrl::target() const { return query.empty() ? path : path + "?" + query; }

std::string TCameraUrl::full() const { return origin() + target(); }

bool isRtspUrl(const std::string& url) {
    const TCameraUrl u = parseCameraUrl(url);
    return u.valid && u.scheme == "rtsp";
}

std::string urlWithCredentials(const std::string& url, const std::string& user, const std::string& password) {
    if (user.empty() && password.empty()) return url;
    CURLU* u = curl_url();
    if (!u) return url;
    std::string out = url;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_USER, user.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_PASSWORD, password.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) out = text;
        curl_free(text);
    }
    curl_url_cleanup(u);
    return out;
}

std::string urlWithoutCredentials(const std::string& url) {
    const TCameraUrl u = parseCameraUrl(url);
    if (!u.valid) return url;
    if (u.user.empty() && u.password.empty()) return url;
    // Only the "user:password@" part goes; the rest stays as the user wrote it.
    const size_t at = url.find('@');
    const size_t scheme = url.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    if (at == std::string::npos || at < from) return u.full();
    return url.substr(0, from) + url.substr(at + 1);
}

std::string urlForKeyName(const std::string& url, const std::string& user, const std::string& password) {
    return urlWithoutSecrets(url, user, password);
}

std::string urlForLegacyKeyName(const std::string& url, const std::string& user, const std::string& password) {
    std::string out = urlWithoutCredentials(url);
    const size_t q = out.find('?');
    if (q == std::string::npos) return out;
    std::string rebuilt = out.substr(0, q + 1);
    const std::string query = out.substr(q + 1);
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            const std::string value = pair.substr(eq + 1);
            if (!password.empty() && value == password)
                pair = pair.substr(0, eq + 1) + "[PASSWORD]";
            else if (!user.empty() && value == user)
                pair = pair.substr(0, eq + 1) + "[USERNAME]";
        }
        rebuilt += pair;
        if (amp < query.size()) rebuilt += '&';
        pos = amp + 1;
    }
    return rebuilt;
}
