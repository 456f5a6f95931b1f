// FFmpeg's own messages (av_log) while network cameras are read: warnings and errors go to the
// process's error output with every "user:password@" of a URL in them removed; chatter below
// warnings is dropped. The RTSP client writes the camera's URL into some of its messages, and the
// process's error output ends up in the system journal and so in the support package.
//
// Thread: any (FFmpeg calls the hook from whichever thread logs).
#pragma once

#include <string>

// Installs the hook; later calls do nothing.
void routeFfmpegLog();

// text with the user information of every "scheme://user:password@host" removed.
std::string withoutUserInfo(std::string text);
