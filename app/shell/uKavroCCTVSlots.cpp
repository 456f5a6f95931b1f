// The main window's side of the camera slots: creating them into the preview box, the start-up
// load, and freeing them at shutdown.
#include <QToolButton>
#include <stdexcept>

#include "app/settings/uDatabase.h"
#include "app/slots/uCameraSlots.h"
#include "platform/media/devices/AlarmSound.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"

void TCameraSlotsDeleter::operator()(TCameraSlots* object) const { delete object; }

void TfKavroCCTV::CreateCameraSlots() {
    QWidget* previewBox = findChild<QWidget*>(QStringLiteral("pPrev"));
    slots_.reset(new TCameraSlots(db_.get(), previewBox, TimLazyLoad, TimCamChanger, TimFilterChanger));
    TCameraSlots* s = slots_.get();
    s->progressUpdate = [this](double max, double position) { ProgressUpdate(max, position); };
    s->cameraSettingsTabShown = [this] { return ribbon_->currentTabName() == QLatin1String("rtsCamSettings"); };
    s->playAlarmSound = [](const QString& name) {
        std::string error;
        if (FAILED(playAlarmSound(name.toStdString(), &error))) throw std::runtime_error(error);
    };
    s->switchCaptureOn = [this] { SwitchCaptureOn(); };
    connect(s, &TCameraSlots::loaded, this, [this] { ribbon_->setEnabled(true); });

    TSettingsTable& app = db_->AppProps();
    s->CreateCameraSlots(app.fieldValue(QStringLiteral("USEEXTERNALCODECS")).toBool(),
                         app.fieldValue(QStringLiteral("DISABLEVMR9")).toBool(), options_.restartWrite);
}

void TfKavroCCTV::TimLazyLoadTimer() {
    if (slots_) slots_->TimLazyLoadTimer();
}

void TfKavroCCTV::FreeDisplayPanels() {
    if (slots_) slots_->FreeDisplayPanels();
}
