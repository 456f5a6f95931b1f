// The main window's side of the camera slots: creating them into the preview box, the start-up
// load, and freeing them at shutdown.
#include <QToolButton>

#include "app/channel/uCameraChannels.h"
#include "app/settings/uDatabase.h"
#include "app/slots/uCameraSlots.h"
#include "app/surveillance/uSurveillanceCycle.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"

void TCameraSlotsDeleter::operator()(TCameraSlots* object) const { delete object; }
void TCameraChannelsDeleter::operator()(TCameraChannels* object) const { delete object; }

void TfKavroCCTV::CreateCameraSlots() {
    QWidget* previewBox = findChild<QWidget*>(QStringLiteral("pPrev"));
    if (!channels_) channels_.reset(new TCameraChannels);
    slots_.reset(new TCameraSlots(db_.get(), *channels_, previewBox, TimLazyLoad, TimCamChanger, TimFilterChanger));
    TCameraSlots* s = slots_.get();
    s->progressUpdate = [this](double max, double position) { ProgressUpdate(max, position); };
    s->cameraSettingsTabShown = [this] { return ribbon_->currentTabName() == QLatin1String("rtsCamSettings"); };
    s->playAlarmSound = PlayAlarmSound;
    s->switchCaptureOn = [this] { SwitchCaptureOn(); };
    s->attachPanelHandlers = [this](TDisplayPanel* panel) { AttachPreviewPanel(panel); };
    connect(s, &TCameraSlots::loaded, this, [this] { ribbon_->setEnabled(true); });

    // No layout runs while the panels are added.
    suspendLayout();
    struct Resume {
        TfKavroCCTV* window;
        ~Resume() { window->resumeLayout(); }
    } resume{this};
    TSettingsTable& app = db_->AppProps();
    s->CreateCameraSlots(app.fieldValue(QStringLiteral("USEEXTERNALCODECS")).toBool(),
                         app.fieldValue(QStringLiteral("DISABLEVMR9")).toBool(), options_.restartWrite);
    CreateSurveillance();
    CreateSettingsEditors();
    CreatePlayback();
}

void TfKavroCCTV::TimLazyLoadTimer() {
    if (slots_) slots_->TimLazyLoadTimer();
}

void TfKavroCCTV::FreeDisplayPanels() {
    if (slots_) slots_->FreeDisplayPanels();
}
