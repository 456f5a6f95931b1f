// The main window's side of the surveillance: the capture switch with its buttons, counters and
// disk bars (recording control), and the detector, visual-refresh and status-scroll timers
// (surveillance cycle), joined to the camera slots.
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "app/journal/uEventLog.h"
#include "app/schedule/uScheduleControl.h"
#include "app/notify/uNotifyWorkers.h"
#include "app/recording/uRecordingControl.h"
#include "app/settings/uDatabase.h"
#include "app/slots/uCameraSlots.h"
#include "app/surveillance/uDetectionGroup.h"
#include "app/surveillance/uSurveillanceCycle.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"

void TRecordingControlDeleter::operator()(TRecordingControl* object) const { delete object; }

void TfKavroCCTV::CreateSurveillance() {
    recording_.reset(new TRecordingControl(db_.get(), slots_->channels(), this));
    TRecordingControl* rc = recording_.get();
    rc->progressUpdate = [this](double max, double position) { ProgressUpdate(max, position); };
    installNotifyWorkers(*rc);
    auto label = [this](const char* name) { return findChild<QLabel*>(QLatin1String(name)); };
    if (QLabel* files = label("bsRecordingFiles")) rc->showRecordingFiles = [files](const QString& t) { files->setText(t); };
    if (QLabel* streams = label("bsRecordingStreams"))
        rc->showRecordingStreams = [streams](const QString& t) { streams->setText(t); };
    rc->setDiskBars(findChild<QProgressBar*>(QStringLiteral("pbdisk0")), findChild<QProgressBar*>(QStringLiteral("pbdisk1")),
                    findChild<QProgressBar*>(QStringLiteral("pbdisk2")));
    recordingButtonClicked = [this](bool start) {
        if (!recording_) return;
        // A user's "Stop" holds the schedule's current windows (uScheduleControl.h).
        if (!start && recording_->IsCapturing && schedule_) schedule_->ManualStop();
        recording_->spRec2Click(start);
    };
    refreshDiskBars = [this] { RefreshDiskBars(); };
    applyFilterSettings = [this] {
        if (slots_) slots_->ApplyFilterSettings();
    };

    cycle_ = new TSurveillanceCycle(slots_.get(), this);
    cycle_->cameraSettingsTabShown = [this] { return ribbon_->currentTabName() == QLatin1String("rtsCamSettings"); };
    cycle_->isCapturing = [this] { return recording_ && recording_->IsCapturing; };
    cycle_->recordingTimeStart = [this] { return recording_ ? recording_->RecordingTimeStart : QDateTime(); };
    cycle_->refreshDiskBars = [this] {
        if (recording_) recording_->RefreshDiskTick();
    };
    cycle_->refreshLoadMeters = [this] { RefreshLoadMeters(); };
    cycle_->motionDetectionLevel = [this] { return db_->CamProps()["MotionDetectionLevel"].toInt(); };
    cycle_->voiceDetectionLevel = [this] { return db_->CamProps()["VoiceDetectionLevel"].toInt(); };
    cycle_->lRecordingTime = label("lRecordingTime");
    cycle_->bsRecordingStreams = label("bsRecordingStreams");
    cycle_->setStatusLine(statusLine_, &TimSB);
    if (auto* group = findChild<TRibbonGroup*>(QStringLiteral("gDetection"))) {
        const TDetectionMeters meters = buildDetectionGroup(group);
        group->addControl(meters.contents);
        cycle_->setDetectionMeters(meters);
    }
    connect(&TimDetectors, &QTimer::timeout, cycle_, &TSurveillanceCycle::TimDetectorsTimer);
    connect(&TimVisualRefresh, &QTimer::timeout, cycle_, &TSurveillanceCycle::TimVisualRefreshTimer);
    CreateSchedule();
}

bool TfKavroCCTV::CaptureIsOn() const { return recording_ && recording_->IsCapturing; }

// As the "Start" and "Stop" buttons do: the button goes down and the switch acts only on a change.
void TfKavroCCTV::SwitchCaptureOn() {
    if (!recording_) return;
    if (auto* b = findChild<QToolButton*>(QStringLiteral("spRec"))) b->setChecked(true);
    recording_->spRec2Click(true);
}

void TfKavroCCTV::SwitchCaptureOff() {
    if (!recording_) return;
    if (auto* b = findChild<QToolButton*>(QStringLiteral("spStop"))) b->setChecked(true);
    recording_->spRec2Click(false);
}

void TfKavroCCTV::RefreshDiskBars() {
    if (recording_) recording_->RefreshDiskBars();
}
