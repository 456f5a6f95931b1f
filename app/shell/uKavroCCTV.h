// The main window of the station. The class is one form split by concern into several files:
//   uKavroCCTV.cpp         the frame: ribbon, page control, status bar, timers, window events
//   uKavroCCTVStartup.cpp  InitMainWindow / InitUserInterface / ShutdownMainWindow /
//                          ReleaseUserInterface, the access password
//   uKavroCCTVCommands.cpp hide and restore, hotkey, autostart, suspend, ProgressUpdate
//   uKavroCCTVPending.cpp  the steps of start-up and shutdown whose subsystems come later
// Thread: main thread only; other threads reach it through LogEvent / LogTrace (queued calls).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

#include "StartupOptions.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QProgressBar;
class QResizeEvent;
class QShortcut;
class TDisplayPanel;
class TKvAsfBase;
struct IBaseFilter;
class TRibbonGroup;
class QStackedWidget;
class QToolButton;
class QWidget;
class GlobalHotkey;
class PowerEvents;
class TEventJournal;
class TEvtLogPage;
class TMainRibbon;
class TSettingsDatabase;
class TStatusLine;
class TfReminder;
class TScheduleControl;
class TSchedulerView;
class TScaleGallery;
class TPlaybackMode;
class TCameraChannels;
class TCamPropsEditor;
class TAppPropsEditor;
// Frees the camera channels where their type is known (uKavroCCTVSlots.cpp).
struct TCameraChannelsDeleter {
    void operator()(TCameraChannels* object) const;
};
class TCameraSlots;
// Frees the camera slots where their type is known (uKavroCCTVSlots.cpp).
struct TCameraSlotsDeleter {
    void operator()(TCameraSlots* object) const;
};
class TRecordingControl;
class TSurveillanceCycle;
class TPerfMon;
struct TPerfMonDeleter {
    void operator()(TPerfMon* object) const;
};
struct TReportContext;
// Frees the recording control where its type is known (uKavroCCTVSurveillance.cpp).
struct TRecordingControlDeleter {
    void operator()(TRecordingControl* object) const;
};
class TRecordingRepair;
// Frees the repair of unfinished recordings where its type is known (uKavroCCTVStartup.cpp).
struct TRecordingRepairDeleter {
    void operator()(TRecordingRepair* object) const;
};

// Thrown by ProgressUpdate when the user cancels the running operation: it ends the operation
// silently (the application's handler does not report it).
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operacja przerwana"; }
};

class TfKavroCCTV : public QMainWindow {
    Q_OBJECT

public:
    explicit TfKavroCCTV(const StartupOptions& options = {}, QWidget* parent = nullptr);
    ~TfKavroCCTV() override;

    // --- start-up and shutdown ----------------------------------------------------------------
    // Opens databasePath and prepares the window. Returns false when the user cancelled the
    // access password: the window is closed and the program ends (ShutdownMainWindow still runs).
    // Throws (EDatabaseError and others) when start-up cannot go on.
    bool InitMainWindow(const QString& databasePath);
    void InitUserInterface();
    void ShutdownMainWindow();
    void ReleaseUserInterface();
    // The last run ended without shutting down: InitMainWindow then repairs the recordings it left
    // unfinished (in the background). Set before InitMainWindow.
    void setLastRunUnclean(bool unclean) { lastRunUnclean_ = unclean; }
    TRecordingRepair* recordingRepair() const { return repair_.get(); }
    // Logs the unclean end and starts the repair over the cameras' recording folders.
    void StartRecordingRepair();
    bool AskAccessPassword();

    // --- hide, restore, settings with an immediate effect -------------------------------------
    bool RegisterRestoreHotkey();
    void bHideClick();
    void onHotkey();
    static void HideOnStartChange(bool hideOnStart);
    static void AutostartChange(bool autostart);
    // "Ctrl+Alt+K" for a packed shortcut; empty for 0.
    static QString HideShortcutText(int packedShortcut);

    // --- busy protocol --------------------------------------------------------------------------
    // position -1 begins, 2147483647 ends, anything between is a step of max. Throws EAbort when
    // the user answers Yes to the Esc question.
    void ProgressUpdate(double max, double position);
    bool progressAborted() const { return aborted_; }

    // --- system suspend -------------------------------------------------------------------------
    void onSystemSuspend();
    static bool systemSuspending();
    // The successor's command line, "\"<program>\" /SUSPEND[ /RESTARTWRITE]".
    static QString successorCommandLine(const QString& programPath, bool captureWasOn);

    // --- frame ----------------------------------------------------------------------------------
    TMainRibbon* ribbon() const { return ribbon_; }
    QStackedWidget* pc() const { return pc_; }
    TStatusLine* statusLine() const { return statusLine_; }
    QProgressBar* pbProgress() const { return pbProgress_; }
    TEvtLogPage* eventLogPage() const { return evtPage_; }
    TSettingsDatabase* database() const { return db_.get(); }
    TEventJournal* journal() const { return journal_; }
    const StartupOptions& options() const { return options_; }
    bool compactMode() const { return compact_; }
    void setCompactMode(bool on);
    bool stayOnTop() const { return stayOnTop_; }
    void setStayOnTop(bool on);
    // Opens the event-log tab (button "Dziennik zdarzeń", click on the status line).
    void openEventLog();
    void onRibbonTabChanged(int index);

    // The nine camera slots (created by InitMainWindow; nullptr before).
    TCameraSlots* cameraSlots() const { return slots_.get(); }
    // The capture switch, disk bars and clean-up; the surveillance timers' work. Created with the
    // camera slots.
    TRecordingControl* recordingControl() const { return recording_.get(); }
    TSurveillanceCycle* surveillanceCycle() const { return cycle_; }
    // The capture schedule (uKavroCCTVSchedule.cpp): its check and message handler (created with
    // the recording control), the countdown window and the calendar of the tab "Przechwytywanie".
    TScheduleControl* scheduleControl() const { return schedule_; }
    TfReminder* reminder() const { return reminder_.get(); }
    TSchedulerView* schedulerView() const { return schedulerView_; }
    // Playback mode and snapshots (uKavroCCTVPlayback.cpp; created with the camera slots).
    TPlaybackMode* playbackMode() const { return playback_; }
    // The installed manual ("Plik pomocy").
    QString HelpFile() const;

    // Timers of the form (their handlers belong to the surveillance, schedule and playback parts).
    QTimer TimSched, TimDetectors, TimVisualRefresh, TimSB, TimLazyLoad, TimCamChanger, TimFilterChanger;

protected:
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildRibbon();
    void buildPages();
    void buildStatusBar();
    void applyStoredGeometry();
    void storeGeometry();

    // Steps of start-up and shutdown that belong to parts built later; each is called at its
    // place (uKavroCCTVPending.cpp).
    void SetBusyCursorResource();
    void AttachCameraEditorButtons();
    void LoadAlarmSoundNames();
    void CopySnapshotMenus();
    void CreatePerformanceMeter();
    void FreePerformanceMeter();
    void CreateCameraSlots();
    void CreateSurveillance();
    void TimLazyLoadTimer();
    void RefreshDiskBars();
    bool CaptureIsOn() const;
    void SwitchCaptureOn();
    void SwitchCaptureOff();
    void CloseInformationWindow();
    // The load meters' labels, on the visual refresh (uKavroCCTVHelp.cpp).
    void RefreshLoadMeters();
    // The help menu of the ribbon's "Pomoc" button; what the support report says of the program.
    void buildHelpMenu(QToolButton* button);
    TReportContext ReportContext() const;
    void LeavePlaybackMode();
    void FreeDisplayPanels();
    void ApplyGlassFrame(bool enabled);
    void ReadLocalAddresses();
    void buildSchedulerRibbon(QWidget* tab);
    void buildSchedulerPage(QWidget* page);
    void CreateSchedule();
    void CreatePlayback();
    void SchedulerPageShown();
    // The camera and application settings editors (uKavroCCTVEditors.cpp), made with the slots.
    void CreateSettingsEditors();
    void ShowVideoDeviceSettings();
    void ShowAudioDeviceSettings();
    TCamPropsEditor* camEditor_ = nullptr;  // owned by this window (QObject child)
    TAppPropsEditor* appEditor_ = nullptr;  // owned by this window (QObject child)
    QStringList alarmSoundNames_;           // LoadAlarmSoundNames

public:
    TCamPropsEditor* camPropsEditor() const { return camEditor_; }
    TAppPropsEditor* appPropsEditor() const { return appEditor_; }

private:

    StartupOptions options_;
    std::unique_ptr<TSettingsDatabase> db_;
    // The capture objects' channels; they outlive the slots, the recording control and the cycle.
    std::unique_ptr<TCameraChannels, TCameraChannelsDeleter> channels_;
    std::unique_ptr<TCameraSlots, TCameraSlotsDeleter> slots_;  // main thread; freed before the database
    std::unique_ptr<TRecordingControl, TRecordingControlDeleter> recording_;  // main thread
    TSurveillanceCycle* cycle_ = nullptr;  // owned by this window (QObject child)
    std::unique_ptr<TfReminder> reminder_;        // a top-level window of its own, freed with this one
    TScheduleControl* schedule_ = nullptr;        // owned by this window (QObject child)
    TPlaybackMode* playback_ = nullptr;           // owned by this window (QObject child)
    TSchedulerView* schedulerView_ = nullptr;     // owned by the page "tsScheduler"
    TScaleGallery* schedulerScale_ = nullptr;     // owned by its ribbon group
    TEventJournal* journal_ = nullptr;    // owned by this window (QObject child)
    TMainRibbon* ribbon_ = nullptr;       // owned by this window
    QStackedWidget* pc_ = nullptr;        // owned by this window
    TEvtLogPage* evtPage_ = nullptr;      // owned by pc_
    TStatusLine* statusLine_ = nullptr;   // owned by the status bar
    QProgressBar* pbProgress_ = nullptr;  // owned by the status bar
    GlobalHotkey* hotkey_ = nullptr;      // owned by this window
    PowerEvents* power_ = nullptr;        // owned by this window
    std::unique_ptr<TPerfMon, TPerfMonDeleter> perfMon_;  // load meters, from initialisation to shutdown
    std::unique_ptr<TRecordingRepair, TRecordingRepairDeleter> repair_;  // after an unclean end, until shutdown
    bool lastRunUnclean_ = false;

    bool initialised_ = false;
    bool shutDown_ = false;
    bool compact_ = false;
    bool stayOnTop_ = false;
    bool pinPosition_ = false;  // "NOMOVE"
    QPoint pinnedPos_;
    bool aborted_ = false;     // ProgressUpdate bracket
    bool escPressed_ = false;  // Esc seen during a ProgressUpdate bracket
    bool inProgress_ = false;
    bool restoringPosition_ = false;
    QString localAddresses_;
    QString streamUrlTemplate_;

    // --- preview, views and window modes (uKavroCCTVView.cpp) --------------------------------
public:
    // Lays pPrev out 4:3 inside pMain and re-lays the current view (pMain's resize handler). Does
    // nothing while the layout is suspended.
    void LayoutPreview();
    void suspendLayout() { ++layoutSuspended_; }
    void resumeLayout() { --layoutSuspended_; }
    // Shows panels first..last in an n x n grid (n 0: all hidden), stores the view in LastView and
    // makes camera `first` the current CamProps row.
    void ShowCameraView(int first, int last, int n);
    void SelectViewButton(const QString& name);
    QString CurrentViewName() const;
    void SetCameraShortcuts(bool active);
    void ToggleFullScreen();
    bool fullScreenMode() const { return fullScreen_; }
    void aMiniExecute();
    void SetMode(int mode);
    int mode() const { return mode_; }
    void ZoomKey(int vkCode);
    // The form's key preview; true when the key was swallowed.
    bool FormKeyDown(QKeyEvent* e);
    // Wires a display panel's resize, double click and mouse signals to the handlers below.
    void AttachPreviewPanel(TDisplayPanel* panel);
    void PreviewPanelResize(TDisplayPanel* panel);
    void PreviewPanelDblClick(TDisplayPanel* panel);
    void PreviewPanelMouseDown(TDisplayPanel* panel, QMouseEvent* e);
    void PreviewPanelMouseMove(TDisplayPanel* panel, QMouseEvent* e);
    void bbCamSettingsClick();
    void bbCamFullClick();
    void bCamSettingsClick();
    void bAppSettingsClick();
    // The caption of a camera's popup title for its CamProps values.
    static QString cameraPopupTitle(int camNo, bool timeCode, const QString& description, const QString& videoSource,
                                    const QString& ipCamUrl);
    // The popup shown by the last right click (nullptr before the first).
    QMenu* cameraPopup() const { return shownPopup_; }
    QWidget* pMain() const { return pMain_; }
    QWidget* pPrev() const { return pPrev_; }
    QWidget* vgCamProps() const { return vgCamProps_; }
    TDisplayPanel* previewPanel(int number) const;
    QString SelectedCameraButton;

    // Hooks filled by the parts that own the behaviour behind them (may stay empty).
    std::function<void(bool start)> recordingButtonClicked;  // "Start" (true) / "Stop" (false)
    std::function<void()> applyFilterSettings;  // the current camera's detector settings
    std::function<void()> refreshDiskBars;
    std::function<void()> commitCameraEditor;   // the editor's pending value, on leaving its tab
    std::function<void()> cameraEditorShown;    // entering the camera settings tab
    std::function<void()> cameraRowChanged;     // the current CamProps row moved (a view was chosen)
    std::function<void(int mode)> modeChanged;  // playback refresh timer and range editors

protected:
    void resizeEvent(QResizeEvent* e) override;  // FormResize

private:
    void installViewEventFilter();
    void buildViewButtons(TRibbonGroup* group);
    void activateView(QAbstractButton* button);
    // The renderer of the object that shows the live picture (capture or, in playback, the player).
    IBaseFilter* liveVideo(TDisplayPanel* panel) const;
    void buildPopups();
    void RibbonTabChanging(const QString& from, const QString& to);
    void attachDisplayedObjects(bool shotTab);
    // The renderer of the object the panel shows in this mode and tab (null = none).
    IBaseFilter* displayedVideo(TDisplayPanel* panel) const;
    QList<QAbstractButton*> viewItems() const;  // the items of the group "Kamera", in order

    QWidget* pMain_ = nullptr;           // owned by the page "Monitoring"
    QWidget* pPrev_ = nullptr;           // owned by pMain_
    QWidget* vgCamProps_ = nullptr;      // owned by the page "Monitoring"
    TRibbonGroup* barcam_ = nullptr;     // owned by the ribbon tab it sits on
    QButtonGroup* viewGroup_ = nullptr;  // owned by this window
    QAbstractButton* bb0_ = nullptr;     // owned by barcam_, never shown
    QList<QShortcut*> viewShortcuts_;    // owned by this window; saved key in property "savedKey"
    QAction* aFull_ = nullptr;           // owned by this window
    QAction* aMini_ = nullptr;           // owned by this window
    QAction* aStay_ = nullptr;           // owned by this window
    QMenu* popupNormal_ = nullptr;       // owned by this window
    QMenu* popupFull_ = nullptr;         // owned by this window
    QMenu* shownPopup_ = nullptr;
    QObject* keyPreview_ = nullptr;  // owned by this window
    int mode_ = 0;                   // 0 surveillance, 1 playback
    int layoutSuspended_ = 0;
    bool fullScreen_ = false;
    QRect savedGeometry_;  // normal geometry before full screen
    Qt::WindowStates savedState_;
    QString currentTab_;  // the ribbon tab before a change
};
