/*
 * Brings a capture object in line with a camera's settings: stop, choose devices, set format and
 * limits, start, then set the detectors and lens. applyCameraSettings wraps this sequence and
 * turns an exception into a log line. The outcome is filled in as the steps go, so the caller
 * learns what was reached or rejected even when a later step fails. The helper functions for the
 * network camera, the recording and the filters each cover one part and leave their errors to the
 * caller.
 */
#include "uCameraApply.h"

#include "app/capture/uKvExceptions.h"
#include "app/journal/uEventLog.h"
#include "platform/media/MediaTypes.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// A network camera is recognised by its device name alone, ignoring case.
bool isNetworkCamera(const std::string& device) {
    return qs(device).compare(QLatin1String(kKavroCCTVNSFName), Qt::CaseInsensitive) == 0;
}

// Applies from stopping the camera to starting it again; raises on the first failure.
void applySteps(TKvAsfCap& cap, const TApplyRequest& r, TApplyOutcome& out) {
    const TCameraConfig& c = r.Camera;
    const int camNo = cap.CameraNo;
    auto step = [&](int n) {
        if (r.OnStep) r.OnStep(n);
    };
    if (!(c.Enabled && c.VideoEnabled && c.VideoPreview)) cap.SetVideoPreview(false);
    // The graph is stopped before devices and formats are changed; it starts again further down.
    cap.SetState(0);
    step(2);
    if (!c.Enabled) {
        cap.SetVideoDevice("");
        cap.SetAudioDevice("");
    }
    if (!c.VideoEnabled) cap.SetVideoDevice("");
    if (!c.AudioEnabled) cap.SetAudioDevice("");
    // With nothing left to capture the camera stays stopped: Started and RecordingApplied remain
    // false, and step 6 is not reported.
    if (!c.Enabled || (!c.VideoEnabled && !c.AudioEnabled)) return;

    if (c.VideoEnabled && !r.VideoOwnedElsewhere) {
        // The device must be chosen first, because configureIPCamera looks for the source filter
        // in the graph.
        cap.SetVideoDevice(ss(c.VideoSource));
        if (isNetworkCamera(cap.VideoDevice()) && !r.SkipIpCamera) {
            QString error;
            if (FAILED(configureIPCamera(cap, c, error))) {
                LogEvent(camNo, 3000, QStringLiteral("Kamera IP: ") + error);
                out.IpCameraFailed = true;
                out.IpCameraError = error;
                // Without this switch a failed network camera is noted in the outcome and the
                // applying goes on to the start.
                if (r.StopAtIpCameraError) {
                    out.StoppedAtIpCamera = true;
                    return;
                }
            }
        }
        const BITMAPINFOHEADER info = cap.GetVideoInfo();
        // A 640 by 480 picture gives "640x480"; a stored format that contains this text is taken
        // as already in force and is not set again.
        const QString size = QStringLiteral("%1x%2").arg(info.biWidth).arg(info.biHeight);
        QString format = c.VideoFormat;
        if (!format.contains(size)) {
            // The "default" mark is display text and is removed before the format goes to the
            // capture object.
            format.remove(QStringLiteral("(Domyślny)"));
            try {
                cap.SetVideoFormat(PIN_CATEGORY_CAPTURE, ss(format), "");
            } catch (const EDirectShowException& e) {
                // An invalid media type asks the caller to empty the stored format. A format that
                // was not found is passed over and stays stored, and any other error ends the
                // applying.
                if (e.ErrorCode == VFW_E_INVALIDMEDIATYPE)
                    out.ClearVideoFormat = true;
                else if (e.ErrorCode != VFW_E_NOT_FOUND)
                    throw;
            } catch (const EKvASFInvalidParameter&) {
                out.ClearVideoFormat = true;
            }
        }
        // Zero means the rate is left alone. A refused rate is logged and flagged for reset, but
        // does not stop the camera from starting.
        if (c.FPS != 0) {
            try {
                cap.SetFrameRate(c.FPS);
            } catch (const std::exception& e) {
                out.ResetFPS = true;
                LogEvent(camNo, 3000, QStringLiteral("Nie można ustawić parametru FPS: ") + QString::fromUtf8(e.what()));
            }
        }
        if (c.AnalogVideoStandard != 0) {
            try {
                cap.SetVideoStandard(c.AnalogVideoStandard);
            } catch (const std::exception& e) {
                out.ResetAnalogVideoStandard = true;
                LogEvent(camNo, 3000, QStringLiteral("Nie można ustawić systemu TV: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    // Another camera holds the device, so this one lets go of it and can still run with audio.
    if (c.VideoEnabled && r.VideoOwnedElsewhere) cap.SetVideoDevice("");
    if (c.AudioEnabled) cap.SetAudioDevice(r.AudioOwnedElsewhere ? std::string() : ss(c.AudioSource));
    cap.SetVideoPreview(c.VideoPreview);
    cap.SetAudioPreview(c.AudioPreview);
    // Camera 3 streams on port 8083; port 0 stands for no streaming.
    cap.SetStreamPort(c.Streaming ? uint32_t(8080 + camNo) : 0);
    step(6);
    applyRecordingSettings(cap, r.Recording, c);
    // Set before the start, so it stays true when the start fails.
    out.RecordingApplied = true;

    try {
        // The diagnostic text is written to the trace on success and on both failure paths, so the
        // lines of a failed start are kept too.
        cap.SetState(2);
        LogTrace(camNo, qs(cap.GetDebugText(true)));
    } catch (const EDirectShowException& e) {
        // Taken before the error is examined, since both throws below leave this function.
        LogTrace(camNo, qs(cap.GetDebugText(true)));
        // A local camera that cannot be started because another program holds it.
        if (e.ErrorCode != HRESULT_DEVICE_BUSY || cap.VideoDevice().empty()) throw;
        throw EKvASFUSBCamFailed(e.what() + ss(r.BusyAdvice));
    } catch (...) {
        LogTrace(camNo, qs(cap.GetDebugText(true)));
        throw;
    }
    out.Started = true;
    // The TV standard is set a second time now that the graph runs. A failure here is just logged;
    // the stored value is not flagged for reset.
    if (c.AnalogVideoStandard != 0) {
        try {
            cap.SetVideoStandard(c.AnalogVideoStandard);
        } catch (const std::exception& e) {
            LogEvent(camNo, 3000,
                     QStringLiteral("Ponowienie ustawienia systemu TV nie powiodło się: ") + QString::fromUtf8(e.what()));
        }
    }
    LogEvent(camNo, 1000, QStringLiteral("Uruchomienie podglądu"));
    // Started is already true here, so an exception from the detectors ends the applying with the
    // camera left running.
    applyFilterSettings(cap, c);
}

}  // namespace

TApplyOutcome applyCameraSettings(TKvAsfCap& cap, const TApplyRequest& request) {
    TApplyOutcome out;
    try {
        // The outcome is passed by reference, so flags set before an exception survive it.
        applySteps(cap, request, out);
    } catch (const std::exception& e) {
        LogEvent(cap.CameraNo, 5000, QString::fromUtf8(e.what()));
    }
    return out;
}

HRESULT configureIPCamera(TKvAsfCap& cap, const TCameraConfig& config, QString& errorText) {
    ComPtr<IBaseFilter> source;
    // The source is found by its tag. The early E_FAIL returns leave errorText as the caller
    // passed it.
    if (FAILED(cap.FindTaggedFilter(CLSID_VideoInputDeviceCategory, source)) || !source) return E_FAIL;
    auto camera = source.as<IKavroCCTVNSF>();
    if (!camera) return E_FAIL;
    const TShortString url = makeShortString(ss(config.IPCamURL));
    const TShortString user = makeShortString(ss(config.IPCamUser));
    const TShortString pass = makeShortString(ss(config.IPCamPass));
    TShortString error{};
    const HRESULT hr = camera->SetSettings(&url, &user, &pass, config.IPCamMaxBitrate, &error);
    if (FAILED(hr)) errorText = qs(shortStringText(error));
    return hr;
}

void applyFilterSettings(TKvAsfCap& cap, const TCameraConfig& c) {
    const TFilterSettings f = filterSettingsOf(c);
    // Detector parameters are set just for a device that is held, so an audio-only camera skips
    // the video part.
    if (!cap.VideoDevice().empty()) {
        const TShortString font = makeShortString(ss(c.TimeCodeFontName));
        const TShortString caption = makeShortString(ss(c.Description));
        cap.GetVideoDetector()->SetParams(f.MotionThreshold, f.TextX, f.TextY, &font, c.TimeCodeFontSize,
                                          c.TimeCodeFontColor, c.TimeCodeBGColor, &caption);
    }
    if (!cap.AudioDevice().empty()) {
        cap.GetAudioDetector()->SetThreshold(f.SoundThreshold);
        cap.SetVolume(c.AudioPreviewLevel);
    }
    cap.SetRecordOnDetection(f.RecordOnDetection);
    try {
        cap.SetCameraProperty(4, c.ControlExposure, c.ControlExposureAuto);
        cap.SetCameraProperty(5, c.ControlIris, c.ControlIrisAuto);
        cap.SetCameraProperty(6, c.ControlFocus, c.ControlFocusAuto);
    } catch (const EDirectShowException&) {
        // A device without these controls: the remaining ones are skipped silently.
    }
    // Bit 0 switches camera PTZ and bit 1 the digital zoom fallback: a value of 2 gives the
    // fallback alone, 3 gives both.
    cap.SetCameraPTZ((c.ControlPTZ & 1) != 0);
    cap.SetDigitalZoomFallback((c.ControlPTZ & 2) != 0);
}

void applyRecordingSettings(TKvAsfCap& cap, const TRecordingConfig& recording, const TCameraConfig& config) {
    cap.SetProfileText(recording.ProfileText);
    cap.SetOutputFolder(ss(config.RecordingOutput));
    cap.SetTimeLimit(recording.TimeLimitSeconds);
    cap.SetSizeLimit(recording.SizeLimitBytes);
}
