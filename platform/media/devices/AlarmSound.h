// The alarm sound of the station: plays one sound file, or one of the desktop's sound-theme
// sounds named by a system sound event, asynchronously on an ALSA output.
//
// A name is tried in this order: an existing file (WAV, OGG or anything FFmpeg decodes), a
// system sound event name ("SystemAsterisk", "SystemHand", ...) or a sound-theme name
// ("dialog-warning", "bell", ...) looked up in the freedesktop sound theme; when none of them can
// be opened, the theme's default sound "bell" plays instead. Only when not even that exists does
// the call fail.
//
// The sound theme folder is /usr/share/sounds/freedesktop/stereo, or the folder named by the
// environment variable KAVRO_SOUND_THEME_DIR. The output is the ALSA PCM "default", or the one
// named by KAVRO_AUDIO_OUTPUT; a "default" that does not exist (a machine without sound output)
// is replaced by "null", as the audio renderer does.
//
// File, decoder and output are opened by the caller's thread (so that the result tells whether
// anything will sound); one player thread, owned by this unit, then decodes and writes. A new
// sound cuts the one still playing. Output is paced to real time even on outputs that would
// take samples faster (the "null" PCM), so a sound always lasts its own duration.
//
// Thread: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/HResult.h"

// Starts playing `name` and returns at once. S_OK when a sound (the named one or the default)
// is now playing; otherwise the failure (HRESULT_FILE_NOT_FOUND when neither the named sound nor
// the default exists), with a readable text in *errorText when given.
HRESULT playAlarmSound(const std::string& name, std::string* errorText = nullptr);

// The sound-theme name a system sound event stands for ("SystemAsterisk" -> "dialog-information",
// "SystemExclamation" -> "dialog-warning", "SystemHand" -> "dialog-error", "SystemQuestion" ->
// "dialog-question", other event names -> "bell"); a name that is no event name is returned as it
// is (it may be a theme name itself). Event names compare ignoring case.
std::string alarmSoundThemeName(const std::string& name);

// The file that playAlarmSound(name) would try first: the name itself when it is an existing
// file, else the sound-theme file of alarmSoundThemeName(name) when it exists; empty otherwise.
std::string alarmSoundFile(const std::string& name);

// The folder of the sound theme in use (see above).
std::string alarmSoundThemeDir();

// Cuts the sound that is playing, if any, and returns when the player is idle.
void stopAlarmSound();

// What the player has done since the process started (for diagnostics and tests).
struct AlarmSoundStatus {
    bool playing = false;     // a sound is being written to the output now
    uint64_t started = 0;     // sounds started
    uint64_t finished = 0;    // sounds that played to their end (cut ones are not counted)
    uint64_t lastFrames = 0;  // frames written of the current or last sound
    uint64_t lastTotal = 0;   // frames the current or last sound has, as far as known (0 = unknown)
    std::string lastFile;     // file of the current or last sound
    std::string lastOutput;   // ALSA PCM it plays on
};
AlarmSoundStatus alarmSoundStatus();

// Waits until no sound plays, at most `timeoutMs`; true when idle.
bool waitAlarmSoundIdle(int timeoutMs);
