/*
 * Does the periodic work behind the alarm frames, alarm sounds, level meters and status message.
 * The detector tick asks for each panel's channel, turns its detection state into frame colour and
 * sound countdown kept in the panel, and then may feed the meters. The slower refresh fades the
 * status message and, once it is dark enough, starts a second timer that removes its text
 * character by character. The panel list function must be set; the optional hooks are tested
 * before they are called.
 */
#include "uSurveillanceCycle.h"

#include "app/capture/uKvExceptions.h"
#include "app/channel/uCameraChannel.h"
#include "app/journal/uStatusLine.h"
#include "platform/media/devices/AlarmSound.h"

void PlayAlarmSound(const QString& name) {
    std::string why;
    const HRESULT hr = playAlarmSound(name.toStdString(), &why);
    if (FAILED(hr)) throw EDirectShowException(hr, why.empty() ? hresultMessage(hr) : hresultText(hr) + " " + why);
}

TSurveillanceCycle::TSurveillanceCycle(TPanelList panels, TChannelOf channelOf, TCurrentChannel currentChannel,
                                       QObject* parent)
    : QObject(parent),
      playSound(&PlayAlarmSound),
      panels_(std::move(panels)),
      channelOf_(std::move(channelOf)),
      currentChannel_(std::move(currentChannel)) {}

void TSurveillanceCycle::setStatusLine(TStatusLine* line, QTimer* timSB) {
    statusLine_ = line;
    timSB_ = timSB;
    if (timSB_) {
        timSB_->setInterval(100);
        // The unique connection keeps a second call with the same timer from running the handler
        // twice per timeout. The timer is not started here: FadeStatusMessage does that.
        connect(timSB_, &QTimer::timeout, this, &TSurveillanceCycle::TimSBTimer, Qt::UniqueConnection);
    }
}

void TSurveillanceCycle::playPanelSound(const QString& name) {
    if (!playSound) return;
    // Without a soundFailed hook the call stays outside the try block, so the exception reaches
    // the caller of the tick and the remaining panels are not served in that tick.
    if (!soundFailed) {
        playSound(name);
        return;
    }
    try {
        playSound(name);
    } catch (const std::exception& e) {
        soundFailed(QString::fromStdString(e.what()));
    }
}

void TSurveillanceCycle::TimDetectorsTimer() {
    for (TDisplayPanel* panel : panels_()) {
        if (!panel) continue;
        const TCameraChannel* channel = channelOf_ ? channelOf_(panel->number()) : nullptr;
        // A panel without a channel counts as having no detection, so its frame still fades and
        // its countdown still runs.
        const bool detection = channel && channel->status().DetectionActive;
        // The frame shows only on panels of the current view; the sound plays for every camera.
        if (!panel->isHidden()) {
            // Detection puts the frame back to its full colour on each tick. A VisualColor of 0
            // means no alarm frame, and the branch below then fades what is left of an earlier
            // one.
            if (detection && panel->VisualColor != 0) {
                panel->FrameColor = panel->VisualColor;
                panel->drawPanelFrame(panel->FrameColor);
            } else if (panel->FrameColor != 0) {
                // A byte of 255 reaches 0 after 17 ticks. That last tick still draws the frame
                // with colour 0; afterwards the test above skips it.
                FadeColor(panel->FrameColor, kFrameFadeStep, 0);
                panel->drawPanelFrame(panel->FrameColor);
            }
        }
        // The countdown also runs while detection is off, so an alarm that breaks off and returns
        // within the pause does not sound again early.
        if (detection && panel->SoundCountdown == 0 && !panel->SoundName.isEmpty()) {
            // Reloaded before playing: a failing sound is tried again only after the full pause.
            panel->SoundCountdown = kSoundCountdown;
            playPanelSound(panel->SoundName);
        } else if (panel->SoundCountdown > 0) {
            --panel->SoundCountdown;
        }
    }
    // Comes after the loop because currentChannel_ may throw; the panels have been served by then.
    if (cameraSettingsTabShown && cameraSettingsTabShown()) RefreshLevelMeters();
}

void TSurveillanceCycle::RefreshLevelMeters() {
    TCameraChannel* channel = currentChannel_ ? currentChannel_() : nullptr;
    if (!channel) return;
    // The checks below work on this one status, so state, device and detector belong together.
    const TChannelStatus cap = channel->status();
    // A detector that is missing or fails leaves its meter as it was.
    auto show = [](TLevelMeter* meter, TLevelSlider* slider, int level, int threshold) {
        if (slider) slider->setSelEnd(level);
        if (meter) {
            meter->setPosition(level);
            meter->setText(QString::number(level));
            meter->setOverloadValue(threshold);
        }
    };
    if (!cap.VideoDevice.empty() && cap.State == 2 && cap.VideoDetector) {
        int32_t level = 0;
        if (SUCCEEDED(cap.VideoDetector->GetMotionLevel(&level))) {
            // The hook wins over the slider's value. With neither, the threshold is kMax and no
            // part of the bar takes the overload colour.
            const int threshold = motionDetectionLevel    ? motionDetectionLevel()
                                  : meters_.tbMotionLevel ? meters_.tbMotionLevel->value()
                                                          : TLevelMeter::kMax;
            show(meters_.pbMotionLevel, meters_.tbMotionLevel, level, threshold);
        }
    }
    if (!cap.AudioDevice.empty() && cap.State == 2 && cap.AudioDetector) {
        int32_t level = 0;
        if (SUCCEEDED(cap.AudioDetector->GetSoundLevel(&level))) {
            const int threshold = voiceDetectionLevel    ? voiceDetectionLevel()
                                  : meters_.tbVoiceLevel ? meters_.tbVoiceLevel->value()
                                                         : TLevelMeter::kMax;
            show(meters_.pbVoiceLevel, meters_.tbVoiceLevel, level, threshold);
        }
    }
}

int TSurveillanceCycle::CountStreamClients() const {
    int clients = 0;
    // The conditional yields null for a null panel or an unset channelOf_, and such a panel adds
    // nothing to the sum.
    for (TDisplayPanel* panel : panels_())
        if (const TCameraChannel* channel = panel && channelOf_ ? channelOf_(panel->number()) : nullptr)
            clients += channel->clientCount();
    return clients;
}

QString TSurveillanceCycle::recordingTimeText(bool capturing, const QDateTime& start, const QDateTime& now) {
    if (!capturing || !start.isValid() || !now.isValid()) return QStringLiteral("00:00:00");
    // A clock set back after the start would give a negative time, which counts as 0. For 90061
    // seconds, that is 25 h 1 min 1 s, the result is "01:01:01".
    const qint64 seconds = std::max<qint64>(0, start.msecsTo(now) / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TSurveillanceCycle::TimVisualRefreshTimer() {
    if (lRecordingTime) {
        const bool capturing = isCapturing && isCapturing();
        // The start time is asked for only while capturing; otherwise an invalid QDateTime is
        // passed and the label shows zeros.
        lRecordingTime->setText(recordingTimeText(capturing,
                                                  capturing && recordingTimeStart ? recordingTimeStart() : QDateTime(),
                                                  QDateTime::currentDateTime()));
    }
    if (bsRecordingStreams) bsRecordingStreams->setText(QString::number(CountStreamClients()));
    if (refreshDiskBars) refreshDiskBars();
    if (refreshLoadMeters) refreshLoadMeters();
    FadeStatusMessage();
    if (refreshPlaybackRange) refreshPlaybackRange();
}

void TSurveillanceCycle::FadeStatusMessage() {
    if (!statusLine_ || statusLine_->text().isEmpty()) return;
    COLORREF colour = statusLine_->textColorRef();
    FadeColor(colour, kStatusFadeStep, kStatusFadeFloor);
    // A white message loses 5 per byte each second: red is down to 120 at step 27, which starts
    // the scrolling, and at step 39 the bytes reach the floor of 60, so the message is removed.
    const bool visible = int(colour & 0xFF) > kStatusFadeFloor || int((colour >> 8) & 0xFF) > kStatusFadeFloor ||
                         int((colour >> 16) & 0xFF) > kStatusFadeFloor;
    if (visible) {
        statusLine_->setTextColorRef(colour);
        if (int(colour & 0xFF) <= kStatusScrollRed && timSB_ && !timSB_->isActive()) timSB_->start();
    } else {
        // The empty text makes later calls return at once. If TimSB is still running, its next
        // tick finds nothing left and stops it.
        statusLine_->setText(QString());
        statusLine_->clearIcon();
    }
}

void TSurveillanceCycle::TimSBTimer() {
    if (!statusLine_) return;
    // Dropping the first character moves the text one place to the left per tick; longer texts are
    // also cut to kStatusMaxChars.
    const QString rest = statusLine_->text().mid(1, kStatusMaxChars);
    statusLine_->setText(rest);
    if (rest.isEmpty()) {
        if (timSB_) timSB_->stop();
        statusLine_->clearIcon();
    }
}
