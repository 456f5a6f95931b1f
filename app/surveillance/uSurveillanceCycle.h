// TSurveillanceCycle: what the main window's surveillance timers do.
//
//  - TimDetectorsTimer (TimDetectors, 250 ms): turns each camera's DetectionActive into the alarm
//    frame and the alarm sound of its display panel; while the camera settings tab is shown, feeds
//    the motion and sound meters of the current camera.
//  - TimVisualRefreshTimer (TimVisualRefresh, 1000 ms): recording time, remote-preview clients,
//    the disk bars, load meters and playback-range captions (hooks the window fills, since those
//    belong to other parts of it), and the fading of the status-bar message.
//  - TimSBTimer (TimSB, 100 ms): lets a faded status message run out of its panel.
//
// The window owns the timers and connects their timeouts to these handlers; the cycle arms and
// disarms TimSB itself.
//
// Thread: main thread only. It never calls a capture object (those live on their channels'
// threads): detection comes from each channel's published status, the stream clients from the
// channel's read of the object's atomic counter.
#pragma once

#include <QDateTime>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/slots/TDisplayPanel.h"
#include "uDetectionGroup.h"
#include "uFadeColor.h"

class TCameraChannel;
class TCameraSlots;
class TStatusLine;

// PlaySound of the platform: plays a system sound event name or a sound file once,
// asynchronously (the default sound when neither is found); raises EDirectShowException with the
// platform's error when nothing can be played.
void PlayAlarmSound(const QString& name);

class TSurveillanceCycle : public QObject {
    Q_OBJECT
public:
    static constexpr int kSoundCountdown = 20;  // ticks; the sound repeats every 21 ticks (5.25 s)
    static constexpr int kFrameFadeStep = 15;   // per colour byte per detector tick
    static constexpr int kStatusFadeStep = 5;   // per colour byte per second
    static constexpr int kStatusFadeFloor = 60;
    static constexpr int kStatusScrollRed = 120;  // the message scrolls once its red byte is at most this
    static constexpr int kStatusMaxChars = 512;

    using TPanelList = std::function<std::vector<TDisplayPanel*>()>;
    using TChannelOf = std::function<TCameraChannel*(int number)>;
    using TCurrentChannel = std::function<TCameraChannel*()>;

    // panels: the display panels in slot order; channelOf: the camera channel of a slot number
    // (null = none); currentChannel: the channel of the current CamProps row (may raise EKavroCCTV
    // "Brak kamery").
    TSurveillanceCycle(TPanelList panels, TChannelOf channelOf, TCurrentChannel currentChannel,
                       QObject* parent = nullptr);
    // The panels of the slots (FirstPanel / NextPanel), their channels and CurrentChannel; the slots
    // outlive this.
    explicit TSurveillanceCycle(TCameraSlots* cameraSlots, QObject* parent = nullptr);

    // The status-bar panel that fades and scrolls, and TimSB (100 ms), whose timeout is connected
    // here. Both outlive this object.
    void setStatusLine(TStatusLine* line, QTimer* timSB);
    // The meters and sliders of the "Detekcja" group (buildDetectionGroup).
    void setDetectionMeters(const TDetectionMeters& meters) { meters_ = meters; }

    // --- what the main window supplies ------------------------------------------------------
    // Plays a panel's alarm sound once; raises on failure. Default: PlayAlarmSound.
    std::function<void(const QString& name)> playSound;
    // When set, a failing alarm sound is handed here (its error text) and the tick goes on; when
    // empty, the error leaves TimDetectorsTimer for the application's handler.
    std::function<void(const QString& errorText)> soundFailed;
    // True while the ribbon shows the camera settings tab "Ustawienia kamer" (rtsCamSettings).
    std::function<bool()> cameraSettingsTabShown;
    // The thresholds of the current row (MotionDetectionLevel, VoiceDetectionLevel). Empty: the
    // values of the sensitivity sliders.
    std::function<int()> motionDetectionLevel;
    std::function<int()> voiceDetectionLevel;
    // Recording state of the capture switch (IsCapturing, RecordingTimeStart).
    std::function<bool()> isCapturing;
    std::function<QDateTime()> recordingTimeStart;
    // The visual refresh's other steps: disk bars with warnings and automatic clean-up, load
    // meters, playback-range captions. Each may be empty.
    std::function<void()> refreshDiskBars;
    std::function<void()> refreshLoadMeters;
    std::function<void()> refreshPlaybackRange;
    // The labels the visual refresh writes (may be null): lRecordingTime, bsRecordingStreams.
    QLabel* lRecordingTime = nullptr;
    QLabel* bsRecordingStreams = nullptr;

    // --- timer handlers -------------------------------------------------------------------------
    void TimDetectorsTimer();
    void TimVisualRefreshTimer();
    void TimSBTimer();
    // Step 5 of the visual refresh: fades the status message by one step.
    void FadeStatusMessage();
    // The level meters of the current camera (step 2 of the detector tick).
    void RefreshLevelMeters();

    // The sum of the live-stream viewers over the panels' camera channels.
    int CountStreamClients() const;
    // "HH:NN:SS" of now - start while capturing (hours wrap at 24), else "00:00:00".
    static QString recordingTimeText(bool capturing, const QDateTime& start, const QDateTime& now);

private:
    void playPanelSound(const QString& name);

    TPanelList panels_;
    TChannelOf channelOf_;
    TCurrentChannel currentChannel_;
    TStatusLine* statusLine_ = nullptr;
    QTimer* timSB_ = nullptr;
    TDetectionMeters meters_;
};
