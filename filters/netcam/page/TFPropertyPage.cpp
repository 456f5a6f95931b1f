/*
 * Shows a network camera's settings as a Qt form, turns the fields into a camera URL and stores it
 * in the camera once detection has succeeded. SetObjects supplies the camera and Activate builds
 * and fills the form, and Apply refuses to run without both. Apply gets the URL from BuildUrl,
 * runs DetectCamera on a worker thread while a nested event loop keeps the window alive, then
 * passes the result through the fields again into SetSettings. Because of that loop, other methods
 * can be called while Apply is still on the stack; they only request cancellation, and Apply joins
 * the thread itself. The scheme and the account live in members that ShowUrl and the URL builders
 * share.
 */
#include "filters/netcam/page/TFPropertyPage.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>
#include <functional>

#include "filters/netcam/CertificatePins.h"
#include "filters/netcam/DetectCamera.h"
#include "filters/netcam/EIPCam.h"

namespace {

const QString kAuto = QStringLiteral("(Wybór automatyczny)");
const QString kTyped = QStringLiteral("<Wpisz ręcznie ścieżkę do strumienia wideo...>");
// The leading "<" matters: the address box's handler recognises this entry as a command by that
// character.
const QString kExamples = QStringLiteral("<Pobierz listę przykładowych kamer...>");

// The example addresses shipped with the program (comma-separated URLs); empty when missing.
QStringList exampleUrls() {
    QFile file(QCoreApplication::applicationDirPath() +
               QStringLiteral("/../share/kavro-cctv/netcam/camera-examples.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList urls;
    for (const QString& item : QString::fromUtf8(file.read(64 * 1024)).split(','))
        if (const QUrl u(item.trimmed()); u.isValid() && !u.host().isEmpty()) urls.append(item.trimmed());
    return urls;
}

// The limit counts UTF-8 bytes, not characters, so text with Polish letters holds fewer of them.
// No terminator is written; readers must use the length, as fromShort does.
void toShort(const QString& text, TShortString& out) {
    const QByteArray bytes = text.toUtf8().left(int(kShortStringMax));
    out.length = uint8_t(bytes.size());
    std::memcpy(out.text, bytes.constData(), size_t(bytes.size()));
}

QString fromShort(const TShortString& s) { return QString::fromUtf8(s.text, s.length); }

// Typing filter of a box: a typed character passes when `accept` says so; editing keys, shortcuts
// and pasted text are left alone (a pasted address with its scheme is cleaned by Build the URL).
// The filter is told the character and the text before the cursor with it typed.
class TKeyFilter : public QObject {
public:
    using Accept = std::function<bool(QChar, const QString&)>;
    // The parent owns the filter, so it goes away with the box or line edit it is created for.
    TKeyFilter(Accept accept, QObject* parent) : QObject(parent), accept_(std::move(accept)) {}
    // Returning true swallows the key press before the edit sees it; everything else goes on to
    // the base class.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            auto* edit = qobject_cast<QLineEdit*>(watched);
            const QString before = edit ? edit->text().left(edit->cursorPosition()) : QString();
            // Keys such as Backspace and the arrows carry no single printable character, so they
            // pass without being asked about.
            if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && k->text().size() == 1 &&
                k->text()[0].isPrint() && !accept_(k->text()[0], before + k->text()))
                return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    Accept accept_;
};

const QString kRtspPrefix = QStringLiteral("rtsp://");

// The test stops at the colon, without the slashes, so that the box accepts whole addresses from
// the moment the colon is typed.
bool startsRtsp(const QString& text) { return text.startsWith(QLatin1String("rtsp:"), Qt::CaseInsensitive); }

// A host name or address; a whole "rtsp://[user:password@]host[:port]/path" once it begins so.
bool hostCharacter(QChar c, const QString& typed) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
        return true;
    // The text includes the character being typed: ":" after "rtsp" is tested as "rtsp:" and
    // passes, while ":" after "http" is refused. From then on "/", "@" and further colons pass
    // too.
    return startsRtsp(typed) && c != ' ' && c != '"' && c != '\\';
}

// The outcome of one detection, filled by the worker.
struct TDetectResult {
    // These go in holding the fields' values and are read back after a successful detection. Apply
    // touches the result again only after joining the worker, so it needs no lock.
    std::string url, user, password;
    bool ok = false;
    TFPropertyPage::ErrorClass kind = TFPropertyPage::ErrorClass::None;
    QString message;
};

}  // namespace

CUnknown* TFPropertyPage::CreateInstance(IUnknown*, HRESULT* hr) {
    *hr = S_OK;
    return new TFPropertyPage;  // owned by its reference count from the factory on
}

TFPropertyPage::TFPropertyPage() : CUnknown(nullptr) {}

TFPropertyPage::~TFPropertyPage() {
    cancelRunning();
    // The pointer is not reset after the deletes here and in Deactivate, yet it is tested later,
    // so it must be one that turns null when the widget dies. Deleting it after Deactivate then
    // does nothing.
    delete form_.data();
}

HRESULT TFPropertyPage::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IPropertyPage) return getInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT TFPropertyPage::SetPageSite(IPropertyPageSite* site) {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

HRESULT TFPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    // The copy leaves out the last byte, which the memset has zeroed, so the title stays
    // terminated.
    std::strncpy(info->Title, "Ustawienia kamery IP", sizeof info->Title - 1);
    info->Width = 510;
    info->Height = 234;
    return S_OK;
}

HRESULT TFPropertyPage::SetObjects(uint32_t count, IUnknown** objects) {
    if (count == 0) {  // Disconnect
        // This does not wait for the detection. A cancelled Apply returns before it uses the
        // camera, which is why the pointer can be dropped at once.
        cancelRunning();
        camera_.reset();
        return S_OK;
    }
    if (!objects || !objects[0]) return E_POINTER;
    // The query goes into a local first, so an object without the interface leaves the current
    // camera in place. Only the first object is looked at.
    ComPtr<IKavroCCTVNSF> camera;
    if (FAILED(objects[0]->QueryInterface(IID_IKavroCCTVNSF, camera.putVoid()))) return E_NOINTERFACE;
    camera_ = camera;
    return S_OK;
}

HRESULT TFPropertyPage::Activate(OAHWND parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t) {
    // The handle is taken as a QWidget pointer, not as a native window handle; the host must pass
    // one.
    auto* host = reinterpret_cast<QWidget*>(parent);
    buildForm(host);
    form_->setGeometry(x, y, width > 0 ? width : 510, height > 0 ? height : 234);
    // Connect: the filter's settings into the controls.
    TShortString url, user, password;
    int32_t bitrate = 0;
    if (camera_ && SUCCEEDED(camera_->GetSettings(&url, &user, &password, &bitrate)))
        ShowUrl(fromShort(url), fromShort(user), fromShort(password));
    form_->show();
    // The page counts as changed as soon as it is shown, so settings can be applied without an
    // edit first.
    setDirty();
    return S_OK;
}

HRESULT TFPropertyPage::Deactivate() {
    // When Apply is waiting in its loop, it wakes after this method has deleted the form, finds
    // its guarded pointer null and returns E_ABORT.
    cancelRunning();
    delete form_.data();
    return S_OK;
}

HRESULT TFPropertyPage::Show(uint32_t show) {
    if (form_) form_->setVisible(show != 0);
    return S_OK;
}

HRESULT TFPropertyPage::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (form_) form_->setGeometry(x, y, width, height);
    return S_OK;
}

// Both codes count as success in COM, so a caller has to compare with S_OK rather than use
// SUCCEEDED.
HRESULT TFPropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

void TFPropertyPage::setDirty() {
    // Set before the site is told, because the site may ask IsPageDirty from within the
    // notification.
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void TFPropertyPage::buildForm(QWidget* parent) {
    // A repeated Activate replaces the form instead of leaving two in the host's window.
    delete form_.data();
    form_ = new QWidget(parent);  // owned by the frame's page area; freed by Deactivate
    form_->setObjectName(QStringLiteral("TFPropertyPage"));
    form_->setWindowTitle(QStringLiteral("Ustawienia kamery IP"));
    // Page 0 holds the settings and page 1 the progress display; Apply switches between them by
    // these indexes.
    auto* stack = new QStackedLayout(form_);  // owned by form_
    pSettings_ = new QWidget(form_);
    auto* grid = new QGridLayout(pSettings_);  // owned by pSettings_
    cbURL_ = new QComboBox(pSettings_);
    cbURL_->setObjectName(QStringLiteral("cbURL"));
    cbURL_->setEditable(true);
    cbURL_->lineEdit()->installEventFilter(new TKeyFilter(hostCharacter, cbURL_));
    cbURL_->setToolTip(
        QStringLiteral("Wpisz adres IP lub nazwę sieciową kamery, np. 192.168.1.90 lub kamera.lan,\n"
                       "albo adres kamery RTSP, np. rtsp://192.168.1.90:554/stream"));
    ePort_ = new QLineEdit(QStringLiteral("80"), pSettings_);
    ePort_->setObjectName(QStringLiteral("ePort"));
    eUser_ = new QLineEdit(pSettings_);
    eUser_->setObjectName(QStringLiteral("eUser"));
    ePass_ = new QLineEdit(pSettings_);
    ePass_->setObjectName(QStringLiteral("ePass"));
    ePass_->setEchoMode(QLineEdit::Password);
    cbFormat_ = new QComboBox(pSettings_);
    cbFormat_->setObjectName(QStringLiteral("cbFormat"));
    // The order is relied on elsewhere: Apply passes indexes 1 and 2 to the detection as the kind
    // wanted, and index 3 opens the box for a typed path.
    cbFormat_->addItems({kAuto, QStringLiteral("JPEG"), QStringLiteral("M-JPEG"), kTyped});
    cbFormat_->setToolTip(
        QStringLiteral("Wybierz format kodowania sygnału lub wpisz pełną ścieżkę\ndo strumienia "
                       "wideo w formacie: /scieżka/plik\nPrzykłady:\n/snapshot.cgi\n/live/mjpeg"));
    grid->addWidget(new QLabel(QStringLiteral("Adres IP lub nazwa sieciowa:"), pSettings_), 0, 0);
    grid->addWidget(cbURL_, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Port połączenia:"), pSettings_), 0, 1);
    grid->addWidget(ePort_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Nazwa użytkownika (opcjonalnie)"), pSettings_), 2, 0);
    grid->addWidget(eUser_, 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("Hasło dostępu (opcjonalnie)"), pSettings_), 2, 1);
    grid->addWidget(ePass_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Format kodowania sygnału"), pSettings_), 4, 0);
    grid->addWidget(cbFormat_, 5, 0, 1, 2);
    auto* progress = new QWidget(form_);
    auto* pl = new QVBoxLayout(progress);  // owned by progress
    pbt_ = new QLabel(QStringLiteral("Operacja w toku..."), progress);
    pbt_->setObjectName(QStringLiteral("pbt"));
    pb_ = new QProgressBar(progress);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setRange(0, 100);
    pl->addStretch();
    pl->addWidget(pbt_);
    pl->addWidget(pb_);
    pl->addStretch();
    stack->addWidget(pSettings_);
    stack->addWidget(progress);

    const auto dirty = [this] { setDirty(); };
    cbURL_->addItem(kExamples);
    // Without a current index the box starts empty instead of showing the command entry as if it
    // were a host.
    cbURL_->setCurrentIndex(-1);
    QObject::connect(cbURL_, &QComboBox::activated, form_, [this](int index) {
        // Example entries carry their full URL as item data while showing just the host. The
        // command entry and hosts typed by the user have none.
        const QString url = cbURL_->itemData(index).toString();
        if (!url.isEmpty()) {  // an example host: its whole URL fills the other fields
            ShowUrl(url, QString(), QString());
            return;
        }
        if (!cbURL_->itemText(index).startsWith('<')) return;
        const QStringList urls = exampleUrls();
        cbURL_->clear();
        for (const QString& u : urls) cbURL_->addItem(QUrl(u).host(), u);
        if (urls.isEmpty()) {
            cbURL_->addItem(kExamples);
            // Adding an entry to an emptied box can select it, so the text is cleared to keep the
            // command out of the host field.
            cbURL_->setEditText(QString());
            return;
        }
        cbURL_->setCurrentIndex(0);
        ShowUrl(urls.first(), QString(), QString());
        cbURL_->showPopup();
    });
    // This signal also fires when code sets the text, so ShowUrl marks the page dirty through it.
    // The textEdited signals below fire only for the user's typing.
    QObject::connect(cbURL_, &QComboBox::editTextChanged, form_, dirty);
    QObject::connect(ePort_, &QLineEdit::textEdited, form_, dirty);
    QObject::connect(eUser_, &QLineEdit::textEdited, form_, dirty);
    QObject::connect(ePass_, &QLineEdit::textEdited, form_, dirty);
    QObject::connect(cbFormat_, &QComboBox::activated, form_, [this](int index) {
        // The last item lets a path be typed; the others make the box a fixed list again.
        setFormatTyped(index == 3, QString());
        setDirty();
    });
}

void TFPropertyPage::setFormatTyped(bool typed, const QString& path) {
    if (!typed) {
        // Qt deletes the line edit here, and the typed path, the key filter and the marker
        // property go with it.
        cbFormat_->setEditable(false);
        return;
    }
    cbFormat_->setEditable(true);
    // Index -1 is how withPathAndAccount recognises a typed path. Changing the index also rewrites
    // the edit text, so the path is set afterwards.
    cbFormat_->setCurrentIndex(-1);
    cbFormat_->setEditText(path);
    QLineEdit* edit = cbFormat_->lineEdit();
    // A box that was already editable keeps its line edit, and the property stops a second filter
    // and connection from piling up on it. A newly created edit lacks the property and gets both.
    if (edit->property("kavroFiltered").toBool()) return;
    edit->setProperty("kavroFiltered", true);
    edit->installEventFilter(
        new TKeyFilter([](QChar c, const QString&) { return c != ' ' && c != '"' && c != '\\'; }, edit));
    QObject::connect(edit, &QLineEdit::textEdited, form_, [this] { setDirty(); });
}

void TFPropertyPage::ShowUrl(const QString& url, const QString& user, const QString& password) {
    const QUrl u(url);
    // An address without a scheme leaves the one last used in force.
    if (!u.scheme().isEmpty()) scheme_ = u.scheme().toLower();
    // An RTSP camera keeps its scheme in sight: the other schemes are the page's usual ones.
    const bool rtsp = scheme_ == QLatin1String("rtsp");
    cbURL_->setEditText(rtsp ? kRtspPrefix + u.host() : u.host());
    ePort_->setText(QString::number(u.port(rtsp ? 554 : 80)));
    // An account inside the URL wins over the one passed in, user name and password each on its
    // own.
    eUser_->setText(u.userName().isEmpty() ? user : u.userName(QUrl::FullyDecoded));
    ePass_->setText(u.password().isEmpty() ? password : u.password(QUrl::FullyDecoded));
    // Path and query stay percent-encoded, so that an encoded reserved character keeps its meaning
    // when BuildUrl puts the text back into a URL.
    QString path = u.path(QUrl::FullyEncoded);
    if (u.hasQuery()) path += '?' + u.query(QUrl::FullyEncoded);
    // A lone "/" counts as no path and brings back the automatic choice.
    if (path.isEmpty() || path == QLatin1String("/")) {
        setFormatTyped(false, QString());
        cbFormat_->setCurrentIndex(0);
    } else {
        setFormatTyped(true, path);
    }
}

// Besides returning the URL this rewrites the host box and refreshes the scheme, user_ and
// password_, so callers must run it before they read the account.
QString TFPropertyPage::BuildUrl() {
    QString host = cbURL_->currentText().trimmed();
    if (startsRtsp(host)) return buildRtspUrl(host);
    // A scheme typed into the host box is the user's choice; otherwise the one last shown (an
    // RTSP camera shows its scheme there, so a bare host means the page's usual http).
    if (host.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        scheme_ = QStringLiteral("https");
    else if (host.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) || scheme_ == QLatin1String("rtsp"))
        scheme_ = QStringLiteral("http");
    for (const char* prefix : {"https://", "http://", "https:", "http:"})
        if (host.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            host = host.mid(int(std::strlen(prefix)));
            break;
        }
    host.remove('/');
    host = host.section(':', 0, 0);
    cbURL_->setEditText(host);
    bool ok = false;
    int port = ePort_->text().toInt(&ok);
    if (!ok) port = 80;
    return withPathAndAccount(QStringLiteral("%1://%2:%3").arg(scheme_, host).arg(port));
}

QString TFPropertyPage::withPathAndAccount(QString url) {
    // One of the fixed formats adds no path, leaving the URL with just host and port. A typed
    // "live" becomes "/live".
    if (cbFormat_->currentIndex() < 0 && !cbFormat_->currentText().isEmpty()) {
        QString path = cbFormat_->currentText();
        if (!path.startsWith('/')) path.prepend('/');
        url += path;
    }
    // The account travels beside the URL, not in it; Apply reads it from these members.
    user_ = eUser_->text();
    password_ = ePass_->text();
    return url;
}

QString TFPropertyPage::buildRtspUrl(const QString& text) {
    // The parts of a whole address typed into the host box go to their own fields: the account
    // never stays in the box or in the URL handed on. The account ends at the last "@", so a
    // password may hold "@" and ":" as typed (or percent-encoded); a path with "@" goes into the
    // format box.
    QString rest = text.section(':', 1);
    while (rest.startsWith('/')) rest.remove(0, 1);
    if (const int at = rest.lastIndexOf('@'); at >= 0) {
        const QString account = rest.left(at);
        eUser_->setText(QUrl::fromPercentEncoding(account.section(':', 0, 0).toUtf8()));
        ePass_->setText(QUrl::fromPercentEncoding(account.section(':', 1).toUtf8()));
        rest = rest.mid(at + 1);
    }
    const QUrl u(kRtspPrefix + rest, QUrl::TolerantMode);
    scheme_ = QStringLiteral("rtsp");
    bool numeric = false;
    const int fieldPort = ePort_->text().toInt(&numeric);
    int port = u.port(-1);
    if (port <= 0) port = (!numeric || fieldPort <= 0 || fieldPort == 80) ? 554 : fieldPort;
    ePort_->setText(QString::number(port));
    QString path = u.path(QUrl::FullyEncoded);
    if (u.hasQuery()) path += '?' + u.query(QUrl::FullyEncoded);
    // An address without a path leaves the format box alone, so a path typed there earlier still
    // applies.
    if (!path.isEmpty() && path != QLatin1String("/")) setFormatTyped(true, path);
    cbURL_->setEditText(kRtspPrefix + u.host());
    return withPathAndAccount(QStringLiteral("rtsp://%1:%2").arg(u.host()).arg(port));
}

void TFPropertyPage::colourFields(ErrorClass kind) {
    // All fields are cleared first, so marks from an earlier failure do not stay beside the new
    // ones. None and Other colour nothing.
    for (QWidget* w : std::initializer_list<QWidget*>{cbURL_, ePort_, eUser_, ePass_, cbFormat_}) {
        w->setAutoFillBackground(false);
        w->setStyleSheet(QString());
    }
    const QString red = QStringLiteral("background-color: #ff8080;");
    switch (kind) {
        case ErrorClass::Connection:
            cbURL_->setStyleSheet(red), ePort_->setStyleSheet(red);
            break;
        case ErrorClass::Auth:
            eUser_->setStyleSheet(red), ePass_->setStyleSheet(red);
            break;
        case ErrorClass::Format:
            cbFormat_->setStyleSheet(red);
            break;
        default:
            break;
    }
}

void TFPropertyPage::cancelRunning() {
    if (!running_) return;
    // This only asks: the request is told to stop and the loop to end. The thread is joined in
    // Apply once control returns there.
    if (cancel_) cancel_->cancel();
    if (loop_) loop_->quit();
}

// An HTTPS camera whose certificate changed is refused with the new fingerprint in the text; the
// box then offers to keep that certificate as the camera's own (the user applies again after).
void TFPropertyPage::offerCertificate(QMessageBox* box, const QString& url, const QString& error) {
    // Matches 31 hex pairs with a colon and one without, the 32 bytes of a SHA-256 fingerprint, in
    // upper case only. An error text without it gets no extra button.
    static const QRegularExpression changed(QStringLiteral("SHA-256: ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})"));
    const QRegularExpressionMatch m = changed.match(error);
    const std::string origin = certpins::originOf(url.toStdString());
    if (!m.hasMatch() || origin.empty()) return;
    QPushButton* accept = box->addButton(QStringLiteral("Akceptuj nowy certyfikat"), QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("bAcceptCertificate"));
    const std::string fingerprint = m.captured(1).toStdString();
    QObject::connect(accept, &QPushButton::clicked, box, [this, origin, fingerprint] {
        if (certpins::accept(origin, fingerprint)) setDirty();
    });
}

HRESULT TFPropertyPage::Apply() {
    // The second call arrives through the first one's event loop. It returns at once, and the
    // first call unwinds and reports E_ABORT as well.
    if (running_) {  // a second Apply cancels the running one
        cancelRunning();
        return E_ABORT;
    }
    if (!form_ || !camera_) return E_UNEXPECTED;
    auto* stack = static_cast<QStackedLayout*>(form_->layout());
    pbt_->setText(QString());
    pb_->setValue(0);
    stack->setCurrentIndex(1);
    colourFields(ErrorClass::None);
    // Override cursors stack up, so this one has to be matched by the restore below, which comes
    // before the returns that follow the loop.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const int formatIndex = cbFormat_->currentIndex();
    const uint8_t kindFilter = (formatIndex == 1 || formatIndex == 2) ? uint8_t(formatIndex) : 0;
    auto result = std::make_shared<TDetectResult>();
    // This has to come before the account is copied, since it fills user_ and password_. The URL
    // is also kept for the certificate offer, which needs the origin that was tried.
    const QString builtUrl = BuildUrl();
    result->url = builtUrl.toStdString();
    result->user = user_.toStdString();
    result->password = password_.toStdString();
    // Each run gets its own token, so an earlier cancellation cannot stop it.
    cancel_ = std::make_shared<TDetectCancel>();
    QEventLoop loop;
    loop_ = &loop;
    running_ = true;
    QPointer<QWidget> form = form_;
    QPointer<QLabel> label = pbt_;
    QPointer<QProgressBar> bar = pb_;
    // The thread does not capture the page. It may hold the loop by reference because the join
    // below comes before the loop leaves scope.
    std::thread worker([result, cancel = cancel_, kindFilter, label, bar, &loop] {
        try {
            int32_t w = 0, h = 0;
            uint8_t kind = kindFilter;
            DetectOptions options;
            options.cancel = cancel.get();
            DetectCamera(
                result->url, result->user, result->password, w, h, kind,
                [label, bar](const std::string& text, double percent) {
                    const QString t = QString::fromStdString(text);
                    // Widgets may be used only on the GUI thread, so the update is queued there.
                    // The guarded pointers are tested on arrival, as the form may have been
                    // deleted in between.
                    QMetaObject::invokeMethod(
                        qApp,
                        [label, bar, t, percent] {
                            if (label) label->setText(t);
                            if (bar) bar->setValue(int(percent));
                        },
                        Qt::QueuedConnection);
                },
                options);
            result->ok = true;
        } catch (const EIPCamConnection& e) {
            result->kind = ErrorClass::Connection, result->message = QString::fromUtf8(e.what());
        } catch (const EIPCamAuth& e) {
            result->kind = ErrorClass::Auth, result->message = QString::fromUtf8(e.what());
        } catch (const EIPCamManualSettings& e) {
            result->kind = ErrorClass::Format, result->message = QString::fromUtf8(e.what());
        } catch (const EIPCamAutoDetect& e) {
            result->kind = ErrorClass::Format, result->message = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            result->kind = ErrorClass::Other, result->message = QString::fromUtf8(e.what());
        }
        // Queued, so that a detection finishing before exec() starts still ends the loop; a direct
        // quit at that moment would be lost.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    // Must be read before the next line, which sets the same flag even after a normal finish.
    const bool cancelled = cancel_->cancelled();  // a second Apply or the frame closing
    cancel_->cancel();                            // when the loop was left early, the request in progress ends now
    // After the join the result is complete and no other thread uses it or the loop.
    worker.join();
    loop_ = nullptr;
    running_ = false;
    QApplication::restoreOverrideCursor();
    // The layout belongs to the form, so this test has to come before the stack is touched again.
    if (!form) return E_ABORT;  // the frame closed meanwhile
    stack->setCurrentIndex(0);
    if (cancelled) return E_ABORT;

    HRESULT hr = S_OK;
    QString error = result->message;
    ErrorClass kind = result->kind;
    if (result->ok) {
        // The detected address is shown and then rebuilt from the fields, so what is stored
        // matches what the user sees. BuildUrl again comes first because it refreshes the account
        // copied after it.
        ShowUrl(QString::fromStdString(result->url), QString::fromStdString(result->user),
                QString::fromStdString(result->password));
        pbt_->setText(QStringLiteral("Zastosowywanie ustawień...(100%)"));
        pb_->setValue(100);
        TShortString url, user, password, errorText;
        toShort(BuildUrl(), url);
        toShort(user_, user);
        toShort(password_, password);
        hr = camera_->SetSettings(&url, &user, &password, 0, &errorText);
        if (FAILED(hr)) {
            error = fromShort(errorText);
            kind = ErrorClass::Other;
        }
    } else {
        hr = E_FAIL;
    }
    // A failed detection and settings refused by the camera both end here, with the page still
    // marked as changed.
    if (FAILED(hr)) {
        colourFields(kind);
        // Window-modal and not waited for: the page stays as it was last shown.
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Kavro CCTV"), error, QMessageBox::Ok,
                                    form_->window());
        box->setObjectName(QStringLiteral("netcamPageError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        offerCertificate(box, builtUrl, error);
        box->open();
        return hr;
    }
    // Cleared last, because showing the detected address has marked the page dirty again.
    dirty_ = false;
    return S_OK;
}
