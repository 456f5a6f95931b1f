// TCameraSlots: the nine camera slots of the main window. A slot joins the CamProps row with that
// Id, its display panel "ppn<Id>" in the preview box and its camera channel (which owns the capture
// object). This class creates the slots at start-up, loads each camera's settings into its channel,
// re-applies them when they change, and offers the ways the rest of the window reaches a slot: the
// current camera's channel, iteration over the panels, the owner of a device, and one worker per
// panel.
//
// Applying reads the row once (TCameraConfig), decides here what needs the database or the other
// cameras, hands it to the channel and waits for it (the main window's progress bracket keeps the
// window painting); the messages to the user and the values written back come after, from the
// channel's outcome.
//
// Thread: main thread only (the database cursors and the panels belong to it), except the device
// listing thread (touches only the two device lists, joined before they are read) and the
// RunOnAllPanels workers (each touches only its own panel's objects).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <array>
#include <functional>

#include "TDisplayPanel.h"
#include "app/channel/EKavroCCTV.h"
#include "app/channel/uCameraChannels.h"
#include "app/settings/uCameraConfig.h"

class TSettingsDatabase;
struct TApplyRequest;
struct TApplyOutcome;

// Cursor of FirstPanel / NextPanel.
struct TPanelCursor {
    TDisplayPanel* Panel = nullptr;
    int No = 0;
};

// Per-panel operations run by RunOnAllPanels (their meaning belongs to playback mode).
using TPanelOperation = std::function<void(TDisplayPanel* panel, int operation, const QVariantList& args)>;

class TCameraSlots : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 9;

    // db: the main connection (its CamProps cursor is the current camera); channels: the camera
    // channels of the window; previewBox: "pPrev", the parent of the panels; the three one-shot timers of the window (lazy load 200 ms, camera
    // changer 400 ms, filter changer 100 ms). All outlive this object. The changers are connected
    // here; the lazy-load timer's owner calls TimLazyLoadTimer.
    TCameraSlots(TSettingsDatabase* db, TCameraChannels& channels, QWidget* previewBox, QTimer& lazyLoad,
                 QTimer& camChanger, QTimer& filterChanger, QObject* parent = nullptr);
    ~TCameraSlots() override;

    // --- what the main window supplies ------------------------------------------------------
    // The ProgressUpdate bracket of the main window (may throw EAbort).
    std::function<void(double max, double position)> progressUpdate;
    // True while the ribbon shows the camera settings tab (questions are asked only then).
    std::function<bool()> cameraSettingsTabShown;
    // Opens the device settings of the current camera (the camera editor's command).
    std::function<void()> showVideoDeviceSettings;
    // Plays an alarm sound once, asynchronously.
    std::function<void(const QString& name)> playAlarmSound;
    // Wires a new panel's resize, double click and mouse signals to the window.
    std::function<void(TDisplayPanel* panel)> attachPanelHandlers;
    // Switches capture on as the "Start" button does (end of the start-up load).
    std::function<void()> switchCaptureOn;
    // Operations of RunOnAllPanels, and what tells the running ones to stop when the wait is
    // cancelled (called on the main thread before the workers are joined).
    TPanelOperation panelOperation;
    std::function<void()> panelOperationsCancelled;

    // --- creation and loading -----------------------------------------------------------------
    // Lists the devices (bounded by deviceListTimeoutMs), creates the nine slots and arms the lazy
    // load. RestrictFilters / PreferVMR9 come from the USEEXTERNALCODECS / DISABLEVMR9 switches.
    void CreateCameraSlots(bool useExternalCodecs, bool disableVmr9, bool restartWrite);
    // Frees every capture object (on its channel) and every panel with its objects (shutdown).
    void FreeDisplayPanels();
    QTimer& TimLazyLoad;       // 200 ms, one-shot: TimLazyLoadTimer
    QTimer& TimCamChanger;     // 400 ms, one-shot: ApplyCameraSettings(false)
    QTimer& TimFilterChanger;  // 100 ms, one-shot: ApplyFilterSettings()
    void TimLazyLoadTimer();
    int deviceListTimeoutMs = 120000;

    // Device lists: "name=path" lines of the capture devices present.
    const QStringList& videoDevices() const { return videoDevices_; }
    const QStringList& audioDevices() const { return audioDevices_; }
    // The names of the lists (the part before "="), for the editor's pick lists.
    QStringList videoDeviceNames() const;
    QStringList audioDeviceNames() const;

    // --- applying settings (current CamProps row) ----------------------------------------------
    // Applies the row to its channel and waits for it.
    void ApplyCameraSettings(bool quiet);
    // Queues the detector, lens and PTZ settings to the current camera's channel (no wait); the
    // panel takes the aspect ratio at once.
    void ApplyFilterSettings();
    // Queues the recording settings to the current camera's channel (no wait); the panel takes the
    // alarm colour and sound at once (played unless quiet).
    void ApplyRecordingSettings(bool quiet);
    // A change of an editor row with this tag: 0 restarts the camera after 400 ms of quiet, 1
    // re-sends the filter settings after 100 ms, 2 pushes the recording settings at once, 3 is the
    // editor's own (lens rows), negative does nothing.
    void RowTagChanged(int tag);

    // --- reaching the slots ---------------------------------------------------------------------
    // The channel of the current row's camera; EKavroCCTV "Brak kamery" when it has no capture
    // object.
    TCameraChannel& CurrentChannel();
    TCameraChannels& channels() const { return channels_; }
    bool FirstPanel(TPanelCursor& cursor) const;
    bool NextPanel(TPanelCursor& cursor) const;
    TDisplayPanel* panel(int number) const;
    int FindVideoSourceOwner(const QString& deviceName, int camNo);
    int FindAudioSourceOwner(const QString& deviceName, int camNo);
    bool IsUsbVideoDevice(const QString& deviceName) const;
    int CountUsbVideoCameras();
    int CountEnabledCameras();
    // One worker thread per panel running panelOperation; waits with progress.
    void RunOnAllPanels(int operation, const QVariantList& args);

signals:
    // The start-up load has applied every camera (the ribbon may be enabled).
    void loaded();

private:
    TApplyOutcome runApply(TCameraChannel& channel, const TApplyRequest& request);
    void showRecordingAlarm(const TCameraConfig& config, bool quiet);
    void writeBack(int id, const QString& field, const QVariant& value);

    TSettingsDatabase* db_;
    TCameraChannels& channels_;
    QWidget* previewBox_;
    std::array<QPointer<TDisplayPanel>, kSlotCount> panels_;  // owned by the preview box
    QStringList videoDevices_, audioDevices_;
    bool restartWrite_ = false;
};
