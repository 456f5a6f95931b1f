// Applying a camera's settings to its capture object, on the camera channel's thread. The GUI
// thread reads the settings (TCameraConfig), decides what needs the database or the other
// cameras (who owns a device, the advice for a busy USB camera), and hands it all over by value;
// applying reads no database and asks nobody. What the GUI thread must finish (a question to ask,
// values to write back) comes back in TApplyOutcome. The log lines are written here, in order.
#pragma once

#include <QString>
#include <functional>

#include "app/capture/uKvAsfCap.h"
#include "app/settings/uCameraConfig.h"

// What the GUI thread decided before applying.
struct TApplyRequest {
    TCameraConfig Camera;
    TRecordingConfig Recording;
    bool VideoOwnedElsewhere = false;  // another camera holds the video device: this one gets none
    bool AudioOwnedElsewhere = false;  // the same for the audio device
    // A network camera whose configuration fails ends the applying there (the camera stays
    // stopped), so that the user can be asked; set only while the settings tab is shown.
    bool StopAtIpCameraError = false;
    bool SkipIpCamera = false;  // the user chose to go on after that error: not configured again
    QString BusyAdvice;         // appended to the error of a local camera that another program holds
    // Progress of the applying (steps of 10), called on the channel's thread. May be empty.
    std::function<void(int step)> OnStep;
};

// What the GUI thread finishes after applying.
struct TApplyOutcome {
    bool IpCameraFailed = false;  // "Kamera IP: ..." was logged
    QString IpCameraError;
    bool StoppedAtIpCamera = false;  // StopAtIpCameraError took effect
    bool ClearVideoFormat = false;   // the stored format was rejected: VideoFormat is emptied
    bool ResetFPS = false;           // FPS goes back to 0
    bool ResetAnalogVideoStandard = false;
    bool RecordingApplied = false;  // the recording settings were applied (the panel takes its alarm)
    bool Started = false;           // the graph runs
};

// Channel's thread. Never raises: a failure is logged as an error of the camera and ends the
// applying.
TApplyOutcome applyCameraSettings(TKvAsfCap& cap, const TApplyRequest& request);
// The detector parameters, the preview volume, the lens controls and the PTZ switches. Raises what
// the detectors raise.
void applyFilterSettings(TKvAsfCap& cap, const TCameraConfig& config);
// The recording profile, folder and file limits.
void applyRecordingSettings(TKvAsfCap& cap, const TRecordingConfig& recording, const TCameraConfig& config);
// Hands the network camera filter its address and credentials; E_FAIL when the video source is no
// network camera, else the filter's answer with its error text.
HRESULT configureIPCamera(TKvAsfCap& cap, const TCameraConfig& config, QString& errorText);
