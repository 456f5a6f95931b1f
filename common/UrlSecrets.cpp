/*
 * Rebuilds a URL piece by piece, leaving out or replacing the credentials on the way.
 * urlWithoutSecrets drops the authority's text up to its last '@', then walks the query pair by
 * pair, decoding and lowercasing names for the lookup tables and decoding values for comparison
 * only. What is not replaced is copied from the original text, so its escapes and letter case
 * survive. For example, u:p@host/a?user=x&PWD=y becomes host/a?user=[USERNAME]&PWD=[PASSWORD].
 */
#include "UrlSecrets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

// Entries here and in kSecretNames must be lowercase, because the parameter name is lowercased
// before the comparison.
constexpr std::array<std::string_view, 8> kUserNames = {"user",    "usr", "username", "user_name",
                                                        "login",   "loginuse", "account", "uid"};
constexpr std::array<std::string_view, 16> kSecretNames = {
    "pwd",   "pass", "password", "passwd", "pw",     "passw",   "loginpas",  "psw",
    "token", "key",  "auth",     "apikey", "api_key", "secret", "signature", "sig"};

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

template <size_t N>
bool isOneOf(const std::string& name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Percent-decoding, for comparing a value with the credentials.
std::string decoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both characters after '%' must exist and be hex digits, otherwise the '%' is copied as
        // it stands. The check also keeps std::stoi from throwing.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

}  // namespace

std::string urlWithoutSecrets(const std::string& url, const std::string& user, const std::string& password) {
    // Authority: after "scheme://" (or from the start) up to the first '/', '?' or '#'.
    const size_t scheme = url.find("://");
    const size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    std::string out = url.substr(0, authorityStart);
    const std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // Searching from the end drops a password whole even when it contains an '@' itself.
    const size_t at = authority.rfind('@');
    out += at == std::string::npos ? authority : authority.substr(at + 1);

    const size_t query = url.find('?', authorityEnd);
    const size_t fragment = url.find('#', authorityEnd);
    const size_t queryEnd = fragment == std::string::npos ? url.size() : fragment;
    // A '?' behind the '#' belongs to the fragment, so such a URL has no query to walk.
    if (query == std::string::npos || query > queryEnd) return out + url.substr(authorityEnd);
    out += url.substr(authorityEnd, query + 1 - authorityEnd);
    const std::string_view q(url.data() + query + 1, queryEnd - query - 1);
    for (size_t pos = 0; pos <= q.size();) {
        size_t amp = q.find('&', pos);
        if (amp == std::string_view::npos) amp = q.size();
        const std::string_view pair = q.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            out += pair;
        } else {
            const std::string name = lower(decoded(pair.substr(0, eq)));
            const std::string value = decoded(pair.substr(eq + 1));
            const char* placeholder = nullptr;
            // Empty values and existing placeholders stay as they are, so a second pass does not
            // replace them again. Secrets are tested before user names: a value equal to both
            // becomes [PASSWORD].
            if (value.empty() || value == "[USERNAME]" || value == "[PASSWORD]")
                placeholder = nullptr;
            else if (isOneOf(name, kSecretNames) || (!password.empty() && value == password))
                placeholder = "[PASSWORD]";
            else if (isOneOf(name, kUserNames) || (!user.empty() && value == user))
                placeholder = "[USERNAME]";
            out += placeholder ? std::string(pair.substr(0, eq + 1)) + placeholder : std::string(pair);
        }
        if (amp < q.size()) out += '&';
        pos = amp + 1;
    }
    return out + url.substr(queryEnd);
}
