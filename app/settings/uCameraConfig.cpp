/*
 * Turns settings rows into plain value structs and derives the detector settings from one of them.
 * readCameraConfig copies one camera row through RowReader, whose overloads choose the conversion
 * from the type of the target member. readRecordingConfig works on the open database and depends
 * on where its CamProps cursor stands. filterSettingsOf uses a finished struct alone and needs no
 * database.
 */
#include "uCameraConfig.h"

#include <algorithm>

#include "uCamPropsColumns.h"
#include "uDatabase.h"
#include "uSettingsTable.h"

namespace {

// A NULL column (or no current row) gives the member's in-class default, which is the column's
// declared default.
class RowReader {
public:
    explicit RowReader(const TSettingsTable& row) : row_(row) {}

    // out is written only when the column holds a value, so the caller must pass a member that
    // already has its default.
    void read(bool& out, const QString& column) const {
        if (const QVariant v = row_[column]; !v.isNull()) out = v.toBool();
    }
    void read(int& out, const QString& column) const {
        if (const QVariant v = row_[column]; !v.isNull()) out = v.toInt();
    }
    // Colours are stored as signed 32-bit integers; the bits are what counts.
    void read(uint32_t& out, const QString& column) const {
        // Read as 64 bits and then cut to the low 32, so a stored -1 and a stored 4294967295 both
        // give 0xFFFFFFFF.
        if (const QVariant v = row_[column]; !v.isNull()) out = uint32_t(v.toLongLong());
    }
    void read(double& out, const QString& column) const {
        if (const QVariant v = row_[column]; !v.isNull()) out = v.toDouble();
    }
    void read(QString& out, const QString& column) const {
        if (const QVariant v = row_[column]; !v.isNull()) out = v.toString();
    }

private:
    // Only a reference: the cursor must outlive the reader and stay on one row while the columns
    // are read, or the result would mix two cameras.
    const TSettingsTable& row_;
};

}  // namespace

TCameraConfig readCameraConfig(const TSettingsTable& camPropsRow) {
    TCameraConfig c;
    // The overload follows the member's type, so changing a type in TCameraConfig also changes how
    // its column is converted here.
    const RowReader r(camPropsRow);
    r.read(c.Id, camcol::Id);
    r.read(c.Enabled, camcol::Enabled);
    r.read(c.VideoEnabled, camcol::VideoEnabled);
    r.read(c.AudioEnabled, camcol::AudioEnabled);
    r.read(c.VideoPreview, camcol::VideoPreview);
    r.read(c.AudioPreview, camcol::AudioPreview);
    r.read(c.Streaming, camcol::Streaming);
    r.read(c.Storing, camcol::Storing);
    r.read(c.VideoSource, camcol::VideoSource);
    r.read(c.AudioSource, camcol::AudioSource);
    r.read(c.VideoFormat, camcol::VideoFormat);
    r.read(c.FPS, camcol::FPS);
    r.read(c.AnalogVideoStandard, camcol::AnalogVideoStandard);
    r.read(c.AspectRatio, camcol::AspectRatio);
    r.read(c.IPCamURL, camcol::IPCamURL);
    r.read(c.IPCamUser, camcol::IPCamUser);
    r.read(c.IPCamPass, camcol::IPCamPass);
    r.read(c.IPCamMaxBitrate, camcol::IPCamMaxBitrate);
    r.read(c.TimeCode, camcol::TimeCode);
    r.read(c.TimeCodePosX, camcol::TimeCodePosX);
    r.read(c.TimeCodePosY, camcol::TimeCodePosY);
    r.read(c.TimeCodeFontName, camcol::TimeCodeFontName);
    r.read(c.TimeCodeFontSize, camcol::TimeCodeFontSize);
    r.read(c.TimeCodeFontColor, camcol::TimeCodeFontColor);
    r.read(c.TimeCodeBGColor, camcol::TimeCodeBGColor);
    r.read(c.Description, camcol::Description);
    r.read(c.MotionDetection, camcol::MotionDetection);
    r.read(c.MotionDetectionLevel, camcol::MotionDetectionLevel);
    r.read(c.VoiceDetection, camcol::VoiceDetection);
    r.read(c.VoiceDetectionLevel, camcol::VoiceDetectionLevel);
    r.read(c.AudioPreviewLevel, camcol::AudioPreviewLevel);
    r.read(c.ControlExposure, camcol::ControlExposure);
    r.read(c.ControlExposureAuto, camcol::ControlExposureAuto);
    r.read(c.ControlIris, camcol::ControlIris);
    r.read(c.ControlIrisAuto, camcol::ControlIrisAuto);
    r.read(c.ControlFocus, camcol::ControlFocus);
    r.read(c.ControlFocusAuto, camcol::ControlFocusAuto);
    r.read(c.ControlPTZ, camcol::ControlPTZ);
    r.read(c.RecordingOutput, camcol::RecordingOutput);
    r.read(c.DetSignalVisual, camcol::DetSignalVisual);
    r.read(c.DetSignalVisualColor, camcol::DetSignalVisualColor);
    r.read(c.DetSignalAudio, camcol::DetSignalAudio);
    r.read(c.DetSignalAudioSound, camcol::DetSignalAudioSound);
    return c;
}

TRecordingConfig readRecordingConfig(TSettingsDatabase& db) {
    TRecordingConfig r;
    // The profile depends on the current CamProps row, so that cursor must stand on the wanted
    // camera before the call.
    r.ProfileText = db.ReadRecordingProfile().toStdString();
    const TSettingsTable& app = db.AppProps();
    // TimeLimit is in minutes, SizeLimit in MiB.
    if (app[appcol::TimeLimitEnabled].toBool()) r.TimeLimitSeconds = app[appcol::TimeLimit].toInt() * 60;
    // The product is formed in 64 bits: 4096 MiB gives 4294967296 bytes, more than 32 bits hold. A
    // limit that is switched off, or switched on with the value 0, leaves 0, which means no limit.
    if (app[appcol::SizeLimitEnabled].toBool())
        r.SizeLimitBytes = app[appcol::SizeLimit].toLongLong() * int64_t(1048576);
    return r;
}

TFilterSettings filterSettingsOf(const TCameraConfig& config) {
    TFilterSettings f;
    // 0, 0 means "no time stamp" to the detector, so an enabled one starts at 1, 1 at the least.
    if (config.TimeCode) {
        // Each coordinate is raised on its own: a stored position of 0, 40 becomes 1, 40.
        f.TextX = std::max(config.TimeCodePosX, 1);
        f.TextY = std::max(config.TimeCodePosY, 1);
    }
    // A level of 0 is passed on as 0 and still counts as switched on; only a disabled detector
    // keeps -1.
    if (config.MotionDetection) f.MotionThreshold = config.MotionDetectionLevel;
    if (config.VoiceDetection) f.SoundThreshold = config.VoiceDetectionLevel;
    f.RecordOnDetection = config.MotionDetection || config.VoiceDetection;
    return f;
}
