// The main window's side of playback mode and snapshots: the players of the panels, the group
// "Odtwarzanie", the snapshot tab's commands, and leaving playback mode at shutdown.
#include <QToolButton>

#include "app/settings/uDatabase.h"
#include "app/surveillance/uSurveillanceCycle.h"
#include "common/KavroCCTVConsts.h"
#include "platform/sys/Folders.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"
#include "uPlaybackMode.h"

void TfKavroCCTV::CreatePlayback() {
    if (playback_ || !slots_) return;
    playback_ = new TPlaybackMode(this, slots_.get(), db_->databasePath());
    TSettingsTable& app = db_->AppProps();
    playback_->CreatePlayers(folders::joinPath(folders::commonDataFolder(), kNoRecordClipName),
                             !app.fieldValue(QStringLiteral("USEEXTERNALCODECS")).toBool(),
                             !app.fieldValue(QStringLiteral("DISABLEVMR9")).toBool());
    auto* group = ribbon_->findChild<TRibbonGroup*>(QStringLiteral("bmPlay"));
    if (group) playback_->BuildRibbon(group, ribbon_->tabByName(QStringLiteral("rtsShot")));
    CopySnapshotMenus();
    modeChanged = [this](int mode) { playback_->ModeChanged(mode); };
    if (cycle_) cycle_->refreshPlaybackRange = [this] { playback_->RefreshRangeCaptions(); };
}

void TfKavroCCTV::CopySnapshotMenus() {
    // The snapshot button of surveillance mode takes the "Zapisz" menu (once the players exist).
    auto* shot = ribbon_->findChild<QToolButton*>(QStringLiteral("bbSurvShot"));
    if (!playback_ || !shot || shot->menu()) return;
    playback_->AttachSurveillanceShot(shot);
}

void TfKavroCCTV::LeavePlaybackMode() {
    if (mode_ == 1) SetMode(0);
    if (playback_) playback_->Leave();
}
