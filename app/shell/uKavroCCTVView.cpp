// The main window's preview: the 4:3 layout of the preview box, the camera views, full-screen,
// compact and always-on-top modes, the form's keys, the mouse on the display panels, the ribbon
// tab changes and the switch between surveillance and playback mode.
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <cstdlib>

#include "common/UrlSecrets.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/slots/TDisplayPanel.h"
#include "app/slots/uCameraSlots.h"
#include "app/slots/uVideoWindow.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"
#include "uPreviewLayout.h"
#include "uVirtualKeys.h"

namespace {

const QString kNetworkCamera = QStringLiteral("Kavro Network Camera");
const char* const kSavedKey = "savedKey";

// A view button's own enabled state: the ribbon as a whole is disabled until the cameras have
// loaded, which does not disable the views themselves.
bool ownEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

bool isTab(const QString& name, const char* tab) { return name == QLatin1String(tab); }

// The form's key preview and pMain's resize handler. Installed on the application, because Qt
// gives keys to the focused control first; a key is handled once, at its first receiver.
class TViewEventFilter : public QObject {
public:
    explicit TViewEventFilter(TfKavroCCTV* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && watched == window_->pMain()) {
            window_->LayoutPreview();
        } else if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // Keys go to the window's focused control, or to the window itself when none has focus.
            QWidget* focus = QApplication::focusWidget();
            const bool firstReceiver = (focus && focus->window() == w->window()) ? w == focus : w == w->window();
            if (firstReceiver && w->window() == window_) return window_->FormKeyDown(static_cast<QKeyEvent*>(e));
        }
        return false;
    }

private:
    TfKavroCCTV* window_;
};

struct TViewDef {
    const char* name;
    const char* caption;
    Qt::Key key;
    int first, last, grid;
};

// bb0 first (it is never placed on the ribbon), then the items of the group "Kamera" in order.
const TViewDef kViews[] = {
    {"bb0", "  x  ", Qt::Key_0, 0, 0, 0},  {"bb1", " 1 ", Qt::Key_1, 1, 1, 1},    {"bb2", " 2 ", Qt::Key_2, 2, 2, 1},
    {"bb3", " 3 ", Qt::Key_3, 3, 3, 1},    {"bb4", " 4 ", Qt::Key_4, 4, 4, 1},    {"bb5", " 5 ", Qt::Key_5, 5, 5, 1},
    {"bb6", " 6 ", Qt::Key_6, 6, 6, 1},    {"bb7", " 7 ", Qt::Key_7, 7, 7, 1},    {"bb8", " 8 ", Qt::Key_8, 8, 8, 1},
    {"bb9", " 9 ", Qt::Key_9, 9, 9, 1},    {"bb14", "1 - 4", Qt::Key_D, 1, 4, 2}, {"bb58", "5 - 8", Qt::Key_F, 5, 8, 2},
    {"bb19", "1 - 9", Qt::Key_A, 1, 9, 3},
};

}  // namespace

void TfKavroCCTV::installViewEventFilter() {
    keyPreview_ = new TViewEventFilter(this);  // owned by this window
    qApp->installEventFilter(keyPreview_);
}

// --- views ------------------------------------------------------------------------------------

void TfKavroCCTV::buildViewButtons(TRibbonGroup* group) {
    viewGroup_ = new QButtonGroup(this);  // owned by this window
    viewGroup_->setExclusive(true);
    for (const TViewDef& v : kViews) {
        QAbstractButton* b = nullptr;
        if (v.grid == 0) {
            // "  x  " has its key but no place on the ribbon.
            b = new QToolButton(group);  // owned by the group
            b->setObjectName(QLatin1String(v.name));
            b->setText(QLatin1String(v.caption));
            b->setCheckable(true);
            b->hide();
            bb0_ = b;
        } else {
            // Cameras 1 to 9 in the first row, the three grids below them, three columns each.
            const bool single = v.grid == 1;
            const int index = int(&v - kViews);
            b = single
                    ? group->addButtonAt(QLatin1String(v.name), QLatin1String(v.caption), true, 0, index - 1)
                    : group->addButtonAt(QLatin1String(v.name), QLatin1String(v.caption), true, 1, (index - 10) * 3, 3);
            b->setFocusPolicy(Qt::NoFocus);
        }
        b->setProperty("viewFirst", v.first);
        b->setProperty("viewLast", v.last);
        b->setProperty("viewGrid", v.grid);
        viewGroup_->addButton(b);
        connect(b, &QAbstractButton::clicked, this, [this, b] { activateView(b); });
        auto* sc = new QShortcut(QKeySequence(v.key), this);  // owned by this window
        sc->setObjectName(QStringLiteral("sc") + QLatin1String(v.name));
        sc->setContext(Qt::WindowShortcut);
        sc->setProperty(kSavedKey, QKeySequence());
        connect(sc, &QShortcut::activated, this, [this, b] {
            if (ownEnabled(b)) activateView(b);
        });
        viewShortcuts_ << sc;
        b->setToolTip(QKeySequence(v.key).toString());
    }
    bb0_->setChecked(true);
}

QList<QAbstractButton*> TfKavroCCTV::viewItems() const {
    QList<QAbstractButton*> items;
    for (QAbstractButton* b : viewGroup_->buttons())
        if (b != bb0_) items << b;
    return items;
}

void TfKavroCCTV::activateView(QAbstractButton* button) {
    button->setChecked(true);
    ShowCameraView(button->property("viewFirst").toInt(), button->property("viewLast").toInt(),
                   button->property("viewGrid").toInt());
}

TDisplayPanel* TfKavroCCTV::previewPanel(int number) const {
    if (!pPrev_) return nullptr;
    return pPrev_->findChild<TDisplayPanel*>(QStringLiteral("ppn%1").arg(number), Qt::FindDirectChildrenOnly);
}

void TfKavroCCTV::LayoutPreview() {
    if (layoutSuspended_ > 0 || !pMain_ || !pPrev_) return;
    pPrev_->setGeometry(previewBoxRect(pMain_->size()));
    QString last = CurrentViewName();
    if (db_->isOpen() && db_->AppProps().hasCurrent())
        last = db_->AppProps().fieldValue(QStringLiteral("LastView")).toString();
    SelectViewButton(last);
}

void TfKavroCCTV::ShowCameraView(int first, int last, int n) {
    for (int j = 1; j <= 9; ++j)
        if (TDisplayPanel* p = previewPanel(j)) p->setVisible(j >= first && j <= last);
    for (const TViewCell& cell : cameraViewCells(first, last, n, pPrev_->size()))
        if (TDisplayPanel* p = previewPanel(cell.panel)) p->setGeometry(cell.rect);
    if (!db_->isOpen()) return;
    TSettingsTable& app = db_->AppProps();
    const QString name = CurrentViewName();
    if (app.hasCurrent() && app.fieldValue(QStringLiteral("LastView")).toString() != name)
        db_->SetFieldValue(app, QStringLiteral("LastView"), name);
    if (first > 0 && db_->CamProps().locate(QStringLiteral("Id"), first) && cameraRowChanged) cameraRowChanged();
}

// A name that is not a view selects the nine-camera view; a disabled view the first item.
void TfKavroCCTV::SelectViewButton(const QString& name) {
    const QList<QAbstractButton*> items = viewItems();
    if (items.isEmpty()) return;
    QAbstractButton* found = nullptr;
    for (QAbstractButton* b : items)
        if (b->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            found = b;
            break;
        }
    if (!found)
        found = items.last();
    else if (!ownEnabled(found))
        found = items.first();
    activateView(found);
}

QString TfKavroCCTV::CurrentViewName() const {
    QAbstractButton* b = viewGroup_ ? viewGroup_->checkedButton() : nullptr;
    return b ? b->objectName() : QString();
}

// The view keys work only on the tabs "Sterowanie" and "Zdjęcie": elsewhere digits typed into the
// editors must not switch views.
void TfKavroCCTV::SetCameraShortcuts(bool active) {
    for (QShortcut* sc : viewShortcuts_) {
        const QKeySequence saved = sc->property(kSavedKey).value<QKeySequence>();
        if (active) {
            if (!saved.isEmpty()) sc->setKey(saved);
        } else if (!sc->key().isEmpty()) {
            sc->setProperty(kSavedKey, sc->key());
            sc->setKey(QKeySequence());
        }
    }
}

// --- window modes -----------------------------------------------------------------------------

void TfKavroCCTV::ToggleFullScreen() {
    const bool enter = !fullScreen_;
    {
        const QSignalBlocker block(aFull_);
        aFull_->setChecked(enter);
    }
    ++layoutSuspended_;
    pMain_->hide();
    pPrev_->hide();
    if (enter) {
        statusBar()->hide();
        savedState_ = windowState();
        savedGeometry_ = (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? normalGeometry() : geometry();
        ribbon_->hide();
        fullScreen_ = true;
        setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowFullScreen);
        aMini_->setEnabled(false);
    } else {
        aMini_->setEnabled(true);
        fullScreen_ = false;
        setWindowState(savedState_ & ~Qt::WindowFullScreen);
        if (!(savedState_ & Qt::WindowMaximized) && savedGeometry_.isValid()) setGeometry(savedGeometry_);
        ribbon_->show();
        statusBar()->setVisible(!compact_);
    }
    pPrev_->show();
    pMain_->show();
    --layoutSuspended_;
    LayoutPreview();
}

void TfKavroCCTV::SetMode(int mode) {
    mode_ = mode;
    if (ribbon_->currentTabName() != QLatin1String("rtsPreview")) {
        ribbon_->setCurrentWidget(ribbon_->tabByName(QStringLiteral("rtsPreview")));
        QApplication::processEvents();
    }
    ribbon_->setUpdatesEnabled(false);
    const bool playback = mode == 1;
    auto show = [this](const char* name, bool on) {
        if (auto* w = ribbon_->findChild<QWidget*>(QLatin1String(name))) w->setVisible(on);
    };
    show("bmPlay", playback);
    show("gCapture", !playback);
    show("gStats", !playback);
    show("gDisk", !playback);
    if (auto* b = ribbon_->findChild<QToolButton*>(QStringLiteral("bCamSettings"))) b->setEnabled(!playback);
    if (auto* a = findChild<QAction*>(QStringLiteral("bbCamSettings"))) a->setEnabled(!playback);
    if (auto* b = ribbon_->findChild<QToolButton*>(playback ? QStringLiteral("bModePlay")
                                                            : QStringLiteral("bModeSurveillance")))
        b->setChecked(true);
    if (playback && ribbon_->visibleContextTab() == QLatin1String("rtsCamSettings")) ribbon_->closeContextTab();
    ribbon_->setUpdatesEnabled(true);

    for (int j = 1; j <= 9; ++j) {
        TDisplayPanel* p = previewPanel(j);
        if (!p || !p->Pla) continue;  // no player: the capture object keeps the panel
        IBaseFilter* from = playback ? p->LiveVideo.get() : p->Pla->Renderer().get();
        IBaseFilter* to = playback ? p->Pla->Renderer().get() : p->LiveVideo.get();
        if (from && p->shownVideo() == from) p->showVideo(to);
    }
    if (modeChanged) modeChanged(mode);
    if (isVisible() && !isActiveWindow()) {
        raise();
        activateWindow();
    }
}

// --- keys ---------------------------------------------------------------------------------------

bool TfKavroCCTV::FormKeyDown(QKeyEvent* e) {
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool altAlone = mods == Qt::AltModifier;
    const bool monitoring = pc_->currentIndex() == 0;
    if ((key == Qt::Key_Escape && fullScreen_) || key == Qt::Key_F11 ||
        (altAlone && (key == Qt::Key_Return || key == Qt::Key_Enter) && monitoring)) {
        ToggleFullScreen();
    } else if (altAlone && key == Qt::Key_F4) {
        // In full screen Alt+F4 only leaves full screen. Otherwise it closes the window, as the
        // system does where the window manager leaves the key to the program.
        if (fullScreen_)
            ToggleFullScreen();
        else
            close();
        return true;
    }
    if (monitoring) ZoomKey(virtualKeyOf(key, e->modifiers()));
    return false;
}

IBaseFilter* TfKavroCCTV::liveVideo(TDisplayPanel* panel) const {
    if (mode_ == 1 && panel->Pla) return panel->Pla->Renderer().get();
    return panel->LiveVideo.get();
}

IBaseFilter* TfKavroCCTV::displayedVideo(TDisplayPanel* panel) const {
    if (isTab(ribbon_->currentTabName(), "rtsShot")) return panel->Shot ? panel->Shot->Renderer().get() : nullptr;
    if (mode_ == 1) return panel->Pla ? panel->Pla->Renderer().get() : nullptr;
    return panel->LiveVideo.get();
}

void TfKavroCCTV::ZoomKey(int vkCode) {
    if (!isZoomKey(vkCode)) return;
    const bool shotTab = isTab(ribbon_->currentTabName(), "rtsShot");
    for (int j = 1; j <= 9; ++j) {
        TDisplayPanel* p = previewPanel(j);
        if (!p || p->isHidden()) continue;
        try {
            if (shotTab) {
                if (p->Shot) p->Shot->DigitalZoom(vkCode);
            } else if (mode_ == 0) {
                TCameraChannel* channel = slots_ ? slots_->channels().channel(j) : nullptr;
                if (channel && channel->status().State == 2)
                    channel->post([vkCode](TKvAsfCap& cap) { cap.PtzKey(vkCode); },
                                  [j](const QString& error) {
                                      if (!error.isEmpty()) LogEvent(j, kEvtError, error);
                                  });
            } else if (p->Pla) {
                p->Pla->DigitalZoom(vkCode);
            }
        } catch (const std::exception& ex) {
            LogEvent(j, kEvtError, QString::fromUtf8(ex.what()));
        }
    }
}

// --- display panels -------------------------------------------------------------------------------

void TfKavroCCTV::AttachPreviewPanel(TDisplayPanel* panel) {
    connect(panel, &TDisplayPanel::panelResized, this, &TfKavroCCTV::PreviewPanelResize, Qt::UniqueConnection);
    connect(panel, &TDisplayPanel::panelDoubleClicked, this, &TfKavroCCTV::PreviewPanelDblClick, Qt::UniqueConnection);
    connect(panel, &TDisplayPanel::panelMousePressed, this, &TfKavroCCTV::PreviewPanelMouseDown, Qt::UniqueConnection);
    connect(panel, &TDisplayPanel::panelMouseMoved, this, &TfKavroCCTV::PreviewPanelMouseMove, Qt::UniqueConnection);
}

void TfKavroCCTV::PreviewPanelResize(TDisplayPanel* panel) {
    // The panel fits its video window itself; here only a window it does not show yet is placed.
    if (IBaseFilter* video = displayedVideo(panel); video && video != panel->shownVideo()) panel->showVideo(video);
}

void TfKavroCCTV::PreviewPanelDblClick(TDisplayPanel*) { ToggleFullScreen(); }

QString TfKavroCCTV::cameraPopupTitle(int camNo, bool timeCode, const QString& description, const QString& videoSource,
                                      const QString& ipCamUrl) {
    QString what;
    if (timeCode && !description.isEmpty())
        what = description;
    else if (videoSource == kNetworkCamera && !ipCamUrl.isEmpty())
        what = QString::fromStdString(urlWithoutSecrets(ipCamUrl.toStdString()));  // a title is no place for a password
    else if (!videoSource.isEmpty())
        what = videoSource;
    else
        what = QStringLiteral("Nieskonfigurowana");
    return QStringLiteral("Kamera %1 (%2)").arg(camNo).arg(what);
}

void TfKavroCCTV::buildPopups() {
    auto title = [](QMenu* menu) {
        QAction* t = menu->addAction(QString());
        t->setObjectName(QStringLiteral("popupTitle"));
        t->setEnabled(false);
        menu->addSeparator();
    };
    popupNormal_ = new QMenu(this);  // owned by this window
    popupNormal_->setObjectName(QStringLiteral("pmCamera"));
    title(popupNormal_);
    QAction* configure = popupNormal_->addAction(QStringLiteral("Skonfiguruj"), this, &TfKavroCCTV::bbCamSettingsClick);
    configure->setObjectName(QStringLiteral("bbCamSettings"));
    QAction* camFull = popupNormal_->addAction(QStringLiteral("Pełny ekran"), this, &TfKavroCCTV::bbCamFullClick);
    camFull->setObjectName(QStringLiteral("bbCamFull"));
    popupNormal_->addSection(QStringLiteral("Aplikacja"));
    popupNormal_->addAction(aFull_);
    popupNormal_->addAction(aMini_);
    popupNormal_->addAction(aStay_);

    popupFull_ = new QMenu(this);  // owned by this window
    popupFull_->setObjectName(QStringLiteral("pmCameraFull"));
    title(popupFull_);
    QAction* closeFull =
        popupFull_->addAction(QStringLiteral("Zamknij pełny ekran"), this, [this] { ToggleFullScreen(); });
    closeFull->setObjectName(QStringLiteral("bbCamFullClose"));
    popupFull_->addSeparator();
    for (QAbstractButton* b : viewItems()) {
        QAction* a = popupFull_->addAction(b->text().trimmed(), this, [this, b] {
            if (ownEnabled(b)) activateView(b);
        });
        a->setObjectName(b->objectName());
        a->setCheckable(true);
    }
    connect(popupFull_, &QMenu::aboutToShow, this, [this] {
        for (QAbstractButton* b : viewItems())
            if (auto* a = popupFull_->findChild<QAction*>(b->objectName())) {
                a->setChecked(b->isChecked());
                a->setEnabled(ownEnabled(b));
            }
    });
}

void TfKavroCCTV::PreviewPanelMouseDown(TDisplayPanel* panel, QMouseEvent* e) {
    if (e->button() != Qt::RightButton || !isTab(ribbon_->currentTabName(), "rtsPreview")) return;
    const int camNo = panel->number();
    QString caption = cameraPopupTitle(camNo, false, {}, {}, {});
    if (db_->isOpen()) {
        TSettingsTable& cams = db_->CamProps();
        if (cams.locate(QStringLiteral("Id"), camNo))
            caption = cameraPopupTitle(camNo, cams.fieldValue(QStringLiteral("TimeCode")).toBool(),
                                       cams.fieldValue(QStringLiteral("Description")).toString(),
                                       cams.fieldValue(QStringLiteral("VideoSource")).toString(),
                                       cams.fieldValue(QStringLiteral("IPCamURL")).toString());
    }
    SelectedCameraButton = QStringLiteral("bb%1").arg(camNo);
    QMenu* menu = fullScreen_ ? popupFull_ : popupNormal_;
    if (auto* t = menu->findChild<QAction*>(QStringLiteral("popupTitle"))) t->setText(caption);
    shownPopup_ = menu;
    menu->popup(e->globalPosition().toPoint());
}

// Dragging over the current camera's panel in the camera settings tab moves its time stamp.
void TfKavroCCTV::PreviewPanelMouseMove(TDisplayPanel* panel, QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton) || !isTab(ribbon_->currentTabName(), "rtsCamSettings") || !db_->isOpen())
        return;
    TSettingsTable& cams = db_->CamProps();
    if (!cams.hasCurrent() || cams.fieldValue(QStringLiteral("Id")).toInt() != panel->number()) return;
    if (!cams.fieldValue(QStringLiteral("Enabled")).toBool() ||
        !cams.fieldValue(QStringLiteral("VideoEnabled")).toBool() ||
        !cams.fieldValue(QStringLiteral("TimeCode")).toBool())
        return;
    TCameraChannel* channel = slots_ ? slots_->channels().channel(panel->number()) : nullptr;
    if (!channel) return;
    const TChannelStatus status = channel->status();
    if (status.State != 2 || status.VideoWidth <= 0) return;
    try {
        const QRect window = videoWindowRect(panel->LiveVideo.get());
        const QPoint pos = timeStampPosition(e->position().toPoint(), panel->size(), window.size(),
                                             QSize(status.VideoWidth, status.VideoHeight));
        db_->SetFieldValue(cams, camcol::TimeCodePosX, pos.x());
        db_->SetFieldValue(cams, camcol::TimeCodePosY, pos.y());
        if (applyFilterSettings) applyFilterSettings();
    } catch (const std::exception& ex) {
        LogEvent(panel->number(), kEvtError, QString::fromUtf8(ex.what()));
    }
}

void TfKavroCCTV::bbCamSettingsClick() {
    SelectViewButton(SelectedCameraButton);
    bCamSettingsClick();
}

void TfKavroCCTV::bbCamFullClick() {
    SelectViewButton(SelectedCameraButton);
    ToggleFullScreen();
}

void TfKavroCCTV::bCamSettingsClick() { ribbon_->openContextTab(QStringLiteral("rtsCamSettings")); }
void TfKavroCCTV::bAppSettingsClick() { ribbon_->openContextTab(QStringLiteral("rtsAppSettings")); }

// --- ribbon tabs --------------------------------------------------------------------------------

void TfKavroCCTV::attachDisplayedObjects(bool shotTab) {
    for (int j = 1; j <= 9; ++j) {
        TDisplayPanel* p = previewPanel(j);
        if (!p || !p->Shot) continue;  // no snapshot viewer: the live object keeps the panel
        p->showVideo(shotTab ? p->Shot->Renderer().get() : liveVideo(p));
    }
}

void TfKavroCCTV::RibbonTabChanging(const QString& from, const QString& to) {
    const char* const multiViews[] = {"bb14", "bb58", "bb19"};
    auto enableMultiViews = [this, &multiViews](bool on) {
        for (const char* n : multiViews)
            for (QAbstractButton* b : viewItems())
                if (b->objectName() == QLatin1String(n)) b->setEnabled(on);
    };
    auto colourMain = [this](const QColor& c) {
        QPalette pal = pMain_->palette();
        pal.setColor(QPalette::Window, c);
        pMain_->setPalette(pal);
    };
    if (isTab(from, "rtsCamSettings")) {
        if (commitCameraEditor) commitCameraEditor();
        if (refreshDiskBars) refreshDiskBars();
        enableMultiViews(true);
        vgCamProps_->hide();
        colourMain(Qt::black);
        ribbon_->moveGroup(barcam_, ribbon_->tabByName(QStringLiteral("rtsPreview")), 1);
    }
    if (isTab(to, "rtsCamSettings")) {
        ribbon_->moveGroup(barcam_, ribbon_->tabByName(QStringLiteral("rtsCamSettings")), 0);
        enableMultiViews(false);
        QString last = CurrentViewName();
        if (db_->isOpen() && db_->AppProps().hasCurrent())
            last = db_->AppProps().fieldValue(QStringLiteral("LastView")).toString();
        SelectViewButton(last);
        vgCamProps_->show();
        if (cameraEditorShown) cameraEditorShown();
        colourMain(QColor(0x40, 0x40, 0x40));
    }
    if (isTab(to, "rtsShot"))
        attachDisplayedObjects(true);
    else if (isTab(from, "rtsShot"))
        attachDisplayedObjects(false);
    SetCameraShortcuts(isTab(to, "rtsPreview") || isTab(to, "rtsShot"));
    if (isVisible() && !isActiveWindow()) {
        raise();
        activateWindow();
    }
}
