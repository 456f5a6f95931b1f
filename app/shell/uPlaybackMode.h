// TPlaybackMode: the playback mode of the main window and the snapshot commands. One range, one
// seek bar, one Start/Stop pair and one clock drive the nine timeline players together; snapshots
// freeze the pictures of all cameras into the tab "Zdjęcie", from where they are saved, printed
// (lp) or opened (xdg-open).
//
// The players (Pla) and snapshot viewers (Shot) belong to the display panels and to the main
// thread. Preparing a range runs one worker per panel (RunOnAllPanels operation 2), each with its
// own database connection, building its player's timeline while the main thread waits; the main
// thread then loads the first segment of each. Esc during the wait (when the user confirms) stops
// the workers before their next file; the players they had not finished stay empty until the next
// range change. Snapshots grab the picture each panel's renderer
// shows (operations 0 and 1) on the main thread and write it into the program's private folder.
//
// Fast play is made of seek jumps: every 1000 ms pulse moves all players by the same jump on top
// of normal playing, so the nine stay on one time axis. A jump of (rate - 1) seconds per second
// gives the rate the button names.
//
// Thread: main thread only, except RunPanelOperation (on the panel's worker).
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QDateTimeEdit;
class QMenu;
class QSlider;
class QToolButton;
class QWidget;
class TCameraSlots;
class TDisplayPanel;
class TKvAsfPla;
class TKvAsfSimplePla;
class TRibbonGroup;
class TfKavroCCTV;
struct IBaseFilter;

// One line of the events list.
struct TPlaybackEvent {
    int Camera = 0;
    int BarPosition = 0;  // seek-bar steps (0.1 s)
    QDateTime Time;
    int64_t Marker = 0;  // timeline position
};

// The events list from the markers of all cameras (camera order): one entry per 6-second bucket of
// timeline, the first camera's, in time order.
std::vector<TPlaybackEvent> GroupPlaybackEvents(const std::vector<TPlaybackEvent>& markers);
// The seek bar's window of width `width` steps around `pos` within [0, total]; width < 0: all.
std::pair<int, int> SeekWindow(int total, int pos, int width);
// The range a preset gives ("Od dzisiaj", "Wczoraj", ...: the button names), from the current range
// and the present time.
std::pair<QDateTime, QDateTime> RangePreset(const QString& button, const QDateTime& start, const QDateTime& stop,
                                            const QDateTime& now);
// A name in `folder` for a copy of `fileName`: its own when free, else "<stem>-2.<ext>", "-3", ...
QString FreeCopyName(const QString& folder, const QString& fileName);

class TPlaybackMode : public QObject {
    Q_OBJECT
public:
    // The rate buttons: caption and jump (tenths of a second per 1000 ms pulse).
    struct Rate {
        const char* name;
        const char* caption;
        int jump;
    };
    static const std::vector<Rate>& Rates();

    TPlaybackMode(TfKavroCCTV* window, TCameraSlots* cameraSlots, const QString& databasePath);
    ~TPlaybackMode() override;

    // A player and a snapshot viewer for every panel (no-recording clip `noRecordFile`).
    void CreatePlayers(const std::string& noRecordFile, bool restrictFilters, bool preferVMR9);
    // Fills the group "Odtwarzanie" and the snapshot tab's commands.
    void BuildRibbon(TRibbonGroup* group, QWidget* shotTab);
    // The snapshot button of surveillance mode: live snapshots, and the "Zapisz" menu.
    void AttachSurveillanceShot(QToolButton* survShot);
    // The selection menu of a snapshot command (0 Zapisz, 1 Drukuj, 2 Edytuj).
    QMenu* SelectionMenu(QWidget* parent, int command);
    // SetMode's part: defaults of the range on entering, the refresh timer only in playback mode.
    void ModeChanged(int mode);
    // Shutdown: players paused, timers off.
    void Leave();
    // The range captions (visual refresh).
    void RefreshRangeCaptions();

    // --- commands -------------------------------------------------------------------------------
    void PreparePlayback();
    void RunPanelOperation(TDisplayPanel* panel, int operation, const QVariantList& args);
    void StartClick();
    void StopClick();
    void TimPlaRenderTimer();
    void TimPlaRefreshTimer();
    void TimFastForwardTimer();
    void SynchronizePlayers(bool force = false);
    void ApplySeekPrecision(int width);
    void JumpToRecording(bool next);
    void FillEventsMenu(QMenu* menu);
    void PlayRateSelect(int jump);
    void StepPosition(int seconds);
    void ApplyPreset(const QString& button);
    void TakeSnapshots(bool fromPlayback);
    // 0 Zapisz, 1 Drukuj, 2 Edytuj; selection -1 all, 0 visible panels, N camera N.
    void ShotOperation(int command, int selection);

    // --- state ------------------------------------------------------------------------------------
    TKvAsfPla* Player(int camera) const;
    TKvAsfSimplePla* ShotViewer(int camera) const;
    QDateTimeEdit* StartEdit() const { return bePlayStartTime_; }
    QDateTimeEdit* StopEdit() const { return bePlayStopTime_; }
    QDateTimeEdit* CurrentTimeEdit() const { return bePlayCurrentTime_; }
    QSlider* SeekBar() const { return tbPlaySeek_; }
    int RateJump() const { return rateJump_; }
    bool StartDown() const;
    int PrepareCount() const { return prepareCount_; }

    QTimer TimPlaRender, TimPlaRefresh, TimFastForward;
    int SyncIntervalMs = 5000;
    // Seams: the present time, the folder dialog of "Zapisz" (empty = cancelled), starting an
    // outside program (false when it cannot be started).
    std::function<QDateTime()> now;
    std::function<QString(const QString& title)> chooseFolder;
    std::function<bool(const QString& program, const QStringList& args)> startProgram;

private:
    void rangeChanged();
    void pressStop();
    void setBar(int position);
    QString snapshotOf(TDisplayPanel* panel, IBaseFilter* renderer);
    void showShot(TDisplayPanel* panel, const QString& file);

    TfKavroCCTV* window_;
    TCameraSlots* slots_;
    QString databasePath_;
    QDateTimeEdit* bePlayStartTime_ = nullptr;
    QDateTimeEdit* bePlayStopTime_ = nullptr;
    QDateTimeEdit* bePlayCurrentTime_ = nullptr;
    QSlider* tbPlaySeek_ = nullptr;
    QToolButton* bPlayStart_ = nullptr;
    QToolButton* bPlayStop_ = nullptr;
    QToolButton* rgPlayStartTime_ = nullptr;
    QToolButton* rgPlayStopTime_ = nullptr;
    QToolButton* rgPlayPosition_ = nullptr;
    QToolButton* rateButton_ = nullptr;
    QActionGroup* precision_ = nullptr;
    std::vector<QSlider*> fineSliders_;
    int fineBase_ = 0;
    bool seekRequested_ = false;
    int rateJump_ = 0;
    qint64 lastSync_ = 0;
    int prepareCount_ = 0;
    bool editing_ = false;                    // the editors are being set by the program
    std::atomic<bool> cancelPrepare_{false};  // set on the main thread, read by the preparing workers
};
