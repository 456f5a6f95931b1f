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
#include <QTimer>
#include <exception>
#include <memory>

#include "StartupOptions.h"

class QProgressBar;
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
    void CreateDeviceLists();
    void FreeDeviceLists();
    void SetBusyCursorResource();
    void AttachCameraEditorButtons();
    void LoadAlarmSoundNames();
    void CopySnapshotMenus();
    void CreatePerformanceMeter();
    void FreePerformanceMeter();
    void CreateCameraSlots();
    void TimLazyLoadTimer();
    void SelectViewButton(const QString& name);
    void RefreshDiskBars();
    bool CaptureIsOn() const;
    void SwitchCaptureOn();
    void SwitchCaptureOff();
    void CloseInformationWindow();
    void LeavePlaybackMode();
    void FreeDisplayPanels();
    void ApplyGlassFrame(bool enabled);
    void ReadLocalAddresses();

    StartupOptions options_;
    std::unique_ptr<TSettingsDatabase> db_;
    TEventJournal* journal_ = nullptr;    // owned by this window (QObject child)
    TMainRibbon* ribbon_ = nullptr;       // owned by this window
    QStackedWidget* pc_ = nullptr;        // owned by this window
    TEvtLogPage* evtPage_ = nullptr;      // owned by pc_
    TStatusLine* statusLine_ = nullptr;   // owned by the status bar
    QProgressBar* pbProgress_ = nullptr;  // owned by the status bar
    GlobalHotkey* hotkey_ = nullptr;      // owned by this window
    PowerEvents* power_ = nullptr;        // owned by this window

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
};
