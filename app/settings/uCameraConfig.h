// Camera settings as plain values: read once from the settings database on the thread that owns
// the connection, then handed by value to a camera's owner thread, which never touches a cursor.
//
// Every member starts at its column's declared default, and a NULL column reads as that default,
// so a default-constructed TCameraConfig equals a row that holds nothing but defaults. Columns
// without a declared default start NULL, which reads as false, 0 or "".
// Colours are COLORREF (0x00BBGGRR).
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class TSettingsDatabase;
class TSettingsTable;

// One camera's settings (a CamProps row) as the capture side uses them.
struct TCameraConfig {
    int Id = 0;
    bool Enabled = false;
    bool VideoEnabled = false;
    bool AudioEnabled = false;
    bool VideoPreview = true;
    bool AudioPreview = false;
    bool Streaming = false;  // live network stream on port 8080 + Id
    bool Storing = true;
    QString VideoSource;  // device name; empty = none
    QString AudioSource;
    QString VideoFormat;          // empty = the device's own
    double FPS = 0;               // frames per second; 0 = the device's own
    int AnalogVideoStandard = 0;  // 0 = leave the device's standard
    double AspectRatio = 0;
    QString IPCamURL;
    QString IPCamUser;
    QString IPCamPass;
    int IPCamMaxBitrate = 0;
    bool TimeCode = false;
    int TimeCodePosX = 0;  // pixels from the left edge
    int TimeCodePosY = 0;  // pixels from the top edge
    QString TimeCodeFontName;
    int TimeCodeFontSize = 0;  // font cell height in pixels
    uint32_t TimeCodeFontColor = 0;
    uint32_t TimeCodeBGColor = 0;
    QString Description;  // caption drawn after the time stamp
    bool MotionDetection = false;
    int MotionDetectionLevel = 0;
    bool VoiceDetection = false;
    int VoiceDetectionLevel = 0;
    int AudioPreviewLevel = -7000;  // hundredths of a decibel; 0 = full volume
    int ControlExposure = 0;
    bool ControlExposureAuto = true;
    int ControlIris = 0;
    bool ControlIrisAuto = true;
    int ControlFocus = 0;
    bool ControlFocusAuto = true;
    int ControlPTZ = 3;       // bit 0: the camera's own pan/tilt/zoom; bit 1: digital zoom when it has none
    QString RecordingOutput;  // folder of the recordings
    bool DetSignalVisual = true;
    uint32_t DetSignalVisualColor = 65535;
    bool DetSignalAudio = false;
    QString DetSignalAudioSound = QStringLiteral("SystemAsterisk");  // alarm sound name or file

    bool operator==(const TCameraConfig&) const = default;
};

// The cursor's current row; without a current row every member keeps its default.
TCameraConfig readCameraConfig(const TSettingsTable& camPropsRow);

// The station-wide recording settings every capture object takes (AppProps + the recording profile).
struct TRecordingConfig {
    std::string ProfileText;       // XML of the selected recording profile (UTF-8); empty = none
    int32_t TimeLimitSeconds = 0;  // per file; 0 = no limit (AppProps keeps minutes)
    int64_t SizeLimitBytes = 0;    // per file; 0 = no limit (AppProps keeps MiB)

    bool operator==(const TRecordingConfig&) const = default;
};

// The profile is the one the current CamProps row's RecordingQuality selects (empty when none
// does); the limits come from the current AppProps row. Main thread: uses db's cursors.
TRecordingConfig readRecordingConfig(TSettingsDatabase& db);

// What the detectors get for one camera.
struct TFilterSettings {
    int MotionThreshold = -1;  // -1 = motion detection off
    int TextX = 0, TextY = 0;  // time stamp position; 0, 0 = no time stamp
    int SoundThreshold = -1;   // -1 = sound detection off
    bool RecordOnDetection = false;
};
TFilterSettings filterSettingsOf(const TCameraConfig& config);
