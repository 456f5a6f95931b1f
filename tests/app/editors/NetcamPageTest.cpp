// The network camera's property page, opened from the camera editor's device row on a running
// station against the suite's camera server: a wrong password colours the account fields, the
// right one is applied, read back into CamProps and the camera shows its picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <vector>

#include "EditorTestSupport.h"
#include "app/channel/uCameraChannels.h"
#include "app/shell/uCamPropsEditor.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uPropertyFrame.h"
#include "app/slots/uCameraSlots.h"
#include "common/KavroCCTVConsts.h"
#include "filters/netcam/CertificatePins.h"
#include "filters/netcam/page/TFPropertyPage.h"
#include "platform/com/ComRuntime.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::spinUntil;

// The suite's camera server: a motion-JPEG route that asks for jan:tajne, and a route that
// accepts the request and never answers.
class CameraServer {
public:
    explicit CameraServer(const QString& folder) {
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-frames:v", "3",
                           folder + "/frame%d.jpg"});
        QFile config(folder + "/camera.json");
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral(R"({"routes": {"/camera.mjpg": {"kind": "mjpeg", "delay_ms": 100, )"
                                    R"("auth": "jan:tajne", "files": ["%1/frame1.jpg", "%1/frame2.jpg", )"
                                    R"("%1/frame3.jpg"]}, "/stall": {"kind": "stall"}}})")
                         .arg(folder)
                         .toUtf8());
        config.close();
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(KAVRO_SOURCE_DIR "/tests/filters/netcam/camera_server.py"), config.fileName()});
        if (process_.waitForStarted(5000) && process_.waitForReadyRead(10000))
            port_ = process_.readLine().trimmed().toInt();
    }
    ~CameraServer() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

template <class T>
T* inFrame(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<TPropertyFrame*>(w); frame && frame->isVisible())
            return frame->findChild<T*>(QLatin1String(name));
    return nullptr;
}

QMessageBox* errorBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == QLatin1String("netcamPageError"))
            return box;
    return nullptr;
}

void typeText(QWidget* w, const QString& text) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    QTest::keyClicks(w, text);
}

// A page shown on a plain widget for a network camera filter (none: the page alone); released at
// the end of the scope.
struct PageOnHost {
    QWidget host;
    TFPropertyPage* page = nullptr;
    PageOnHost(IUnknown* camera, const QString& url) {
        HRESULT hr = S_OK;
        page = static_cast<TFPropertyPage*>(TFPropertyPage::CreateInstance(nullptr, &hr));
        page->nonDelegatingAddRef();
        if (camera) {
            EXPECT_EQ(page->SetObjects(1, &camera), S_OK);
        }
        EXPECT_EQ(page->Activate(OAHWND(&host), 0, 0, 510, 234, 1), S_OK);
        if (!url.isEmpty()) page->ShowUrl(url, {}, {});
    }
    template <class T>
    T* field(const char* name) {
        return host.findChild<T*>(QLatin1String(name));
    }
    ~PageOnHost() {
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->nonDelegatingRelease();
    }
};

TEST(NetcamPageTest, SetUpThroughThePageWithAWrongThenTheRightPasswordShowsThePicture) {
    apptest::InstalledStation station;
    ASSERT_NO_FATAL_FAILURE(edtest::prepareCaptureStation(1));
    CameraServer server(QString::fromStdString(station.root()));
    ASSERT_GT(server.port(), 0);
    apptest::RawDb(station.databasePath())
        .exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, VideoSource = 'Kavro Network "
                             "Camera', VideoPreview = 1, IPCamMaxBitrate = 777 WHERE Id = 5"));
    apptest::RawDb(station.databasePath()).exec(QStringLiteral("UPDATE AppProps SET LastView = 'bb5', Autocap = 0"));
    apptest::MainWindowOnStation window;
    apptest::MessageBoxRecorder boxes(mb::kIdCancel);
    ASSERT_NO_FATAL_FAILURE(window.start(station.databasePath()));
    window->resize(1280, 800);
    window->show();
    window->bCamSettingsClick();
    TCamPropsEditor* editor = window->camPropsEditor();
    TPropertyGrid* grid = editor->grid();

    // The frame is modal: the user's steps run from the event loop while it is open.
    QString firstError, progressSeen;
    bool accountRed = false, urlRed = true, done = false;
    QTimer::singleShot(0, [&] {
        // Whatever fails below, the frame closes so that the test goes on.
        struct CloseFrame {
            ~CloseFrame() {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* frame = qobject_cast<TPropertyFrame*>(w); frame && frame->isVisible()) frame->reject();
            }
        } closeFrame;
        ASSERT_TRUE(spinUntil([] { return inFrame<QComboBox>("cbURL") != nullptr; }, 10000));
        ASSERT_NE(inFrame<QPushButton>("bApply"), nullptr);
        typeText(inFrame<QComboBox>("cbURL")->lineEdit(), QStringLiteral("127.0.0.1"));
        typeText(inFrame<QLineEdit>("ePort"), QString::number(server.port()));
        typeText(inFrame<QLineEdit>("eUser"), QStringLiteral("jan"));
        typeText(inFrame<QLineEdit>("ePass"), QStringLiteral("zle"));
        auto* format = inFrame<QComboBox>("cbFormat");
        format->setFocus();
        for (int i = 0; i < 3; ++i) QTest::keyClick(format, Qt::Key_Down);  // to "<Wpisz ręcznie ...>"
        ASSERT_TRUE(format->isEditable());
        ASSERT_EQ(format->currentIndex(), -1);
        QTest::keyClicks(format->lineEdit(), QStringLiteral("/camera.mjpg"));
        inFrame<QPushButton>("bApply")->click();  // returns when the detection has ended
        QMessageBox* box = errorBox();
        ASSERT_NE(box, nullptr);
        firstError = box->text();
        progressSeen = inFrame<QLabel>("pbt")->text();
        accountRed = inFrame<QLineEdit>("ePass")->styleSheet().contains(QStringLiteral("background")) &&
                     inFrame<QLineEdit>("eUser")->styleSheet().contains(QStringLiteral("background"));
        urlRed = inFrame<QComboBox>("cbURL")->styleSheet().contains(QStringLiteral("background"));
        box->close();
        typeText(inFrame<QLineEdit>("ePass"), QStringLiteral("tajne"));
        inFrame<QPushButton>("bOK")->click();
        done = true;
    });
    QWidget* deviceEditor = grid->openEditor(editor->rowOf(QStringLiteral("VideoSource")));
    ASSERT_NE(deviceEditor, nullptr);
    deviceEditor->findChild<QToolButton*>(QStringLiteral("rowButton"))->click();  // "..." : the frame, modal
    ASSERT_TRUE(done);
    EXPECT_TRUE(firstError.startsWith(QStringLiteral("Nieporawna nazwa użytkownika lub hasło.")))
        << firstError.toStdString();
    EXPECT_TRUE(accountRed);
    EXPECT_FALSE(urlRed);
    EXPECT_FALSE(progressSeen.isEmpty());

    apptest::RawDb raw(station.databasePath());
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT IPCamURL FROM CamProps WHERE Id = 5")).toString(),
              QStringLiteral("http://127.0.0.1:%1/camera.mjpg").arg(server.port()));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT IPCamUser FROM CamProps WHERE Id = 5")).toString(),
              QStringLiteral("jan"));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT IPCamPass FROM CamProps WHERE Id = 5")).toString(),
              QStringLiteral("tajne"));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT IPCamMaxBitrate FROM CamProps WHERE Id = 5")).toInt(), 777);

    // The camera runs with the new address: its picture arrives.
    TCameraChannel* channel = window->cameraSlots()->channels().channel(5);
    ASSERT_TRUE(spinUntil([&] { return channel->status().VideoWidth == 320 && channel->status().State == 2; }, 30000))
        << channel->status().VideoWidth;
}

// Build the URL from the controls: the scheme the user gave is kept, a pasted prefix, port and
// slash are cleaned from the host, a typed path is appended only while no list item is chosen.
TEST(NetcamPageTest, BuildTheUrl) {
    struct Case {
        const char* host;
        const char* port;
        const char* path;  // nullptr: "M-JPEG" chosen
        const char* url;
        const char* hostShown;
    };
    const Case cases[] = {
        {"http://192.168.1.9:8080/", "8081", "", "http://192.168.1.9:8081", "192.168.1.9"},
        {"HTTPS://kamera.lan/", "443", "", "https://kamera.lan:443", "kamera.lan"},
        {"kamera.lan", "x", "live/mjpeg", "https://kamera.lan:80/live/mjpeg", "kamera.lan"},  // scheme kept from above
        {"kamera.lan", "8081", nullptr, "https://kamera.lan:8081", "kamera.lan"},
    };
    QWidget host;
    HRESULT hr = S_OK;
    auto* page = static_cast<TFPropertyPage*>(TFPropertyPage::CreateInstance(nullptr, &hr));
    page->nonDelegatingAddRef();
    ASSERT_EQ(page->Activate(OAHWND(&host), 0, 0, 510, 234, 1), S_OK);
    auto* url = host.findChild<QComboBox*>(QStringLiteral("cbURL"));
    auto* port = host.findChild<QLineEdit*>(QStringLiteral("ePort"));
    auto* format = host.findChild<QComboBox*>(QStringLiteral("cbFormat"));
    for (const Case& c : cases) {
        url->setEditText(QString::fromUtf8(c.host));
        port->setText(QString::fromUtf8(c.port));
        if (c.path) {
            format->setEditable(true);
            format->setCurrentIndex(-1);
            format->setEditText(QString::fromUtf8(c.path));
        } else {
            format->setCurrentIndex(2);
        }
        EXPECT_EQ(page->BuildUrl(), QString::fromUtf8(c.url)) << c.host;
        EXPECT_EQ(url->currentText(), QString::fromUtf8(c.hostShown));
    }
    // The example list shipped with the program: its hosts fill the box, choosing one shows its
    // whole address.
    url->setEditText(QString());
    url->setCurrentIndex(-1);
    ASSERT_EQ(url->count(), 1);
    EXPECT_TRUE(url->itemText(0).startsWith(QStringLiteral("<Pobierz")));
    url->setFocus();
    QTest::keyClick(url, Qt::Key_Down);
    url->hidePopup();
    EXPECT_EQ(url->count(), 7);
    EXPECT_EQ(url->itemText(0), QStringLiteral("192.168.0.90"));
    QTest::keyClick(url, Qt::Key_Down);
    EXPECT_EQ(url->currentText(), QStringLiteral("192.168.0.91"));
    EXPECT_EQ(port->text(), QStringLiteral("8080"));
    EXPECT_EQ(format->currentText(), QStringLiteral("/video.mjpg"));

    // Typing filter of the host box: a space and a slash do not get in.
    url->setEditText(QString());
    url->lineEdit()->setFocus();
    QTest::keyClicks(url->lineEdit(), QStringLiteral("ab c/d"));
    EXPECT_EQ(url->currentText(), QStringLiteral("abcd"));
    page->Deactivate();
    page->nonDelegatingRelease();
}

// A detection that hangs on a camera that never answers ends at once when Apply is pressed
// again or when the page closes; neither reports an error.
TEST(NetcamPageTest, ASecondApplyOrClosingCancelsTheRunningDetection) {
    apptest::InstalledStation station;
    ASSERT_NO_FATAL_FAILURE(edtest::prepareCaptureStation(1));
    CameraServer server(QString::fromStdString(station.root()));
    ASSERT_GT(server.port(), 0);
    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(createInstance(CLSID_KavroCCTVNSF, camera), S_OK);
    for (const bool closing : {false, true}) {
        PageOnHost shown(camera.get(), QStringLiteral("http://127.0.0.1:%1/stall").arg(server.port()));
        TFPropertyPage* page = shown.page;
        QWidget& host = shown.host;
        HRESULT second = S_OK;
        QTimer::singleShot(1500, [&] {
            if (closing)
                page->Deactivate();
            else
                second = page->Apply();
        });
        EXPECT_EQ(page->Apply(), E_ABORT) << (closing ? "closing" : "second Apply");
        if (!closing) {
            EXPECT_EQ(second, E_ABORT);
        }
        EXPECT_EQ(errorBox(), nullptr);
        EXPECT_EQ(host.findChild<QWidget*>(QStringLiteral("TFPropertyPage")) == nullptr, closing);
    }
}

// An HTTPS camera whose certificate is not the one kept for it: the error box offers to keep the
// new one, and the next Apply connects over https (the scheme is kept, never http).
TEST(NetcamPageTest, AChangedCertificateIsAcceptedFromTheErrorBoxAndTheCameraStaysHttps) {
    apptest::InstalledStation station;
    ASSERT_NO_FATAL_FAILURE(edtest::prepareCaptureStation(1));
    const QString dir = QString::fromStdString(station.root());
    ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"),
                                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=camera",
                                 "-keyout", dir + "/cam.key", "-out", dir + "/cam.crt"}),
              0);
    QProcess fp;
    fp.start(QStringLiteral("openssl"), {"x509", "-noout", "-fingerprint", "-sha256", "-in", dir + "/cam.crt"});
    ASSERT_TRUE(fp.waitForFinished(10000));
    const QString fingerprint = QString::fromUtf8(fp.readAllStandardOutput()).trimmed().section('=', 1);
    ASSERT_EQ(fingerprint.size(), 95);
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240",
                                                           "-frames:v", "1", dir + "/snap.jpg"}),
              0);
    QFile config(dir + "/https.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"certfile": "%1/cam.crt", "keyfile": "%1/cam.key", )"
                                R"("routes": {"/snap.jpg": {"kind": "jpeg", "files": ["%1/snap.jpg"]}}})")
                     .arg(dir)
                     .toUtf8());
    config.close();
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KAVRO_SOURCE_DIR "/tests/filters/netcam/camera_server.py"), config.fileName()});
    ASSERT_TRUE(server.waitForStarted(5000) && server.waitForReadyRead(10000));
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    const std::string origin = QStringLiteral("https://127.0.0.1:%1").arg(port).toStdString();
    ASSERT_TRUE(certpins::accept(origin, std::string(95, '0').replace(2, 1, ":")));  // not this camera's

    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(createInstance(CLSID_KavroCCTVNSF, camera), S_OK);
    PageOnHost shown(camera.get(), QStringLiteral("https://127.0.0.1:%1/snap.jpg").arg(port));
    TFPropertyPage* page = shown.page;
    EXPECT_EQ(page->Apply(), E_FAIL);
    QMessageBox* box = errorBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(fingerprint)) << box->text().toStdString();
    auto* accept = box->findChild<QPushButton*>(QStringLiteral("bAcceptCertificate"));
    ASSERT_NE(accept, nullptr);
    accept->click();
    EXPECT_EQ(certpins::pinned(origin).value_or(""), fingerprint.toStdString());
    spinUntil([] { return errorBox() == nullptr; }, 5000);

    EXPECT_EQ(page->Apply(), S_OK);
    TShortString url, user, password;
    int32_t bitrate = 0;
    ComPtr<IKavroCCTVNSF> settings = camera.as<IKavroCCTVNSF>();
    ASSERT_EQ(settings->GetSettings(&url, &user, &password, &bitrate), S_OK);
    EXPECT_EQ(std::string(url.text, url.length), origin + "/snap.jpg");
    server.kill();
    server.waitForFinished(3000);
}

// An RTSP address typed whole into the host box: its account goes to the account fields, its port
// and path to theirs, the scheme stays shown in the box, and the URL built never holds the account.
TEST(NetcamPageTest, AnRtspAddressIsSplitIntoItsFieldsAndBuiltWithoutItsAccount) {
    struct Case {
        const char* typed;
        const char* port;
        const char* url;
        const char* portShown;
        const char* path;
    };
    const Case cases[] = {
        {"rtsp://jan:ta%40jne@127.0.0.1:8554/live/main?ch=1", "80", "rtsp://127.0.0.1:8554/live/main?ch=1", "8554",
         "/live/main?ch=1"},
        {"RTSP://kamera.lan/stream", "80", "rtsp://kamera.lan:554/stream", "554", "/stream"},  // the RTSP default
        {"rtsp://kamera.lan", "8554", "rtsp://kamera.lan:8554/stream", "8554", "/stream"},     // port and path kept
        {"kamera.lan", "8080", "http://kamera.lan:8080/stream", "8080", "/stream"},  // a bare host is http again
    };
    PageOnHost shown(nullptr, {});
    TFPropertyPage* page = shown.page;
    auto* url = shown.field<QComboBox>("cbURL");
    auto* port = shown.field<QLineEdit>("ePort");
    auto* user = shown.field<QLineEdit>("eUser");
    auto* password = shown.field<QLineEdit>("ePass");
    auto* format = shown.field<QComboBox>("cbFormat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        url->setEditText(QString::fromUtf8(c.typed));
        port->setText(QString::fromUtf8(c.port));
        EXPECT_EQ(page->BuildUrl(), QString::fromUtf8(c.url));
        EXPECT_EQ(port->text(), QString::fromUtf8(c.portShown));
        EXPECT_EQ(format->currentText(), QString::fromUtf8(c.path));
        EXPECT_EQ(user->text(), QStringLiteral("jan"));
        EXPECT_EQ(password->text(), QStringLiteral("ta@jne"));
        EXPECT_FALSE(url->currentText().contains(QStringLiteral("jan")));
    }
    EXPECT_EQ(url->currentText(), QStringLiteral("kamera.lan"));

    // Shown from the filter's settings: the scheme in the box, the account from the fields.
    page->ShowUrl(QStringLiteral("rtsp://10.0.0.5:7000/h264"), QStringLiteral("ola"), QStringLiteral("x1"));
    EXPECT_EQ(url->currentText(), QStringLiteral("rtsp://10.0.0.5"));
    EXPECT_EQ(port->text(), QStringLiteral("7000"));
    EXPECT_EQ(user->text(), QStringLiteral("ola"));
    EXPECT_EQ(page->BuildUrl(), QStringLiteral("rtsp://10.0.0.5:7000/h264"));

    // Typed key by key: a whole RTSP address gets in (but a space), a host name stays filtered.
    url->setEditText(QString());
    url->lineEdit()->setFocus();
    QTest::keyClicks(url->lineEdit(), QStringLiteral("rtsp://jan:p@ss w@kam/s"));
    EXPECT_EQ(url->currentText(), QStringLiteral("rtsp://jan:p@ssw@kam/s"));
    EXPECT_EQ(page->BuildUrl(), QStringLiteral("rtsp://kam:7000/s"));
    EXPECT_EQ(password->text(), QStringLiteral("p@ssw"));
    url->setEditText(QString());
    QTest::keyClicks(url->lineEdit(), QStringLiteral("ka:m/"));
    EXPECT_EQ(url->currentText(), QStringLiteral("kam"));
}

// Apply on an RTSP camera checks it through its RTSP session, with progress: each refusal shows
// the session's text and colours the fields of its cause; the right account is applied and read
// back from the filter without the account in the URL.
TEST(NetcamPageTest, ApplyChecksAnRtspCameraAndColoursTheFieldsOfEachRefusal) {
    apptest::InstalledStation station;
    ASSERT_NO_FATAL_FAILURE(edtest::prepareCaptureStation(1));
    QProcess camera, vp8;
    const int port = apptest::startRtspCamera(
        camera, {"--auth", "digest", "--credentials", "jan:tajne", "--size", "320x240", "--fps", "10"});
    ASSERT_GT(port, 0) << camera.readAllStandardError().toStdString();
    const int vp8Port = apptest::startRtspCamera(vp8, {"--codec", "vp8", "--size", "320x240", "--fps", "10"});
    ASSERT_GT(vp8Port, 0) << vp8.readAllStandardError().toStdString();
    QTcpServer closed;  // a port nobody answers on once it is closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createInstance(CLSID_KavroCCTVNSF, filter), S_OK);
    const QString at = QStringLiteral("rtsp://127.0.0.1:%1").arg(port);
    PageOnHost shown(filter.get(), at + QStringLiteral("/stream"));
    TFPropertyPage* page = shown.page;
    const auto field = [&](const char* name) { return shown.field<QWidget>(name); };
    const struct {
        QString url;
        const char* user;
        const char* password;
        const char* text;
        std::vector<const char*> red;
    } refusals[] = {
        {at + "/stream",
         "jan",
         "zle",
         "Kamera odmówiła dostępu: sprawdź nazwę użytkownika i hasło.",
         {"eUser", "ePass"}},
        {at + "/inna", "jan", "tajne", "Kamera nie udostępnia strumienia pod podaną ścieżką.", {"cbFormat"}},
        {QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(vp8Port),
         "",
         "",
         "Nieobsługiwany format obrazu kamery: vp8.",
         {"cbFormat"}},
        {QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(closedPort),
         "",
         "",
         "Brak połączenia z kamerą.",
         {"cbURL", "ePort"}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        page->ShowUrl(r.url, QString::fromUtf8(r.user), QString::fromUtf8(r.password));
        EXPECT_EQ(page->Apply(), E_FAIL);
        QMessageBox* box = errorBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(r.text));
        for (const char* name : {"cbURL", "ePort", "eUser", "ePass", "cbFormat"}) {
            const bool red = std::find_if(r.red.begin(), r.red.end(),
                                          [&](const char* n) { return std::strcmp(n, name) == 0; }) != r.red.end();
            EXPECT_EQ(field(name)->styleSheet().contains(QStringLiteral("background")), red) << name;
        }
        box->close();
        spinUntil([] { return errorBox() == nullptr; }, 5000);
    }

    // The whole address typed into the host box, account included; the progress is shown.
    static_cast<QComboBox*>(field("cbURL"))
        ->setEditText(QStringLiteral("rtsp://jan:tajne@127.0.0.1:%1/stream").arg(port));
    QStringList progress;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = shown.field<QLabel>("pbt")->text();
        if (!text.isEmpty() && !progress.contains(text)) progress.append(text);
    });
    watch.start(5);
    EXPECT_EQ(page->Apply(), S_OK);
    watch.stop();
    EXPECT_EQ(errorBox(), nullptr);
    EXPECT_TRUE(progress.join('\n').contains(QStringLiteral("Nawiązywanie połączenia RTSP")))
        << progress.join('\n').toStdString();
    TShortString url, user, password;
    int32_t bitrate = 0;
    ASSERT_EQ(filter.as<IKavroCCTVNSF>()->GetSettings(&url, &user, &password, &bitrate), S_OK);
    EXPECT_EQ(shortStringText(url), (at + "/stream").toStdString());
    EXPECT_EQ(shortStringText(user), "jan");
    EXPECT_EQ(shortStringText(password), "tajne");
    EXPECT_EQ(static_cast<QComboBox*>(field("cbURL"))->currentText(), QStringLiteral("rtsp://127.0.0.1"));
    for (QProcess* p : {&camera, &vp8}) {
        p->kill();
        p->waitForFinished(3000);
    }
}

}  // namespace
