// The main window's side of the capture schedule: the ribbon of the tab "Przechwytywanie" (scale
// gallery, "Dodaj", "Usuń", "Włącz harmonogram ponownie"), the calendar page, and the schedule
// control joined to TimSched, the reminder and the capture switch.
#include <QCoreApplication>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/schedule/uReminder.h"
#include "app/schedule/uScaleGallery.h"
#include "app/schedule/uScheduleControl.h"
#include "app/schedule/uSchedulerView.h"
#include "app/recording/uRecordingControl.h"
#include "app/settings/uCaptureStartSettings.h"
#include "app/settings/uDatabase.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"

void TfKavroCCTV::buildSchedulerRibbon(QWidget* tab) {
    // One group: the gallery "Skala" and the commands; the tab ends with "Zamknij".
    TRibbonGroup* events = ribbon_->addGroup(tab, QStringLiteral("gSchedulerEvents"), QStringLiteral("Harmonogram"));
    schedulerScale_ = new TScaleGallery;
    events->addControl(schedulerScale_);
    QToolButton* add = events->addButton(QStringLiteral("bSchedulerEventAdd"), QStringLiteral("Dodaj"));
    QToolButton* sub = events->addButton(QStringLiteral("bSchedulerEventSub"), QStringLiteral("Usuń"));
    QToolButton* again =
        events->addButton(QStringLiteral("bSchedulerEnableAgain"), QStringLiteral("Włącz harmonogram ponownie"));
    sub->setEnabled(false);
    again->setEnabled(false);
    connect(add, &QToolButton::clicked, this, [this] { schedulerView_->addEvent(); });
    connect(sub, &QToolButton::clicked, this, [this] { schedulerView_->deleteSelected(); });
    connect(again, &QToolButton::clicked, this, [this] {
        if (schedule_) schedule_->bSchedulerEnableAgainClick();
    });
}

void TfKavroCCTV::buildSchedulerPage(QWidget* page) {
    auto* lay = new QVBoxLayout(page);  // owned by the page
    lay->setContentsMargins(0, 0, 0, 0);
    schedulerView_ = new TSchedulerView(page);
    lay->addWidget(schedulerView_);
    auto* sub = ribbon_->findChild<QToolButton*>(QStringLiteral("bSchedulerEventSub"));
    connect(schedulerView_, &TSchedulerView::selectionChanged, sub, &QToolButton::setEnabled);
    connect(schedulerScale_, &TScaleGallery::scaleSelected, schedulerView_, &TSchedulerView::setScale);
    connect(schedulerScale_, &TScaleGallery::scaleHovered, schedulerView_, &TSchedulerView::previewScale);
    connect(schedulerScale_, &TScaleGallery::hoverEnded, schedulerView_, &TSchedulerView::endPreview);
}

void TfKavroCCTV::CreateSchedule() {
    schedule_ = new TScheduleControl(TScheduleStore(db_.get()), reminder_.get(), &TimSched, this);
    TScheduleControl* s = schedule_;
    s->isCapturing = [this] { return recording_ && recording_->IsCapturing; };
    s->captureByScheduleFlag = [this] { return recording_ && recording_->CaptureByScheduleFlag; };
    s->setCaptureByScheduleFlag = [this](bool on) {
        if (recording_) recording_->CaptureByScheduleFlag = on;
    };
    s->schedCap = [this] { return readCaptureStartSettings(*db_).SchedCap; };
    s->pressCapture = [this](bool start) {
        if (start)
            SwitchCaptureOn();
        else
            SwitchCaptureOff();
    };
    s->showMonitoringPage = [this] {
        if (pc_->currentWidget() && pc_->currentWidget()->objectName() != QLatin1String("tsPreview"))
            ribbon_->setCurrentIndex(0);
    };
    s->processPendingMessages = [] { QCoreApplication::processEvents(); };
    s->terminating = [this] { return shutDown_ || QCoreApplication::closingDown(); };
    s->setEnableAgainButton(ribbon_->findChild<QToolButton*>(QStringLiteral("bSchedulerEnableAgain")));
    reminder_->terminating = s->terminating;
    connect(&TimSched, &QTimer::timeout, s, &TScheduleControl::TimSchedTimer);
    schedulerView_->setStore(&s->store());
}

void TfKavroCCTV::SchedulerPageShown() {
    if (schedulerView_) schedulerView_->reload();
}
