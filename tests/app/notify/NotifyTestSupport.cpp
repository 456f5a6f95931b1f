/*
 * Runs a mail or FTP server as a Python child process and supplies the pictures, camera and log
 * that the notify tests compare with what it received. The child gets a folder, prints its port
 * and leaves its logs and mails in that folder, where lines() and receivedMails() read them afresh
 * on each call. A picture is fixed by its number: a FakeCamera's grab i returns testPicture(i), so
 * a test can make the same bytes again. LogRecorder takes the place of the main journal while it
 * lives and delivers pending lines before it answers.
 */
#include "NotifyTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "app/capture/uKvExceptions.h"
#include "tests/app/journal/AppTestSupport.h"

// The port is the first line on the child's standard output. Its error output is forwarded to the
// test's own, so it cannot mix with that line.
NotifyPeer::NotifyPeer(const QString& kind, const QString& option) {
    QStringList args{QStringLiteral(KAVRO_NOTIFY_TEST_DIR "/notify_peers.py"), kind, dir_.path()};
    if (!option.isEmpty()) args << option;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    QElapsedTimer t;
    t.start();
    // The wait ends with a full line, with the child's exit or after 30 seconds. In the last two
    // cases the port reads as 0 and a failure is recorded, but the test goes on.
    while (!process_.canReadLine() && t.elapsed() < 30000 && process_.state() != QProcess::NotRunning)
        process_.waitForReadyRead(200);
    port_ = process_.readLine().trimmed().toInt();
    if (port_ <= 0) ADD_FAILURE() << "the " << kind.toStdString() << " peer did not start";
}

NotifyPeer::~NotifyPeer() { stop(); }

// A peer that is not running returns at once, so the destructor may follow an explicit stop. The
// wait lets the process end before its QProcess object is destroyed.
void NotifyPeer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

// A log that does not exist yet gives an empty list, so tests can poll it from the start.
QStringList NotifyPeer::lines(const QString& logName) const {
    QFile f(path(logName));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The mails are taken apart by Python's own parser, which checks the C++ mail code against an
// independent reader. They are sorted by number, because by name mail-10 would come before mail-2.
// Sender, recipients and TLS use come from the JSON file beside each mail, not from its headers.
std::vector<ParsedMail> receivedMails(const NotifyPeer& peer) {
    static const char* script = R"py(
import base64, email, email.policy, glob, json, os, re, sys
out = []
files = glob.glob(os.path.join(sys.argv[1], "mail-*.eml"))
for path in sorted(files, key=lambda p: int(re.findall(r"mail-(\d+)", p)[0])):
    with open(path, "rb") as f:
        m = email.message_from_bytes(f.read(), policy=email.policy.default)
    with open(path[:-4] + ".json") as f:
        env = json.load(f)
    mail = {"from": str(m["From"]), "to": str(m["To"]), "subject": str(m["Subject"]),
            "mailer": str(m["X-Mailer"]), "envelopeFrom": env["from"], "envelopeTo": env["to"],
            "tls": env["tls"], "body": "", "names": [], "types": [], "dispositions": [], "images": []}
    for part in m.iter_parts():
        if part.get_content_type() == "text/plain":
            mail["body"] = part.get_content()
        else:
            mail["names"].append(part.get_filename())
            mail["types"].append(part.get_content_type())
            mail["dispositions"].append(part.get_content_disposition())
            mail["images"].append(base64.b64encode(part.get_payload(decode=True)).decode())
    out.append(mail)
print(json.dumps(out))
)py";
    QString text;
    EXPECT_EQ(apptest::runPython(QString::fromLatin1(script), {peer.folder()}, &text), 0);
    std::vector<ParsedMail> mails;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        ParsedMail m;
        m.from = o["from"].toString();
        m.to = o["to"].toString();
        m.subject = o["subject"].toString();
        m.mailer = o["mailer"].toString();
        m.body = o["body"].toString();
        m.envelopeFrom = o["envelopeFrom"].toString();
        for (const QJsonValue& a : o["envelopeTo"].toArray()) m.envelopeTo << a.toString();
        m.tls = o["tls"].toBool();
        for (const QJsonValue& a : o["names"].toArray()) m.names << a.toString();
        for (const QJsonValue& a : o["types"].toArray()) m.types << a.toString();
        for (const QJsonValue& a : o["dispositions"].toArray()) m.dispositions << a.toString();
        // Pictures travel as base64 because JSON text cannot hold raw bytes.
        for (const QJsonValue& a : o["images"].toArray()) m.images.push_back(QByteArray::fromBase64(a.toString().toLatin1()));
        mails.push_back(m);
    }
    return mails;
}

// 47 and 360 share no factor, so hues repeat only after 360 pictures, and neighbours lie 47
// degrees apart. Picture 8 gets 376 % 360 = 16.
QColor pictureColour(int n) { return QColor::fromHsv((n * 47) % 360, 255, 220); }

// Size, colour and quality are fixed for a given number, so tests can compare an uploaded file
// byte for byte with a fresh call.
QByteArray testPicture(int n) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(pictureColour(n));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return jpeg;
}

// The middle pixel stands for the whole single-coloured picture. Data that is no JPEG gives an
// invalid colour, which sameColour rejects.
QColor colourOf(const QByteArray& jpeg) {
    const QImage image = QImage::fromData(jpeg, "JPEG");
    if (image.isNull()) return {};
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// JPEG shifts colours slightly, so each channel may differ by up to 11.
bool sameColour(const QColor& a, const QColor& b) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

// The returned function keeps a pointer to this camera, which must outlive the worker using it. A
// failed grab uses up its number too: with 1 missing, the pictures are 0, 2, 3 and so on. The lock
// guards the list of given pictures, which a test may read meanwhile.
TPictureGrab FakeCamera::grab() {
    return [this]() -> QByteArray {
        const int i = grabs_++;
        if (std::find(missing_.begin(), missing_.end(), i) != missing_.end()) throw EKvASFSnapshot("Brak obrazu.");
        std::lock_guard guard(lock_);
        given_.push_back(i);
        return testPicture(i);
    };
}

std::vector<int> FakeCamera::given() const {
    std::lock_guard guard(lock_);
    return given_;
}

LogRecorder::LogRecorder() : journal_(std::make_unique<TEventJournal>()) {
    journal_->setStatusSink([this](const QString& text, int kind) { lines_.push_back({text, kind}); });
    setMainJournal(journal_.get());
}

// Pending lines are flushed while the journal is still installed, and the main journal is cleared
// before the object behind it is destroyed.
LogRecorder::~LogRecorder() {
    journal_->flushPending();
    setMainJournal(nullptr);
}

// Events waiting for the calling thread are handled first and the journal is flushed after them,
// so lines that those events add are included.
std::vector<LogRecorder::Line> LogRecorder::lines() {
    QCoreApplication::processEvents();
    journal_->flushPending();
    return lines_;
}

int LogRecorder::count(const QString& startsWith) {
    int n = 0;
    for (const Line& l : lines())
        if (l.text.startsWith(startsWith)) ++n;
    return n;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) { return apptest::spinUntil(done, timeoutMs); }

// Folders and hidden files are left out, and the order is by name, so lists from two moments can
// be compared directly.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
