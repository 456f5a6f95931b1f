// Steps of start-up and shutdown whose subsystems are built by later parts of the program: camera
// slots and display panels, device lists, the camera and application editors, snapshots, load
// meters, the capture switch and playback mode. Each is called at its place in the sequence and
// does nothing yet beyond what is noted.
#include <QToolButton>

#include "app/settings/uDatabase.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"

void TfKavroCCTV::CreateDeviceLists() {}
void TfKavroCCTV::FreeDeviceLists() {}
void TfKavroCCTV::SetBusyCursorResource() {}
void TfKavroCCTV::AttachCameraEditorButtons() {}
void TfKavroCCTV::LoadAlarmSoundNames() {}
void TfKavroCCTV::CopySnapshotMenus() {}
void TfKavroCCTV::CreatePerformanceMeter() {}
void TfKavroCCTV::FreePerformanceMeter() {}
void TfKavroCCTV::RefreshDiskBars() {}
bool TfKavroCCTV::CaptureIsOn() const { return false; }
void TfKavroCCTV::SwitchCaptureOn() {}
void TfKavroCCTV::SwitchCaptureOff() {}
void TfKavroCCTV::CloseInformationWindow() {}
void TfKavroCCTV::LeavePlaybackMode() {}
void TfKavroCCTV::FreeDisplayPanels() {}
void TfKavroCCTV::ApplyGlassFrame(bool) {}

// The slots themselves come with the camera slots; the lazy load is armed as it will be.
void TfKavroCCTV::CreateCameraSlots() { TimLazyLoad.start(); }

// After the window has appeared: load every camera (later), then enable the ribbon and switch
// capture on when asked to.
void TfKavroCCTV::TimLazyLoadTimer() {
    ribbon_->setEnabled(true);
    if (database() && database()->isOpen()) {
        const bool autocap = database()->AppProps().fieldValue(QStringLiteral("Autocap")).toBool();
        if (autocap || options_.restartWrite) SwitchCaptureOn();
    }
}

// The view buttons exist; showing the panels of a view comes with the display panels.
void TfKavroCCTV::SelectViewButton(const QString& name) {
    QToolButton* found = nullptr;
    QList<QToolButton*> buttons;
    if (QWidget* group = ribbon_->findChild<QWidget*>(QStringLiteral("barcam")))
        buttons = group->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (buttons.isEmpty()) return;
    for (QToolButton* b : buttons)
        if (b->objectName().compare(name, Qt::CaseInsensitive) == 0) found = b;
    if (!found)
        found = buttons.last();
    else if (!found->isEnabled())
        found = buttons.first();
    for (QToolButton* b : buttons) b->setChecked(b == found);
}
