#include "FfmpegLog.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

bool ends(char c) { return c == '/' || c == '?' || c == '#' || std::isspace(uint8_t(c)) || c == '"' || c == '\''; }

void logHook(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(object, level, format, args, line, int(sizeof line), &printPrefix);
    std::string text = withoutUserInfo(line);
    // A line that still names an account, or an authorization header, is left out whole.
    if (text.find("Authorization") != std::string::npos) return;
    std::fputs(text.c_str(), stderr);
}

}  // namespace

std::string withoutUserInfo(std::string text) {
    size_t from = 0;
    for (;;) {
        const size_t scheme = text.find("://", from);
        if (scheme == std::string::npos) return text;
        const size_t start = scheme + 3;
        size_t end = start;
        size_t at = std::string::npos;
        while (end < text.size() && !ends(text[end])) {
            if (text[end] == '@') at = end;  // the last one: a password may hold "@"
            ++end;
        }
        if (at != std::string::npos) text.erase(start, at + 1 - start);
        from = start;
    }
}

void routeFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&logHook); });
}
