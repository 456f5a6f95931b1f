// The main window's side of the settings editors: making them with the camera slots, the ribbon's
// profile commands, the tab hooks, the alarm sound names and the device settings of the current
// camera.
#include <QDir>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include "app/capture/uKvDevices.h"
#include "app/capture/uKvExceptions.h"
#include "app/channel/uCameraChannel.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uRecordingOutput.h"
#include "app/slots/uCameraSlots.h"
#include "app/support/UInfoWindow.h"
#include "app/ui/uMainMessageBox.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/devices/AlarmSound.h"
#include "uAppPropsEditor.h"
#include "uCamPropsEditor.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"
#include "uPropertyFrame.h"

namespace {
const QString kNoPages = QStringLiteral("Sterownik urządzenia nie udostepnia dodatkowych właściwości.");
}

// The system sound event names, then the sounds of the desktop's sound theme.
void TfKavroCCTV::LoadAlarmSoundNames() {
    alarmSoundNames_ = {QStringLiteral("SystemAsterisk"), QStringLiteral("SystemExclamation"),
                        QStringLiteral("SystemHand"), QStringLiteral("SystemQuestion"), QStringLiteral("SystemDefault")};
    const QDir theme(QString::fromStdString(alarmSoundThemeDir()));
    for (const QFileInfo& f : theme.entryInfoList({"*.oga", "*.ogg", "*.wav"}, QDir::Files, QDir::Name))
        if (!alarmSoundNames_.contains(f.completeBaseName())) alarmSoundNames_.append(f.completeBaseName());
}

void TfKavroCCTV::CreateSettingsEditors() {
    auto* grid = static_cast<TPropertyGrid*>(vgCamProps_);
    camEditor_ = new TCamPropsEditor(grid, db_.get(), slots_.get(), this);
    TCamPropsEditor* e = camEditor_;
    e->captureIsOn = [this] { return CaptureIsOn(); };
    e->showVideoDeviceSettings = [this] { ShowVideoDeviceSettings(); };
    e->showAudioDeviceSettings = [this] { ShowAudioDeviceSettings(); };
    e->localAddresses = [this] { return localAddresses_; };
    e->streamUrlTemplate = [this] { return streamUrlTemplate_; };
    e->showInfoWindow = [this](const QString& caption, const QString& text) {
        ShowInfoWindow(caption, text, true, 123, true, this);
    };
    e->defaultRecordingFolder = defaultRecordingFolder();
    e->alarmSoundNames = alarmSoundNames_;
    e->buildRows();
    commitCameraEditor = [e] { e->CommitPending(); };
    cameraEditorShown = [e] { e->TabShown(); };
    cameraRowChanged = [this, e] {
        if (ribbon_->currentTabName() == QLatin1String("rtsCamSettings")) e->ShowCameraProfileCaption();
    };
    if (slots_) slots_->showVideoDeviceSettings = [this] { ShowVideoDeviceSettings(); };

    // The sensitivity sliders of the ribbon's "Detekcja" group (which mark the live levels) and
    // the editor's "Czułość" rows are one setting: each follows the other.
    struct LevelPair {
        const char* slider;
        const QString& field;
    };
    for (const LevelPair& pair : {LevelPair{"tbMotionLevel", camcol::MotionDetectionLevel},
                                  LevelPair{"tbVoiceLevel", camcol::VoiceDetectionLevel}}) {
        auto* slider = ribbon_->findChild<QSlider*>(QLatin1String(pair.slider));
        if (!slider) continue;
        const QString field = pair.field;
        connect(slider, &QSlider::valueChanged, e, [this, e, slider, field](int value) {
            TSettingsTable& cams = db_->CamProps();
            if (!cams.hasCurrent() || cams[field].toInt() == value) return;
            if (!e->setRowValue(field, value)) {
                const QSignalBlocker block(slider);
                slider->setValue(cams[field].toInt());  // the row may not be edited now
            }
        });
    }
    e->rowValuesChanged = [this] {
        TSettingsTable& cams = db_->CamProps();
        if (!cams.hasCurrent()) return;
        for (const auto& [name, field] : {std::pair{"tbMotionLevel", camcol::MotionDetectionLevel},
                                          std::pair{"tbVoiceLevel", camcol::VoiceDetectionLevel}})
            if (auto* slider = ribbon_->findChild<QSlider*>(QLatin1String(name))) {
                const QSignalBlocker block(slider);
                slider->setValue(cams[field].toInt());
            }
    };

    auto button = [this](const char* name) { return ribbon_->findChild<QToolButton*>(QLatin1String(name)); };
    if (QToolButton* b = button("bbProfReset")) connect(b, &QToolButton::clicked, e, &TCamPropsEditor::CamProfileResetClick);
    if (QToolButton* b = button("bbProfCopy")) connect(b, &QToolButton::clicked, e, &TCamPropsEditor::CamProfileCopyClick);
    if (QToolButton* b = button("bbProfPaste")) {
        connect(b, &QToolButton::clicked, e, &TCamPropsEditor::CamProfilePasteClick);
        b->setEnabled(false);  // until something was copied
        e->pasteEnabledChanged = [b](bool on) { b->setEnabled(on); };
    }

    auto* appGrid = findChild<TPropertyGrid*>(QStringLiteral("vgAppProps"));
    appEditor_ = new TAppPropsEditor(appGrid, db_.get(), this);
    appEditor_->autostartChange = &TfKavroCCTV::AutostartChange;
    appEditor_->hideOnStartChange = &TfKavroCCTV::HideOnStartChange;
    appEditor_->enableAeroChange = [this](bool on) { ApplyGlassFrame(on); };
    appEditor_->registerRestoreHotkey = [this] { return RegisterRestoreHotkey(); };
    appEditor_->shortcutText = &TfKavroCCTV::HideShortcutText;
    appEditor_->buildRows();
}

namespace {

// Opens the property frame of the current camera's source filter of `category` over owner. The
// filter is found on the camera's channel; a network camera or a "VFW" device is stopped while its
// pages are open and run again afterwards. -1: the filter names no page (a bridge source shows its
// own dialog instead); 0: cancelled; 1: OK.
int ShowSourceSettings(TCameraChannel& channel, const GUID& category, QWidget* owner) {
    const QString device = QString::fromStdString(channel.status().VideoDevice);
    const bool pause = category == CLSID_VideoInputDeviceCategory &&
                       (device.toUpper().contains(QLatin1String("VFW")) ||
                        device.contains(QLatin1String("Kavro Network Camera")));
    const ComPtr<IBaseFilter> filter = channel.query<ComPtr<IBaseFilter>>([&category, pause](TKvAsfCap& cap) {
        ComPtr<IBaseFilter> f;
        dsCheck(cap.FindTaggedFilter(category, f));
        if (pause) f->Stop();
        return f;
    });
    const int result = ShowPropertyFrame(filter.get(), owner);
    if (pause) channel.post([filter](TKvAsfCap&) { filter->Run(0); });
    if (result >= 0) return result;
    const OAHWND window = OAHWND(owner);
    return channel.query<bool>([&category, window](TKvAsfCap& cap) { return cap.ShowFilterSettings(category, window); })
               ? 1
               : -1;
}

}  // namespace

void TfKavroCCTV::ShowVideoDeviceSettings() {
    if (!slots_) return;
    TSettingsTable& cams = db_->CamProps();
    const int camNo = cams[camcol::Id].toInt();
    try {
        TCameraChannel& channel = slots_->CurrentChannel();
        if (ShowSourceSettings(channel, CLSID_VideoInputDeviceCategory, this) < 0) {
            MainMessageBox(kNoPages, mb::kOk | mb::kIconInformation);
            return;
        }
        if (!QString::fromStdString(channel.status().VideoDevice).contains(QLatin1String("Kavro Network Camera")))
            return;
        // The network camera's page holds its address and account: read them back. The bit-rate
        // argument is not written by the filter, so the column keeps its value.
        const QString remembered = cams[camcol::VideoFormat].toString().remove(QStringLiteral("(Domyślny)"));
        TShortString url, user, password;
        int32_t bitrate = cams[camcol::IPCamMaxBitrate].toInt();
        const bool read = channel.query<bool>([&](TKvAsfCap& cap) {
            ComPtr<IBaseFilter> f;
            ComPtr<IKavroCCTVNSF> camera;
            return SUCCEEDED(cap.FindTaggedFilter(CLSID_VideoInputDeviceCategory, f)) && f.as(camera) == S_OK &&
                   SUCCEEDED(camera->GetSettings(&url, &user, &password, &bitrate));
        });
        if (!read) return;
        db_->SetFieldValue(cams, camcol::IPCamURL, QString::fromUtf8(url.text, url.length));
        db_->SetFieldValue(cams, camcol::IPCamUser, QString::fromUtf8(user.text, user.length));
        db_->SetFieldValue(cams, camcol::IPCamPass, QString::fromUtf8(password.text, password.length));
        db_->SetFieldValue(cams, camcol::IPCamMaxBitrate, bitrate);
        const QString formats = splitCommaText(channel.query<std::string>([](TKvAsfCap& cap) {
                                    return cap.ListVideoFormats(PIN_CATEGORY_CAPTURE, true, std::string());
                                })).join(QLatin1Char(','));
        if (formats.compare(remembered, Qt::CaseInsensitive) != 0) {
            // A new picture size: the camera is rebuilt.
            channel.call([](TKvAsfCap& cap) {
                cap.SetState(0);
                cap.SetVideoDevice(std::string());
            });
            TimCamChanger.start();
        }
    } catch (const std::exception& ex) {
        LogEvent(camNo, kEvtError, QString::fromUtf8(ex.what()));
    }
}

void TfKavroCCTV::ShowAudioDeviceSettings() {
    if (!slots_) return;
    try {
        if (ShowSourceSettings(slots_->CurrentChannel(), CLSID_AudioInputDeviceCategory, this) < 0)
            MainMessageBox(kNoPages, mb::kOk | mb::kIconInformation);
    } catch (const std::exception& ex) {
        LogEvent(db_->CamProps()[camcol::Id].toInt(), kEvtError, QString::fromUtf8(ex.what()));
    }
}
