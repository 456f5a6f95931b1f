/*
 * Creates the display panels of the camera slots and carries settings from the database to the
 * camera channels. CreateCameraSlots builds the panels and starts the lazy-load timer;
 * TimLazyLoadTimer then applies every camera row, and later edits arrive through RowTagChanged.
 * The current CamProps row decides which camera an apply method works on, so code that moves this
 * shared cursor must put it back. Work on a capture object is posted to its channel, and its
 * results are written to the database and the panels by the caller. FreeDisplayPanels stops the
 * timers before it takes the slots apart.
 */
#include "uCameraSlots.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/capture/uKvBridge.h"
#include "app/capture/uKvDevices.h"
#include "app/capture/uRendererPool.h"
#include "app/channel/uCameraApply.h"
#include "app/channel/uCompletion.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uDatabase.h"
#include "app/ui/uMainMessageBox.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/devices/DevicePath.h"

namespace {

std::string ss(const QString& s) { return s.toStdString(); }

// Position that ends a progress display; -1 begins one.
constexpr int kProgressEnd = 2147483647;

// What the device listing thread leaves behind. Shared with the thread, which may outlive the wait.
struct DeviceListing {
    std::mutex lock;
    std::condition_variable done;
    // Set together with the audio list, so the video list can be filled in while this is still
    // false.
    bool finished = false;  // guarded by lock
    QStringList video;      // guarded by lock
    QStringList audio;      // guarded by lock
};

}  // namespace

// The timers are held by reference and must outlive this object. Two of them are connected here;
// TimLazyLoad is only configured, and its work is done in TimLazyLoadTimer.
TCameraSlots::TCameraSlots(TSettingsDatabase* db, TCameraChannels& channels, QWidget* previewBox, QTimer& lazyLoad,
                           QTimer& camChanger, QTimer& filterChanger, QObject* parent)
    : QObject(parent),
      TimLazyLoad(lazyLoad),
      TimCamChanger(camChanger),
      TimFilterChanger(filterChanger),
      db_(db),
      channels_(channels),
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
        ApplyFilterSettings();
    });
}

// The preview box must still exist at this point: it owns the panels, and panels_ would otherwise
// point to deleted widgets.
TCameraSlots::~TCameraSlots() { FreeDisplayPanels(); }

// --- creation ------------------------------------------------------------------------------------

void TCameraSlots::CreateCameraSlots(bool useExternalCodecs, bool disableVmr9, bool restartWrite) {
    // Kept for TimLazyLoadTimer, which decides about switching the capture on after the settings
    // are loaded.
    restartWrite_ = restartWrite;
    // Multi-input cards found by the listing are shared among the cameras channel by channel.
    installBridgeHost(!useExternalCodecs);
    auto listing = std::make_shared<DeviceListing>();
    // The thread holds its own reference to the listing, so it can finish normally after the wait
    // below has timed out. It runs while the panels are being built.
    std::thread([listing] {
        // COM is initialised per thread, and listing the devices uses it.
        CoInitialize(nullptr);
        const QStringList video = splitCommaText(ListDevices(CLSID_VideoInputDeviceCategory));
        {
            // Only the hand-over is locked, not the slow listing. Publishing video before audio
            // means that a timeout during the audio listing still leaves the video devices.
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
    // The loop below moves the shared cursor; the position is restored after it.
    const int keep = cams.hasCurrent() ? cams.position() : 0;
    for (bool ok = cams.first(); ok; ok = cams.next()) {
        const int id = cams[camcol::Id].toInt();
        TCameraChannel* channel = channels_.channel(id);
        // A row without a channel is passed over, and an existing panel is never made twice, so a
        // repeated call adds only what is lacking.
        if (!channel || panel(id)) continue;
        auto* p = new TDisplayPanel(id, previewBox_);  // owned by the preview box
        // Slot 1 sits at index 0. The id has to be within 1..kSlotCount here; panel() cannot vouch
        // for that, as it also returns null for ids outside the range.
        panels_[size_t(id - 1)] = p;
        // A camera that fails to start keeps its panel without a live picture, and the remaining
        // cameras are still created.
        try {
            channel->Create(!useExternalCodecs, !disableVmr9);
            p->LiveVideo = channel->renderer();
            // Set before showVideo, so the window is placed with the right ratio the first time.
            p->setAspectRatio(cams[camcol::AspectRatio].toDouble());
            p->showVideo(p->LiveVideo.get());
        } catch (const std::exception& e) {
            LogEvent(id, 5000, QString::fromUtf8(e.what()));
        }
        if (attachPanelHandlers) attachPanelHandlers(p);
    }
    cams.moveTo(keep);

    {
        std::unique_lock lock(listing->lock);
        // The predicate makes this return at once if the thread has already finished. After a
        // timeout the lists are taken as they stand, possibly empty.
        listing->done.wait_for(lock, std::chrono::milliseconds(deviceListTimeoutMs), [&] { return listing->finished; });
        videoDevices_ = listing->video;
        audioDevices_ = listing->audio;
    }
    LogEvent(0, 1000,
             QStringLiteral("Dostępna liczba urządzeń (audio/wideo): %1/%2")
                 .arg(audioDevices_.size())
                 .arg(videoDevices_.size()));
    // The timer can fire only once control is back in the event loop, so the settings are applied
    // after this method has returned.
    TimLazyLoad.start();
}

void TCameraSlots::FreeDisplayPanels() {
    // The timers go first, so that no pending apply starts on a slot that is being freed.
    TimLazyLoad.stop();
    TimCamChanger.stop();
    TimFilterChanger.stop();
    for (int i = 1; i <= kSlotCount; ++i) {
        TDisplayPanel* p = panel(i);
        if (!p) continue;
        // The capture object stops and goes on its own thread; the panel's players here.
        if (TCameraChannel* channel = channels_.channel(i)) channel->Free();
        for (TKvAsfBase* object : {p->Pla.get(), p->Shot.get()}) {
            if (!object) continue;
            try {
                // Both players are put into state 0 before the panel's destructor releases them;
                // an error is logged and the freeing goes on.
                object->SetState(0);
            } catch (const std::exception& e) {
                LogEvent(i, 3000, QString::fromUtf8(e.what()));
            }
        }
        delete p;
        // Makes a second call harmless, such as the destructor's after an explicit one.
        panels_[size_t(i - 1)] = nullptr;
    }
}

void TCameraSlots::TimLazyLoadTimer() {
    TimLazyLoad.stop();
    TSettingsTable& cams = db_->CamProps();
    // The cursor is the argument here: ApplyCameraSettings reads the current row. It restores the
    // cursor after its write-backs, otherwise this walk would skip or repeat cameras.
    for (bool ok = cams.first(); ok; ok = cams.next()) {
        LogEvent(cams[camcol::Id].toInt(), 1000, QStringLiteral("Ładowanie ustawień"));
        ApplyCameraSettings(true);
    }
    // Listeners of loaded() find the first camera as the current row.
    cams.first();
    emit loaded();
    if (db_->AppProps()[appcol::Autocap].toBool() || restartWrite_) {
        if (switchCaptureOn) switchCaptureOn();
    }
}

// Each line has the form name=path, so "Cam A=/dev/video0" gives "Cam A"; a line without "=" is
// returned whole.
static QStringList namesOf(const QStringList& lines) {
    QStringList names;
    for (const QString& line : lines) names.append(line.section('=', 0, 0));
    return names;
}
QStringList TCameraSlots::videoDeviceNames() const { return namesOf(videoDevices_); }
QStringList TCameraSlots::audioDeviceNames() const { return namesOf(audioDevices_); }

// --- reaching the slots ----------------------------------------------------------------------------

TCameraChannel& TCameraSlots::CurrentChannel() {
    const TSettingsTable& cams = db_->CamProps();
    TCameraChannel* channel = cams.hasCurrent() ? channels_.channel(cams[camcol::Id].toInt()) : nullptr;
    // Callers get a channel with a capture object or an exception, so they need no null check.
    if (!channel || !channel->hasCapture()) throw EKavroCCTV("Brak kamery");
    return *channel;
}

TDisplayPanel* TCameraSlots::panel(int number) const {
    if (number < 1 || number > kSlotCount) return nullptr;
    return panels_[size_t(number - 1)];
}

bool TCameraSlots::FirstPanel(TPanelCursor& cursor) const {
    cursor.No = 0;
    return NextPanel(cursor);
}

bool TCameraSlots::NextPanel(TPanelCursor& cursor) const {
    // The walk ends at the first slot without a panel: with panels 1, 2 and 4 it visits 1 and 2.
    ++cursor.No;
    cursor.Panel = panel(cursor.No);
    return cursor.Panel != nullptr;
}

// The owner must also hold the device now: at the start-up load every enabled camera names its
// device, and the camera applied first keeps it.
static int holdingOwner(QSqlQuery& q, const TCameraChannels& channels, bool video, const QString& deviceName) {
    // Suppose cameras 1 and 2 both name one device and camera 1 holds it. Applying camera 2 finds
    // owner 1, while applying camera 1 gets -1, because camera 2 names the device but does not
    // hold it.
    QList<int> ids;
    while (q.next()) ids.append(q.value(0).toInt());
    for (int id : ids) {
        const TCameraChannel* channel = channels.channel(id);
        if (!channel || !channel->hasCapture()) continue;
        const TChannelStatus status = channel->status();
        const std::string& held = video ? status.VideoDevice : status.AudioDevice;
        if (QString::fromStdString(held).compare(deviceName, Qt::CaseInsensitive) == 0) return id;
    }
    return -1;
}

int TCameraSlots::FindVideoSourceOwner(const QString& deviceName, int camNo) {
    // An empty name is no device, and the source named by kKavroCCTVNSFName counts as free for any
    // number of cameras.
    if (deviceName.isEmpty() || deviceName.compare(QLatin1String(kKavroCCTVNSFName), Qt::CaseInsensitive) == 0)
        return -1;
    QSqlQuery& q = db_->OpenQuery(
        QStringLiteral("select ID from CamProps where VideoSource = ? and ID <> ? and Enabled = 1 and "
                       "VideoEnabled = 1"),
        {deviceName, camNo});
    return holdingOwner(q, channels_, true, deviceName);
}

int TCameraSlots::FindAudioSourceOwner(const QString& deviceName, int camNo) {
    if (deviceName.isEmpty()) return -1;
    QSqlQuery& q = db_->OpenQuery(
        QStringLiteral("select ID from CamProps where AudioSource = ? and ID <> ? and Enabled = 1 and "
                       "AudioEnabled = 1"),
        {deviceName, camNo});
    return holdingOwner(q, channels_, false, deviceName);
}

bool TCameraSlots::IsUsbVideoDevice(const QString& deviceName) const {
    for (const QString& line : videoDevices_) {
        const int eq = int(line.indexOf('='));
        // The name must match exactly, including case, unlike the comparison in holdingOwner.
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
    // Counts cameras, not devices: two enabled cameras naming the same USB device count as two.
    for (const QString& s : sources)
        if (IsUsbVideoDevice(s)) ++count;
    return count;
}

int TCameraSlots::CountEnabledCameras() {
    QSqlQuery& q = db_->OpenQuery(QStringLiteral("SELECT count(*) from CamProps Where ENABLED = 1"));
    return q.next() ? q.value(0).toInt() : 0;
}

// --- applying settings -------------------------------------------------------------------------------

// Queues the applying on the channel and waits for it; the step it has reached drives the
// progress bar. An Esc in the bracket (EAbort) leaves the channel to finish on its own.
TApplyOutcome TCameraSlots::runApply(TCameraChannel& channel, const TApplyRequest& request) {
    struct Result {
        std::mutex lock;
        TApplyOutcome outcome;  // guarded by lock
    };
    auto result = std::make_shared<Result>();
    auto done = std::make_shared<TCompletion>(1);
    // OnStep is set on a copy, so the caller's request stays as it was and can be sent again.
    TApplyRequest r = request;
    r.OnStep = [done](int step) { done->setStep(step); };
    channel.post(
        [r, result](TKvAsfCap& cap) {
            // The apply itself runs without the lock, which protects only the hand-over of the
            // outcome.
            TApplyOutcome outcome = applyCameraSettings(cap, r);
            std::lock_guard lock(result->lock);
            result->outcome = outcome;
        },
        [done, camNo = channel.cameraNo()](const QString& error) {
            if (!error.isEmpty()) LogEvent(camNo, 5000, error);
            // Also reached after an error, which would otherwise leave the caller waiting. The
            // outcome then keeps its default values.
            done->finish();
        });
    if (progressUpdate) {
        // Each new step is shown as it is reached; between steps the bracket keeps the window alive.
        int shown = done->step();
        // Wakes up at least every 50 ms so that progressUpdate can run; an exception from it ends
        // the wait but not the posted job.
        while (!done->waitForStep(shown, 50)) {
            shown = done->step();
            progressUpdate(10, shown);
        }
    } else {
        done->wait({});
    }
    // The lines the channel logged while applying go in before anything logged from here on.
    FlushLog();
    std::lock_guard lock(result->lock);
    return result->outcome;
}

// A value the channel asked to write back goes to that camera's row, wherever the cursor is now.
void TCameraSlots::writeBack(int id, const QString& field, const QVariant& value) {
    TSettingsTable& cams = db_->CamProps();
    if (cams.hasCurrent() && cams[camcol::Id].toInt() == id) {
        db_->SetFieldValue(cams, field, value);
        return;
    }
    // The progress callback can let the user choose another camera during the wait, so the row is
    // looked up by id. If it is gone nothing is written, and the cursor returns either way.
    const int keep = cams.hasCurrent() ? cams.position() : 0;
    if (cams.locate(camcol::Id, id)) db_->SetFieldValue(cams, field, value);
    cams.moveTo(keep);
}

// Applies the current row in four stages: read the configuration, look for device conflicts, run
// the apply on the channel and wait, then write corrections back and refresh the panel. Standard
// exceptions are logged here and do not reach the caller; quiet suppresses the alarm's frame and
// sound.
void TCameraSlots::ApplyCameraSettings(bool quiet) {
    // Runs at the main thread's normal priority: an unprivileged process cannot raise it.
    auto progress = [this](double max, double pos) {
        if (progressUpdate) progressUpdate(max, pos);
    };
    // Ends the progress display on every way out, the early return included. The destructor
    // swallows exceptions because one escaping from it would terminate the program.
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
    // Stays 0 until the channel has been checked, so an error before that is logged under 0 and
    // not under a camera.
    int camNo = 0;
    try {
        const TCameraConfig config = readCameraConfig(db_->CamProps());
        TCameraChannel* channel = channels_.channel(config.Id);
        if (!channel || !channel->hasCapture()) throw EKavroCCTV("Brak kamery");
        camNo = config.Id;

        TApplyRequest request;
        request.Camera = config;
        request.Recording = readRecordingConfig(*db_);
        // A camera that is switched off, or has neither video nor audio, claims no device and
        // therefore needs no owner search.
        const bool applies = config.Enabled && (config.VideoEnabled || config.AudioEnabled);
        const int videoOwner =
            applies && config.VideoEnabled ? FindVideoSourceOwner(config.VideoSource, camNo) : -1;
        const int audioOwner =
            applies && config.AudioEnabled ? FindAudioSourceOwner(config.AudioSource, camNo) : -1;
        request.VideoOwnedElsewhere = videoOwner >= 0;
        request.AudioOwnedElsewhere = audioOwner >= 0;
        request.StopAtIpCameraError = tabShown;
        // The advice is prepared only when this camera will use a video device of its own. The USB
        // wording needs a USB source and more than one enabled USB camera.
        if (config.VideoEnabled && !request.VideoOwnedElsewhere && !config.VideoSource.isEmpty())
            request.BusyAdvice =
                IsUsbVideoDevice(config.VideoSource) && CountUsbVideoCameras() > 1
                    ? QStringLiteral(" Zamknij inne programy korzystające z kamery i/lub spróbuj podłączyć kamerę "
                                     "do innego kontrolera USB.")
                    : QStringLiteral(" Zamknij inne programy korzystające z kamer.");

        TApplyOutcome outcome = runApply(*channel, request);
        if (outcome.StoppedAtIpCamera) {
            const QString question =
                config.IPCamURL.isEmpty()
                    ? QStringLiteral("Kamera IP nie jest skonfigurowana.\r\nKliknij OK, aby teraz "
                                     "skonfigurować kamerę.")
                    : QStringLiteral("Kamera IP zwróciła błąd:\r\n\r\n%1\r\n\r\nSprawdź ustawienia")
                          .arg(outcome.IpCameraError);
            if (MainMessageBox(question, mb::kOkCancel | mb::kIconWarning) == mb::kIdOk) {
                if (showVideoDeviceSettings) showVideoDeviceSettings();
                // Nothing is written back on this path; the user goes on to correct the settings.
                return;
            }
            // Declining the settings runs the whole apply a second time with the IP camera left
            // out, and this second outcome replaces the first.
            request.StopAtIpCameraError = false;
            request.SkipIpCamera = true;
            outcome = runApply(*channel, request);
        }
        // Only the final outcome leads to write-backs, and they use camNo because the cursor may
        // have moved during the wait.
        if (outcome.ClearVideoFormat) writeBack(camNo, camcol::VideoFormat, QString());
        if (outcome.ResetFPS) writeBack(camNo, camcol::FPS, 0);
        if (outcome.ResetAnalogVideoStandard) writeBack(camNo, camcol::AnalogVideoStandard, 0);
        if (videoOwner >= 0) {
            if (tabShown)
                MainMessageBox(
                    QStringLiteral("Wybrane urządzenie wideo jest już wykorzystywane w profilu Kamera %1.").arg(videoOwner),
                    mb::kOk | mb::kIconWarning);
            // Clearing the source ends the conflict in the database, so the next apply does not
            // ask for the same device. The message appears only with the settings tab open, but
            // the clearing happens in any case.
            writeBack(camNo, camcol::VideoSource, QString());
        }
        if (audioOwner >= 0) {
            if (tabShown)
                MainMessageBox(
                    QStringLiteral("Wybrane urządzenie audio jest już wykorzystywane w profilu Kamera %1.").arg(audioOwner),
                    mb::kOk | mb::kIconWarning);
            writeBack(camNo, camcol::AudioSource, QString());
        }
        TDisplayPanel* p = panel(camNo);
        if (outcome.RecordingApplied) showRecordingAlarm(config, quiet);
        if (p) {
            // The live picture shows only while the camera's preview runs; its size may be new.
            const bool preview = config.Enabled && config.VideoEnabled && config.VideoPreview;
            // A panel that is showing its player or snapshot viewer is left alone; only the live
            // picture or an empty panel is switched.
            if (p->shownVideo() == p->LiveVideo.get() || !p->shownVideo()) p->showVideo(preview ? p->LiveVideo.get() : nullptr);
            p->setAspectRatio(config.AspectRatio);
            // Needed besides setAspectRatio, which returns early for an unchanged ratio even if
            // the video has a new size.
            p->placeVideo();
        }
    } catch (const std::exception& e) {
        LogEvent(camNo, 5000, QString::fromUtf8(e.what()));
    }
}

void TCameraSlots::ApplyFilterSettings() {
    TCameraChannel& channel = CurrentChannel();
    const TCameraConfig config = readCameraConfig(db_->CamProps());
    if (TDisplayPanel* p = panel(config.Id)) p->setAspectRatio(config.AspectRatio);
    const int camNo = channel.cameraNo();
    // The job is not waited for, so it takes the configuration by value; the locals are gone when
    // it runs. Errors reach the log through the second callback.
    channel.post([config](TKvAsfCap& cap) { applyFilterSettings(cap, config); },
                 [camNo](const QString& error) {
                     if (!error.isEmpty()) LogEvent(camNo, 5000, error);
                 });
}

// The alarm colour and sound of the panel: the frame shows at once and the sound plays once,
// unless quiet.
void TCameraSlots::showRecordingAlarm(const TCameraConfig& config, bool quiet) {
    TDisplayPanel* p = panel(config.Id);
    if (!p) return;
    // Colour 0 means no visual alarm, so switching it off also clears a frame that is showing.
    const COLORREF colour = config.DetSignalVisual ? COLORREF(config.DetSignalVisualColor) : 0;
    // Both colours are stored even when quiet, which holds back only the immediate drawing and the
    // sound.
    p->VisualColor = colour;
    p->FrameColor = colour;
    if (!quiet) p->drawPanelFrame(colour);
    if (config.DetSignalAudio) {
        p->SoundName = config.DetSignalAudioSound;
        if (!quiet && playAlarmSound) playAlarmSound(p->SoundName);
    } else {
        p->SoundName.clear();
    }
}

void TCameraSlots::ApplyRecordingSettings(bool quiet) {
    TCameraChannel& channel = CurrentChannel();
    const TCameraConfig config = readCameraConfig(db_->CamProps());
    const TRecordingConfig recording = readRecordingConfig(*db_);
    const int camNo = channel.cameraNo();
    channel.post([config, recording](TKvAsfCap& cap) { applyRecordingSettings(cap, recording, config); },
                 [camNo](const QString& error) {
                     if (!error.isEmpty()) LogEvent(camNo, 5000, error);
                 });
    // The panel is updated at once, without waiting for the channel to carry out the job posted
    // above.
    showRecordingAlarm(config, quiet);
}

void TCameraSlots::RowTagChanged(int tag) {
    switch (tag) {
    case 0:
        TimCamChanger.start();  // restarting re-arms: several changes within 400 ms apply once
        break;
    case 1:
        // Re-armed in the same way, with a shorter delay of 100 ms.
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
    std::vector<TDisplayPanel*> panels;
    TPanelCursor c;
    for (bool ok = FirstPanel(c); ok; ok = NextPanel(c)) panels.push_back(c.Panel);
    // Expects one finish() per panel; a path that left it out would keep the wait below from
    // ending.
    auto done = std::make_shared<TCompletion>(int(panels.size()));
    std::vector<std::thread> workers;
    // Every worker is joined before its panel may go, even when the wait is cancelled.
    struct Joiner {
        // Declared after the vector and so destroyed before it: destroying a thread that is still
        // joinable would terminate the program.
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (std::thread& t : threads)
                if (t.joinable()) t.join();
        }
    } joiner{workers};
    for (TDisplayPanel* p : panels) {
        const int camNo = p->number();
        try {
            // panelOperation runs on the worker thread, at the same time as those of the other
            // panels. The captured panel pointer stays valid because this method does not return
            // before the join.
            workers.emplace_back([this, p, camNo, operation, args, done] {
                try {
                    if (panelOperation) panelOperation(p, operation, args);
                } catch (const std::exception& e) {
                    LogEvent(camNo, 5000, QString::fromUtf8(e.what()));
                } catch (...) {
                    LogEvent(camNo, 5000, QStringLiteral("Nieznany błąd"));
                }
                done->finish();
            });
        } catch (const std::exception& e) {
            // No worker exists to report for this panel, so its share of the count is settled
            // here.
            done->finish();
            LogEvent(camNo, 5000, QString::fromUtf8(e.what()));
        }
    }
    auto progress = [this](double max, double pos) {
        if (progressUpdate) progressUpdate(max, pos);
    };
    progress(1, -1);
    try {
        done->wait(progressUpdate);
    } catch (...) {
        // Called before the workers are joined, which gives running operations the chance to stop
        // early; the join happens as the exception leaves this method.
        if (panelOperationsCancelled) panelOperationsCancelled();
        progress(1, kProgressEnd);
        throw;
    }
    progress(1, kProgressEnd);
}
