#include "uCameraSlots.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/capture/uKvDevices.h"
#include "app/capture/uKvExceptions.h"
#include "app/capture/uRendererPool.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDatabase.h"
#include "app/shell/uMainMessageBox.h"
#include "platform/media/devices/DevicePath.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "uGraphObjectHandles.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

constexpr int kProgressEnd = 2147483647;

// The capture object's log goes to the event log under its camera number.
void logFromObject(TKvAsfBase* sender, int level, const std::string& msg) {
    LogEvent(sender ? sender->CameraNo : 0, level, qs(msg));
}

// What the device listing thread leaves behind. Shared with the thread, which may outlive the wait.
struct DeviceListing {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;  // guarded by lock
    QStringList video;      // guarded by lock
    QStringList audio;      // guarded by lock
};

}  // namespace

TCameraSlots::TCameraSlots(TSettingsDatabase* db, QWidget* previewBox, QTimer& lazyLoad, QTimer& camChanger,
                           QTimer& filterChanger, QObject* parent)
    : QObject(parent),
      TimLazyLoad(lazyLoad),
      TimCamChanger(camChanger),
      TimFilterChanger(filterChanger),
      db_(db),
      previewBox_(previewBox) {
    TimLazyLoad.setInterval(200);
    TimLazyLoad.setSingleShot(true);
    TimCamChanger.setInterval(400);
    TimCamChanger.setSingleShot(true);
    TimFilterChanger.setInterval(100);
    TimFilterChanger.setSingleShot(true);
    connect(&TimCamChanger, &QTimer::timeout, this, [this] {
        TimCamChanger.stop();
        ApplyCameraSettings(false);
    });
    connect(&TimFilterChanger, &QTimer::timeout, this, [this] {
        TimFilterChanger.stop();
        ApplyFilterSettings(CurrentCapture());
    });
}

TCameraSlots::~TCameraSlots() { FreeDisplayPanels(); }

// --- creation ------------------------------------------------------------------------------------

void TCameraSlots::CreateCameraSlots(bool useExternalCodecs, bool disableVmr9, bool restartWrite) {
    restartWrite_ = restartWrite;
    auto listing = std::make_shared<DeviceListing>();
    std::thread([listing] {
        CoInitialize(nullptr);
        const QStringList video = splitCommaText(ListDevices(CLSID_VideoInputDeviceCategory));
        {
            std::lock_guard lock(listing->lock);
            listing->video = video;
        }
        const QStringList audio = splitCommaText(ListDevices(CLSID_AudioInputDeviceCategory));
        {
            std::lock_guard lock(listing->lock);
            listing->audio = audio;
            listing->finished = true;
        }
        listing->done.notify_all();
    }).detach();

    // The renderers are made in one go before the slots take theirs; the pool is emptied again
    // whatever happens.
    struct PoolGuard {
        ~PoolGuard() { CreateRendererPool(false, 0); }
    } poolGuard;
    CreateRendererPool(!disableVmr9, 18);

    TSettingsTable& cams = db_->CamProps();
    const int keep = cams.hasCurrent() ? cams.position() : 0;
    for (bool ok = cams.first(); ok; ok = cams.next()) {
        const int id = cams["Id"].toInt();
        if (id < 1 || id > kSlotCount || panel(id)) continue;
        auto* p = new TDisplayPanel(id, previewBox_);  // owned by the preview box
        try {
            p->Cap = makeKvAsf<TKvAsfCap>(id, !useExternalCodecs, !disableVmr9);
            p->Cap->OnLog = logFromObject;
            p->Cap->MaxClients = 50;
            p->Cap->SetAspectRatio(cams["AspectRatio"].toDouble());
            p->Cap->SetDisplayPanel(p);
        } catch (const std::exception& e) {
            LogEvent(id, 5000, QString::fromUtf8(e.what()));
        }
        if (attachPanelHandlers) attachPanelHandlers(p);
        db_->SetFieldValue(cams, QStringLiteral("FeASF"), qint64(registerGraphObject(p->Cap.get())));
        db_->SetFieldValue(cams, QStringLiteral("FeAsfPla"), qint64(registerGraphObject(p->Pla.get())));
    }
    cams.moveTo(keep);

    {
        std::unique_lock lock(listing->lock);
        listing->done.wait_for(lock, std::chrono::milliseconds(deviceListTimeoutMs), [&] { return listing->finished; });
        videoDevices_ = listing->video;
        audioDevices_ = listing->audio;
    }
    LogEvent(0, 1000,
             QStringLiteral("Dostępna liczba urządzeń (audio/wideo): %1/%2")
                 .arg(audioDevices_.size())
                 .arg(videoDevices_.size()));
    TimLazyLoad.start();
}

void TCameraSlots::FreeDisplayPanels() {
    TimLazyLoad.stop();
    TimCamChanger.stop();
    TimFilterChanger.stop();
    for (int i = 1; i <= kSlotCount; ++i) {
        TDisplayPanel* p = panel(i);
        if (!p) continue;
        for (TKvAsfBase* object : {static_cast<TKvAsfBase*>(p->Cap.get()), p->Pla.get(), p->Shot.get()}) {
            if (!object) continue;
            try {
                object->SetState(0);
            } catch (const std::exception& e) {
                LogEvent(i, 3000, QString::fromUtf8(e.what()));
            }
        }
        delete p;
    }
    // The handles of freed objects must not be found any more.
    if (db_ && db_->isOpen()) {
        TSettingsTable& cams = db_->CamProps();
        const int keep = cams.hasCurrent() ? cams.position() : 0;
        for (bool ok = cams.first(); ok; ok = cams.next()) {
            unregisterGraphObject(cams["FeASF"].toLongLong());
            unregisterGraphObject(cams["FeAsfPla"].toLongLong());
            if (cams["FeASF"].toLongLong() != 0) db_->SetFieldValue(cams, QStringLiteral("FeASF"), 0);
            if (cams["FeAsfPla"].toLongLong() != 0) db_->SetFieldValue(cams, QStringLiteral("FeAsfPla"), 0);
        }
        cams.moveTo(keep);
    }
}

void TCameraSlots::TimLazyLoadTimer() {
    TimLazyLoad.stop();
    TSettingsTable& cams = db_->CamProps();
    for (bool ok = cams.first(); ok; ok = cams.next()) {
        LogEvent(cams["Id"].toInt(), 1000, QStringLiteral("Ładowanie ustawień"));
        ApplyCameraSettings(true);
    }
    cams.first();
    emit loaded();
    if (db_->AppProps()["Autocap"].toBool() || restartWrite_) {
        if (switchCaptureOn) switchCaptureOn();
    }
}

static QStringList namesOf(const QStringList& lines) {
    QStringList names;
    for (const QString& line : lines) names.append(line.section('=', 0, 0));
    return names;
}
QStringList TCameraSlots::videoDeviceNames() const { return namesOf(videoDevices_); }
QStringList TCameraSlots::audioDeviceNames() const { return namesOf(audioDevices_); }

// --- reaching the slots ----------------------------------------------------------------------------

TKvAsfCap* TCameraSlots::CurrentCapture() {
    TKvAsfCap* cap = captureByHandle(db_->CamProps()["FeASF"].toLongLong());
    if (!cap) throw EKavroCCTV("Brak kamery");
    return cap;
}

TDisplayPanel* TCameraSlots::panel(int number) const {
    if (number < 1 || number > kSlotCount || !previewBox_) return nullptr;
    return previewBox_->findChild<TDisplayPanel*>(QStringLiteral("ppn%1").arg(number), Qt::FindDirectChildrenOnly);
}

bool TCameraSlots::FirstPanel(TPanelCursor& cursor) const {
    cursor.No = 0;
    return NextPanel(cursor);
}

bool TCameraSlots::NextPanel(TPanelCursor& cursor) const {
    ++cursor.No;
    cursor.Panel = panel(cursor.No);
    return cursor.Panel != nullptr;
}

TDisplayPanel* TCameraSlots::panelOf(const TKvAsfBase* object) const {
    if (!object) return nullptr;
    TPanelCursor c;
    for (bool ok = FirstPanel(c); ok; ok = NextPanel(c))
        if (c.Panel->Cap.get() == object || c.Panel->Pla.get() == object || c.Panel->Shot.get() == object)
            return c.Panel;
    return nullptr;
}

// The owner must also hold the device now: at the start-up load every enabled camera names its
// device, and the camera applied first keeps it.
static int holdingOwner(QSqlQuery& q, const TCameraSlots& all, bool video, const QString& deviceName) {
    QList<int> ids;
    while (q.next()) ids.append(q.value(0).toInt());
    for (int id : ids) {
        const TDisplayPanel* p = all.panel(id);
        if (!p || !p->Cap) continue;
        const std::string& held = video ? p->Cap->VideoDevice : p->Cap->AudioDevice;
        if (QString::fromStdString(held).compare(deviceName, Qt::CaseInsensitive) == 0) return id;
    }
    return -1;
}

int TCameraSlots::FindVideoSourceOwner(const QString& deviceName, int camNo) {
    if (deviceName.isEmpty() || deviceName.compare(QLatin1String(kKavroCCTVNSFName), Qt::CaseInsensitive) == 0)
        return -1;
    QSqlQuery& q = db_->OpenQuery(
        QStringLiteral("select ID from CamProps where VideoSource = ? and ID <> ? and Enabled = 1 and "
                       "VideoEnabled = 1"),
        {deviceName, camNo});
    return holdingOwner(q, *this, true, deviceName);
}

int TCameraSlots::FindAudioSourceOwner(const QString& deviceName, int camNo) {
    if (deviceName.isEmpty()) return -1;
    QSqlQuery& q = db_->OpenQuery(
        QStringLiteral("select ID from CamProps where AudioSource = ? and ID <> ? and Enabled = 1 and "
                       "AudioEnabled = 1"),
        {deviceName, camNo});
    return holdingOwner(q, *this, false, deviceName);
}

bool TCameraSlots::IsUsbVideoDevice(const QString& deviceName) const {
    for (const QString& line : videoDevices_) {
        const int eq = int(line.indexOf('='));
        if (eq < 0 || line.left(eq) != deviceName) continue;
        return isUsbDevicePath(ss(line.mid(eq + 1)));
    }
    return false;
}

int TCameraSlots::CountUsbVideoCameras() {
    QStringList sources;
    QSqlQuery& q = db_->OpenQuery(
        QStringLiteral("select VideoSource from CamProps where Enabled = 1 and VideoEnabled = 1"));
    while (q.next()) sources.append(q.value(0).toString());
    int count = 0;
    for (const QString& s : sources)
        if (IsUsbVideoDevice(s)) ++count;
    return count;
}

int TCameraSlots::CountEnabledCameras() {
    QSqlQuery& q = db_->OpenQuery(QStringLiteral("SELECT count(*) from CamProps Where ENABLED = 1"));
    return q.next() ? q.value(0).toInt() : 0;
}

// --- applying settings -------------------------------------------------------------------------------

HRESULT TCameraSlots::ConfigureIPCamera(QString& errorText) {
    TKvAsfCap* cap = CurrentCapture();
    ComPtr<IBaseFilter> source;
    if (FAILED(cap->FindTaggedFilter(CLSID_VideoInputDeviceCategory, source)) || !source) return E_FAIL;
    auto camera = source.as<IKavroCCTVNSF>();
    if (!camera) return E_FAIL;
    const TSettingsTable& row = db_->CamProps();
    const TShortString url = makeShortString(ss(row["IPCamURL"].toString()));
    const TShortString user = makeShortString(ss(row["IPCamUser"].toString()));
    const TShortString pass = makeShortString(ss(row["IPCamPass"].toString()));
    TShortString error{};
    const HRESULT hr = camera->SetSettings(&url, &user, &pass, row["IPCamMaxBitrate"].toInt(), &error);
    if (FAILED(hr)) errorText = qs(shortStringText(error));
    return hr;
}

void TCameraSlots::ApplyCameraSettings(bool quiet) {
    // Runs at the main thread's normal priority: an unprivileged process cannot raise it.
    TSettingsTable& row = db_->CamProps();
    auto progress = [this](double max, double pos) {
        if (progressUpdate) progressUpdate(max, pos);
    };
    struct ProgressBracket {
        std::function<void(double, double)> step;
        ~ProgressBracket() {
            try {
                step(10, kProgressEnd);
            } catch (...) {
            }
        }
    };
    progress(10, -1);
    const ProgressBracket bracket{progress};
    const bool tabShown = cameraSettingsTabShown && cameraSettingsTabShown();
    TKvAsfCap* cap = nullptr;
    try {
        cap = CurrentCapture();
        const int camNo = cap->CameraNo;
        const bool enabled = row["Enabled"].toBool();
        const bool videoEnabled = row["VideoEnabled"].toBool();
        const bool audioEnabled = row["AudioEnabled"].toBool();
        if (!(enabled && videoEnabled && row["VideoPreview"].toBool())) cap->SetVideoPreview(false);
        cap->SetState(0);
        progress(10, 2);
        if (!enabled) {
            cap->SetVideoDevice("");
            cap->SetAudioDevice("");
        }
        if (!videoEnabled) cap->SetVideoDevice("");
        if (!audioEnabled) cap->SetAudioDevice("");
        if (!enabled || (!videoEnabled && !audioEnabled)) return;

        int owner = -1;
        if (videoEnabled) owner = FindVideoSourceOwner(row["VideoSource"].toString(), camNo);
        if (videoEnabled && owner < 0) {
            cap->SetVideoDevice(ss(row["VideoSource"].toString()));
            if (qs(cap->VideoDevice).compare(QLatin1String(kKavroCCTVNSFName), Qt::CaseInsensitive) == 0) {
                QString error;
                if (FAILED(ConfigureIPCamera(error))) {
                    LogEvent(camNo, 3000, QStringLiteral("Kamera IP: ") + error);
                    if (tabShown) {
                        const QString question =
                            row["IPCamURL"].toString().isEmpty()
                                ? QStringLiteral("Kamera IP nie jest skonfigurowana.\r\nKliknij OK, aby teraz "
                                                 "skonfigurować kamerę.")
                                : QStringLiteral("Kamera IP zwróciła błąd:\r\n\r\n%1\r\n\r\nSprawdź ustawienia")
                                      .arg(error);
                        if (MainMessageBox(question, mb::kOkCancel | mb::kIconWarning) == mb::kIdOk) {
                            if (showVideoDeviceSettings) showVideoDeviceSettings();
                            return;
                        }
                    }
                }
            }
            const BITMAPINFOHEADER info = cap->GetVideoInfo();
            const QString size = QStringLiteral("%1x%2").arg(info.biWidth).arg(info.biHeight);
            QString format = row["VideoFormat"].toString();
            if (!format.contains(size)) {
                format.remove(QStringLiteral("(Domyślny)"));
                try {
                    cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, ss(format), "");
                } catch (const EDirectShowException& e) {
                    if (e.ErrorCode == VFW_E_INVALIDMEDIATYPE)
                        db_->SetFieldValue(row, QStringLiteral("VideoFormat"), QString());
                    else if (e.ErrorCode != VFW_E_NOT_FOUND)
                        throw;
                } catch (const EKvASFInvalidParameter&) {
                    db_->SetFieldValue(row, QStringLiteral("VideoFormat"), QString());
                }
            }
            if (row["FPS"].toDouble() != 0) {
                try {
                    cap->SetFrameRate(row["FPS"].toDouble());
                } catch (const std::exception& e) {
                    db_->SetFieldValue(row, QStringLiteral("FPS"), 0);
                    LogEvent(camNo, 3000, QStringLiteral("Nie można ustawić parametru FPS: ") + QString::fromUtf8(e.what()));
                }
            }
            if (row["AnalogVideoStandard"].toInt() != 0) {
                try {
                    cap->SetVideoStandard(row["AnalogVideoStandard"].toInt());
                } catch (const std::exception& e) {
                    db_->SetFieldValue(row, QStringLiteral("AnalogVideoStandard"), 0);
                    LogEvent(camNo, 3000, QStringLiteral("Nie można ustawić systemu TV: ") + QString::fromUtf8(e.what()));
                }
            }
        }
        if (videoEnabled && owner >= 0) {
            if (tabShown)
                MainMessageBox(
                    QStringLiteral("Wybrane urządzenie wideo jest już wykorzystywane w profilu Kamera %1.").arg(owner),
                    mb::kOk | mb::kIconWarning);
            db_->SetFieldValue(row, QStringLiteral("VideoSource"), QString());
            cap->SetVideoDevice("");
        }
        if (audioEnabled) {
            const int ownerA = FindAudioSourceOwner(row["AudioSource"].toString(), camNo);
            if (ownerA < 0) {
                cap->SetAudioDevice(ss(row["AudioSource"].toString()));
            } else {
                if (tabShown)
                    MainMessageBox(
                        QStringLiteral("Wybrane urządzenie audio jest już wykorzystywane w profilu Kamera %1.").arg(ownerA),
                        mb::kOk | mb::kIconWarning);
                db_->SetFieldValue(row, QStringLiteral("AudioSource"), QString());
                cap->SetAudioDevice("");
            }
        }
        cap->SetVideoPreview(row["VideoPreview"].toBool());
        cap->SetAudioPreview(row["AudioPreview"].toBool());
        cap->StreamPort = row["Streaming"].toBool() ? uint32_t(8080 + camNo) : 0;
        progress(10, 6);
        ApplyRecordingSettings(quiet);

        try {
            cap->SetState(2);
            LogTrace(camNo, qs(cap->GetDebugText(true)));
        } catch (const EDirectShowException& e) {
            LogTrace(camNo, qs(cap->GetDebugText(true)));
            // A local camera that cannot be started because another program holds it.
            if (e.ErrorCode != HRESULT_DEVICE_BUSY || cap->VideoDevice.empty()) throw;
            const bool usb = IsUsbVideoDevice(qs(cap->VideoDevice));
            const QString advice =
                usb && CountUsbVideoCameras() > 1
                    ? QStringLiteral(" Zamknij inne programy korzystające z kamery i/lub spróbuj podłączyć kamerę "
                                     "do innego kontrolera USB.")
                    : QStringLiteral(" Zamknij inne programy korzystające z kamer.");
            throw EKvASFUSBCamFailed(e.what() + ss(advice));
        } catch (...) {
            LogTrace(camNo, qs(cap->GetDebugText(true)));
            throw;
        }
        if (row["AnalogVideoStandard"].toInt() != 0) {
            try {
                cap->SetVideoStandard(row["AnalogVideoStandard"].toInt());
            } catch (const std::exception& e) {
                LogEvent(camNo, 3000,
                         QStringLiteral("Ponowienie ustawienia systemu TV nie powiodło się: ") +
                             QString::fromUtf8(e.what()));
            }
        }
        LogEvent(camNo, 1000, QStringLiteral("Uruchomienie podglądu"));
        ApplyFilterSettings(cap);
    } catch (const std::exception& e) {
        LogEvent(cap ? cap->CameraNo : 0, 5000, QString::fromUtf8(e.what()));
    }
}

TFilterSettings filterSettingsOf(const TSettingsTable& row) {
    TFilterSettings f;
    if (row["TimeCode"].toBool()) {
        f.TextX = std::max(row["TimeCodePosX"].toInt(), 1);
        f.TextY = std::max(row["TimeCodePosY"].toInt(), 1);
    }
    if (row["MotionDetection"].toBool()) f.MotionThreshold = row["MotionDetectionLevel"].toInt();
    if (row["VoiceDetection"].toBool()) f.SoundThreshold = row["VoiceDetectionLevel"].toInt();
    f.RecordOnDetection = row["MotionDetection"].toBool() || row["VoiceDetection"].toBool();
    return f;
}

void TCameraSlots::ApplyFilterSettings(TKvAsfCap* cap) {
    if (!cap) return;
    const TSettingsTable& row = db_->CamProps();
    const TFilterSettings f = filterSettingsOf(row);
    if (!cap->VideoDevice.empty()) {
        const TShortString font = makeShortString(ss(row["TimeCodeFontName"].toString()));
        const TShortString caption = makeShortString(ss(row["Description"].toString()));
        cap->GetVideoDetector()->SetParams(f.MotionThreshold, f.TextX, f.TextY, &font,
                                           row["TimeCodeFontSize"].toInt(),
                                           uint32_t(row["TimeCodeFontColor"].toLongLong()),
                                           uint32_t(row["TimeCodeBGColor"].toLongLong()), &caption);
    }
    if (!cap->AudioDevice.empty()) {
        cap->GetAudioDetector()->SetThreshold(f.SoundThreshold);
        cap->SetVolume(row["AudioPreviewLevel"].toInt());
    }
    cap->RecordOnDetection = f.RecordOnDetection;
    cap->SetAspectRatio(row["AspectRatio"].toDouble());
    try {
        cap->SetCameraProperty(4, row["ControlExposure"].toInt(), row["ControlExposureAuto"].toBool());
        cap->SetCameraProperty(5, row["ControlIris"].toInt(), row["ControlIrisAuto"].toBool());
        cap->SetCameraProperty(6, row["ControlFocus"].toInt(), row["ControlFocusAuto"].toBool());
    } catch (const EDirectShowException&) {
        // A device without these controls: the remaining ones are skipped silently.
    }
    const int ptz = row["ControlPTZ"].toInt();
    cap->CameraPTZ = (ptz & 1) != 0;
    cap->DigitalZoomFallback = (ptz & 2) != 0;
}

void TCameraSlots::ApplyRecordingSettings(bool quiet) {
    TKvAsfCap* cap = CurrentCapture();
    const TSettingsTable& row = db_->CamProps();
    const TSettingsTable& app = db_->AppProps();
    cap->ProfileText = ss(db_->ReadRecordingProfile());
    cap->OutputFolder = ss(row["RecordingOutput"].toString());
    cap->TimeLimit = app["TimeLimitEnabled"].toBool() ? app["TimeLimit"].toInt() * 60 : 0;
    cap->SizeLimit = app["SizeLimitEnabled"].toBool() ? app["SizeLimit"].toLongLong() * int64_t(1048576) : 0;
    TDisplayPanel* p = panel(cap->CameraNo);
    if (!p) return;
    const COLORREF colour = row["DetSignalVisual"].toBool() ? COLORREF(row["DetSignalVisualColor"].toLongLong()) : 0;
    p->VisualColor = colour;
    p->FrameColor = colour;
    if (!quiet) p->drawPanelFrame(colour);
    if (row["DetSignalAudio"].toBool()) {
        p->SoundName = row["DetSignalAudioSound"].toString();
        if (!quiet && playAlarmSound) playAlarmSound(p->SoundName);
    } else {
        p->SoundName.clear();
    }
}

void TCameraSlots::RowTagChanged(int tag) {
    switch (tag) {
    case 0:
        TimCamChanger.start();  // restarting re-arms: several changes within 400 ms apply once
        break;
    case 1:
        TimFilterChanger.start();
        break;
    case 2:
        ApplyRecordingSettings(false);
        break;
    default:
        break;  // 3 belongs to the camera editor; negative rows cannot change
    }
}

// --- one worker per panel ------------------------------------------------------------------------------

void TCameraSlots::RunOnAllPanels(int operation, const QVariantList& args) {
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    // Every worker is joined before the shared counter goes, even when the wait is cancelled.
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (std::thread& t : threads)
                if (t.joinable()) t.join();
        }
    } joiner{workers};
    int count = 0;
    TPanelCursor c;
    for (bool ok = FirstPanel(c); ok; ok = NextPanel(c)) {
        ++count;
        TDisplayPanel* p = c.Panel;
        const int camNo = c.No;
        try {
            workers.emplace_back([this, p, camNo, operation, args, &done] {
                try {
                    if (panelOperation) panelOperation(p, operation, args);
                } catch (const std::exception& e) {
                    LogEvent(camNo, 5000, QString::fromUtf8(e.what()));
                } catch (...) {
                    LogEvent(camNo, 5000, QStringLiteral("Nieznany błąd"));
                }
                done.fetch_add(1);
            });
        } catch (const std::exception& e) {
            done.fetch_add(1);
            LogEvent(camNo, 5000, QString::fromUtf8(e.what()));
        }
    }
    auto progress = [this](double max, double pos) {
        if (progressUpdate) {
            progressUpdate(max, pos);
        } else if (pos > -1 && pos < kProgressEnd) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    progress(1, -1);
    try {
        while (done.load() < count) progress(count, done.load());
    } catch (...) {
        progress(1, kProgressEnd);
        throw;
    }
    progress(1, kProgressEnd);
}
