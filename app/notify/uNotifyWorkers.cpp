/*
 * Joins the mail and FTP workers to the recording control and runs the connection tests. For
 * capture, the two installed callbacks turn a settings row into a settings struct, log a replaced
 * interval, build the worker and hand it to the control's list. For a test, the row overloads
 * choose a grab and call the struct overloads, which wrap a one-shot send in a function and pass
 * it to runTest. There, exceptions become a log entry and a result for the window, so both
 * protocols report in the same way.
 */
#include "uNotifyWorkers.h"

#include <memory>

#include "app/capture/uKvExceptions.h"
#include "app/channel/EKavroCCTV.h"
#include "app/channel/uCameraChannel.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/recording/uRecordingControl.h"
#include "uFTPThread.h"
#include "uHourlyErrors.h"
#include "uSMTPThread.h"

namespace {

const char* kSuccessText = "Ustawienia są poprawne. Funkcja zacznie działać po uruchomieniu przechwytywania.";
const char* kNoPictureOnDetection =
    "Brak nowego obrazu. Przy włączonej detekcji ruchu lub dźwięku zdjęcia są wykonywane i przesyłane tylko "
    "wtedy,\n\rgdy detektory są aktywne (wykryją ruch lub dźwięk).";

void logReplacedInterval(int cameraNo, bool replaced, const char* what) {
    if (!replaced) return;
    LogEvent(cameraNo, kEvtWarning,
             QStringLiteral("%1: częstotliwość krótsza niż 5 sekund; użyto domyślnej (co 1 minutę).")
                 .arg(QLatin1String(what)));
}

// A worker that cannot be started is logged for its camera and the exception ends here, so the
// caller carries on.
void startWorker(const TNotifyWorkerParams& p, const std::shared_ptr<TCCTVThread>& worker) {
    try {
        p.List->Start(worker);
    } catch (const std::exception& e) {
        LogEvent(p.CameraNo, kEvtError, QStringLiteral("Błąd przechwytywania. ") + QString::fromLocal8Bit(e.what()));
    }
}

// The test function reports failure only by throwing; a normal return counts as success. The
// result repeats the logged text on failure, while on success the log gets a short line and the
// window the longer kSuccessText.
TConnectionTestResult runTest(int cameraNo, const char* protocol, const QString& summary, const QString& secret,
                              bool detectionOn, const std::function<void()>& test) {
    LogEvent(cameraNo, kEvtInformation,
             QStringLiteral("Testowanie połączenia %1: %2 ...").arg(QLatin1String(protocol), summary));
    try {
        // Handlers are tried in order: the one for a missing picture comes first, so that case
        // ends as a warning and not as an error.
        test();
    } catch (const EKvASFSnapshot& e) {
        const QString text = detectionOn ? QString::fromUtf8(kNoPictureOnDetection) : QString::fromUtf8(e.what());
        LogEvent(cameraNo, kEvtWarning, text);
        return {kEvtWarning, text};
    } catch (const std::exception& e) {
        // The transfer's error text may quote the password, so it goes through withoutSecret
        // before it reaches the log and the window.
        const QString text = withoutSecret(QString::fromUtf8(e.what()), secret);
        LogEvent(cameraNo, kEvtError, text);
        return {kEvtError, text};
    }
    LogEvent(cameraNo, kEvtInformation,
             QStringLiteral("Testowanie połączenia %1 zakończone pomyślnie.").arg(QLatin1String(protocol)));
    return {kEvtInformation, QString::fromUtf8(kSuccessText)};
}

// Calling an empty std::function would throw std::bad_function_call with a technical text. The
// replacement throws the Polish one instead, and only when the test asks for its picture, so
// runTest logs it like other failures.
TPictureGrab grabOrNoCamera(const TPictureGrab& grab) {
    if (grab) return grab;
    return []() -> QByteArray { throw EKavroCCTV("Brak kamery"); };
}

// A column that is absent or NULL reads as false.
bool detectionOn(const QVariantMap& row) {
    return row.value(QStringLiteral("MotionDetection")).toBool() || row.value(QStringLiteral("VoiceDetection")).toBool();
}

}  // namespace

void installNotifyWorkers(TRecordingControl& control) {
    control.startFtpWorker = [](const TNotifyWorkerParams& p) {
        // The row is read once, at the start of the worker, which is given the finished struct.
        const TFtpSettings settings = readFtpSettings(p.Settings);
        logReplacedInterval(p.CameraNo, settings.IntervalReplaced, "FTP");
        startWorker(p, std::make_shared<TFTPThread>(p.CameraNo, settings, channelPictureGrab(p.Channel)));
    };
    control.startEMailWorker = [](const TNotifyWorkerParams& p) {
        const TEMailSettings settings = readEMailSettings(p.Settings);
        logReplacedInterval(p.CameraNo, settings.IntervalReplaced, "E-mail");
        startWorker(p, std::make_shared<TSMTPThread>(p.CameraNo, settings, channelPictureGrab(p.Channel)));
    };
}

TConnectionTestResult TestMailConnection(int cameraNo, const TPictureGrab& grab, const TEMailSettings& settings,
                                         bool detection) {
    return runTest(cameraNo, "SMTP", EMailSendSummary(settings.Email), settings.Pass, detection,
                   [&] { SendTestMail(cameraNo, grabOrNoCamera(grab), settings); });
}

TConnectionTestResult TestFtpConnection(int cameraNo, const TPictureGrab& grab, const TFtpSettings& settings,
                                        bool detection) {
    return runTest(cameraNo, "FTP", FTPUploadSummary(settings.Host, settings.Path, settings.File), settings.Pass,
                   detection, [&] { SendTestUpload(grabOrNoCamera(grab), settings); });
}

TConnectionTestResult TestMailConnection(int cameraNo, TCameraChannel* channel, const QVariantMap& row) {
    // A channel without capture is treated like no channel: the empty grab makes the test end with
    // "Brak kamery".
    return TestMailConnection(cameraNo, channel && channel->hasCapture() ? channelPictureGrab(channel) : TPictureGrab(),
                              readEMailSettings(row), detectionOn(row));
}

TConnectionTestResult TestFtpConnection(int cameraNo, TCameraChannel* channel, const QVariantMap& row) {
    return TestFtpConnection(cameraNo, channel && channel->hasCapture() ? channelPictureGrab(channel) : TPictureGrab(),
                             readFtpSettings(row), detectionOn(row));
}
