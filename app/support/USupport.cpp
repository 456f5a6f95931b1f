/*
 * Asks the user for a message and an address, builds a support archive from them and hands it to
 * the mail tool or copies it to a chosen file. Both buttons go through BuildPackage, which
 * composes the text with ReportText, lets the package object pack it and returns the archive's
 * path, empty on failure. That path is valid only while package_ lives, so the click handlers copy
 * the archive first and reset package_ last. The build runs on the GUI thread and pumps events;
 * meanwhile building_ blocks closing and escPressed_ carries the cancel request.
 */
#include "USupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/uMainMessageBox.h"
#include "uSupportDialogs.h"
#include "uSupportPackage.h"

namespace {

const QString kCaption = QStringLiteral("KAVRO Software - Pomoc techniczna/formularz kontaktowy ");
const QString kNoMessage = QStringLiteral("Proszę wpisać treść wiadomości.");
const QString kNoAddress = QStringLiteral("Proszę wpisać adres e-mail.");
// Longest message that is dropped without asking: 100 characters close silently, 101 bring up the
// question.
constexpr int kCloseQuestionLength = 100;

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// The archive handed to the mail program: kept owner-only in the private root until the next
// request, because the mail program reads it after xdg-email has returned.
QString outboxArchivePath() { return QDir(supportPrivateRoot()).filePath(QStringLiteral("KavroReport.zip")); }

}  // namespace

// Scans once, toggling quoted at each quote mark and cutting only at commas outside quotes: "a,b",
// c gives a,b and c. An unclosed quote makes the rest of the text one item, and an empty text
// gives an empty list.
QStringList splitCommaText(const QString& text) {
    QStringList out;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        // The marks themselves are dropped wherever they stand, so no item ever contains one.
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            // Blank items are skipped, so a,,b gives two items. Trimming also strips spaces that
            // stood just inside the quotes.
            if (!current.trimmed().isEmpty()) out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item has no comma after it to push it out.
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

TFSupport::TFSupport(bool system, bool graphics, bool devices, const QStringList& files, const TReportContext& context,
                     QWidget* parent)
    : QDialog(parent), system_(system), graphics_(graphics), devices_(devices), files_(files), context_(context) {
    setObjectName(QStringLiteral("FSupport"));
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);  // owned by this dialog
    layout->addWidget(wrappedLabel(QStringLiteral("Znalazłeś błąd, masz problem z konfiguracją lub obsługą, chciałbyś "
                                                  "zaproponować zmiany lub dodanie nowych funkcji? Napisz do nas."),
                                   this));
    layout->addWidget(new QLabel(QStringLiteral("Tekst wiadomości:"), this));
    mtext_ = new QPlainTextEdit(this);
    mtext_->setObjectName(QStringLiteral("mtext"));
    // Stretch 1 gives the message field the extra height when the window is enlarged.
    layout->addWidget(mtext_, 1);
    layout->addWidget(new QLabel(QStringLiteral("Twój adres e-mail:"), this));
    eMail_ = new QLineEdit(this);
    eMail_->setObjectName(QStringLiteral("eMail"));
    layout->addWidget(eMail_);
    layout->addWidget(wrappedLabel(
        QStringLiteral("Do wiadomości dołączana jest baza danych programu (bez haseł), dziennik systemowy programu oraz "
                       "informacje o sprzęcie i oprogramowaniu komputera (procesor, pamięć itp.). Są one potrzebne "
                       "do udzielenia pomocy technicznej. Nie są wysyłane żadne poufne dane ani dane pozwalające "
                       "zidentyfikować użytkownika."),
        this));
    layout->addWidget(wrappedLabel(
        QStringLiteral("Wiadomość można wysłać domyślnym programem pocztowym na adres %1 albo zapisać archiwum ZIP "
                       "z raportem do pliku i wysłać je później, np. z innego komputera.")
            .arg(QString::fromLatin1(kSupportAddress)),
        this));
    pb_ = new QProgressBar(this);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setRange(0, 100);
    pb_->setValue(0);
    layout->addWidget(pb_);
    auto* buttons = new QHBoxLayout;  // owned by layout
    auto* help = new QPushButton(QStringLiteral("?"), this);
    help->setObjectName(QStringLiteral("bHelp"));
    bSend_ = new QPushButton(QStringLiteral("Wyślij pocztą e-mail..."), this);
    bSend_->setObjectName(QStringLiteral("bSend"));
    bSave_ = new QPushButton(QStringLiteral("Zapisz do pliku..."), this);
    bSave_->setObjectName(QStringLiteral("bSave"));
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(bSend_);
    buttons->addWidget(bSave_);
    layout->addLayout(buttons);
    connect(bSend_, &QPushButton::clicked, this, &TFSupport::bSendClick);
    connect(bSave_, &QPushButton::clicked, this, &TFSupport::bSaveClick);
    connect(help, &QPushButton::clicked, this, [this] {
        SupportMessageBox(
            QStringLiteral("Kavro CCTV"),
            QStringLiteral("Opisz problem możliwie dokładnie: co robiłeś, co się stało, jaki komunikat się pojawił i "
                           "czy problem się powtarza. Podaj nazwę i rodzaj urządzenia przechwytującego (kamera USB, "
                           "karta DVR, kamera sieciowa z jej adresem bez hasła), którego dotyczy problem."),
            mb::kOk | mb::kIconInformation, this);
    });
    resize(520, 520);

    // Default that a caller may replace. An empty result means cancelled, and saveArchive then
    // saves nothing. The preset suffix turns a typed raport into raport.zip.
    askSavePath = [this] {
        QFileDialog sd(this, QStringLiteral("Gdzie zapisać raport?"));
        sd.setObjectName(QStringLiteral("SD"));
        sd.setAcceptMode(QFileDialog::AcceptSave);
        sd.setDefaultSuffix(QStringLiteral("zip"));
        sd.setNameFilters({QStringLiteral("Archiwa ZIP (*.zip)"), QStringLiteral("Wszystkie pliki (*)")});
        sd.selectFile(QStringLiteral("KavroReport.zip"));
        return sd.exec() == QDialog::Accepted && !sd.selectedFiles().isEmpty() ? sd.selectedFiles().first() : QString();
    };
}

// Defaulted here because the header only declares TSupportPackage, and destroying the unique_ptr
// needs the complete type.
TFSupport::~TFSupport() = default;

// Puts the user's input first, passes the same string to BuildReport, then adds the attachment
// list. It reads the widgets and may show a message box, so it belongs on the GUI thread.
QString TFSupport::ReportText() {
    QString text = QStringLiteral("Adres e-mail nadawcy: ") + eMail_->text().trimmed() + QStringLiteral("\n\n") +
                   mtext_->toPlainText() + QStringLiteral("\n\n");
    // A failed report does not stop the request: after the message the function goes on with
    // whatever text holds by then, and the package is still built.
    try {
        BuildReport(text, system_, graphics_, devices_, context_);
    } catch (const std::exception& e) {
        SupportMessageBox(QStringLiteral("Kavro CCTV"),
                          QStringLiteral("Nie można wygenerować raportu z powodu: ") + QString::fromLocal8Bit(e.what()),
                          mb::kOk | mb::kIconError, this);
    }
    // first() must not be called on an empty list, so without files the list of attachments names
    // KavroCCTV.db.
    const QString dbName = files_.isEmpty() ? QStringLiteral("KavroCCTV.db") : archiveEntryName(files_.first());
    text += QStringLiteral("\n\n") + reportHeading(QStringLiteral("ZAŁĄCZNIKI"));
    text += QStringLiteral("\n1. Baza danych programu Kavro CCTV (%1, hasła usunięte)").arg(dbName);
    text += QStringLiteral("\n2. Dziennik systemowy programu (journal.txt lub syslog.txt)");
    text += QStringLiteral("\n3. Informacje o systemie (%1)").arg(QStringLiteral("SysInfo.txt"));
    return text;
}

// Calls must come in pairs: override cursors form a stack, so each true needs one false to bring
// the earlier cursor back. The disabled buttons keep a click handled during the build from
// starting a second one.
void TFSupport::setBusy(bool busy) {
    building_ = busy;
    // Cleared at both ends, so an Esc from an earlier build cannot cancel the next one.
    escPressed_ = false;
    bSend_->setEnabled(!busy);
    bSave_->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// On success package_ stays set, because the archive lies in its private folder; the caller resets
// it after copying the file. On error or cancel it is reset here and the result is empty.
QString TFSupport::BuildPackage() {
    setBusy(true);
    // Ends the busy state on every way out. Its destructor runs after the catch blocks, so closing
    // is still refused while their messages are shown.
    struct Restore {
        TFSupport* w;
        ~Restore() { w->setBusy(false); }
    } restore{this};
    QFile::remove(outboxArchivePath());  // the previous request's archive
    package_ = std::make_unique<TSupportPackage>();
    TSupportPackage& p = *package_;
    // The conversion cuts the fraction, so 99.9 shows as 99.
    p.progress = [this](double v) { pb_->setValue(int(v)); };
    // Without this an Esc pressed during the build would not reach keyPressEvent, and cancelled
    // would keep returning false.
    p.processEvents = [] { QCoreApplication::processEvents(); };
    p.cancelled = [this] { return escPressed_; };
    // Comes after the hooks are set, so that it can replace them.
    if (configurePackage) configurePackage(p);
    try {
        const QString report = p.WriteReportFile(ReportText());
        // value(0) gives an empty string when there are no files, where first() would not be
        // allowed.
        return p.Build(report, files_.value(0), QStringLiteral("KavroCCTV"));
    } catch (const EReportCancelled&) {
        pb_->setValue(0);
        SupportMessageBox(QStringLiteral("Kavro CCTV"), QStringLiteral("Raport anulowany"), mb::kOk | mb::kIconWarning,
                          this);
    } catch (const std::exception& e) {
        pb_->setValue(0);
        SupportMessageBox(QStringLiteral("Kavro CCTV"), QString::fromLocal8Bit(e.what()), mb::kOk | mb::kIconError,
                          this);
    }
    package_.reset();
    return {};
}

// Returns false both when the user cancels and when the copy fails, but only the failure shows a
// message. The source archive is left in place for the caller.
bool TFSupport::saveArchive(const QString& archive) {
    const QString target = askSavePath ? askSavePath() : QString();
    if (target.isEmpty()) return false;
    // QFile::copy does not overwrite, so a file of that name has to go first.
    QFile::remove(target);
    if (!QFile::copy(archive, target)) {
        SupportMessageBox(QStringLiteral("Kavro CCTV"),
                          QStringLiteral("Nie można zapisać pliku z powodu: nie można utworzyć pliku \"%1\".").arg(target),
                          mb::kOk | mb::kIconError, this);
        return false;
    }
    SupportMessageBox(QStringLiteral("KAVRO Software - Zapisywanie raportu"), QStringLiteral("Raport został zapisany."),
                      mb::kOk | mb::kIconInformation, this);
    return true;
}

// Only the message is required here; unlike in bSendClick, the address may stay empty.
void TFSupport::bSaveClick() {
    if (mtext_->toPlainText().trimmed().isEmpty()) {
        SupportMessageBox(QStringLiteral("Kavro CCTV"), kNoMessage, mb::kOk | mb::kIconWarning, this);
        return;
    }
    const QString archive = BuildPackage();
    // BuildPackage has already shown the reason.
    if (archive.isEmpty()) return;
    saveArchive(archive);
    package_.reset();  // the private folder and everything in it
}

// Copies the archive to the outbox, starts the mail tool with that copy and waits for its exit
// code. The copy outlives package_, which is reset at the end. Any failure after the build leads
// to the save dialog with the same archive, so nothing has to be built again.
void TFSupport::bSendClick() {
    if (mtext_->toPlainText().trimmed().isEmpty()) {
        SupportMessageBox(QStringLiteral("Kavro CCTV"), kNoMessage, mb::kOk | mb::kIconWarning, this);
        return;
    }
    if (eMail_->text().trimmed().isEmpty()) {
        SupportMessageBox(QStringLiteral("Kavro CCTV"), kNoAddress, mb::kOk | mb::kIconWarning, this);
        return;
    }
    const QString archive = BuildPackage();
    if (archive.isEmpty()) return;
    const QString outbox = outboxArchivePath();
    QFile::remove(outbox);
    // Stays -1 when the copy fails, so that case takes the same path as a tool that cannot start,
    // crashes or times out.
    int code = -1;
    if (QFile::copy(archive, outbox)) {
        QFile::setPermissions(outbox, QFile::ReadOwner | QFile::WriteOwner);
        const QString body = context_.caption + QStringLiteral("\n") + QStringLiteral("Adres e-mail nadawcy: ") +
                             eMail_->text().trimmed() + QStringLiteral("\n\n") + mtext_->toPlainText();
        // The arguments go as a list without a shell, so quotes and line breaks in the message
        // need no escaping here. The wait lasts up to mailTimeoutMs, 60 seconds by default.
        code = RunDesktopTool(mailProgram,
                              {QStringLiteral("--utf8"), QStringLiteral("--subject"),
                               QStringLiteral("[SUPPORT] Pomoc techniczna"), QStringLiteral("--body"), body,
                               QStringLiteral("--attach"), outbox, QString::fromLatin1(kSupportAddress)},
                              mailTimeoutMs);
    }
    if (code == 0) {
        SupportMessageBox(QStringLiteral("KAVRO Software - Wysyłanie wiadomości"),
                          QStringLiteral("Raport został wysłany lub znajduje się w \"Skrzynce nadawczej\" domyślnego "
                                         "programu pocztowego.\r\nPostaramy się odpowiedzieć jak najszybciej."),
                          mb::kOk | mb::kIconInformation, this);
    } else {
        // Only exit code 0 keeps the copy, which the next BuildPackage then removes.
        QFile::remove(outbox);
        SupportMessageBox(QStringLiteral("Błąd wysyłania"),
                          QStringLiteral("Nie można wysłać wiadomości z domyślnego programu pocztowego.\r\nRaport "
                                         "można zapisać do pliku i wysłać jako załącznik na adres %1.")
                              .arg(QString::fromLatin1(kSupportAddress)),
                          mb::kOk | mb::kIconError, this);
        // Must come before package_ is reset, since that removes the archive.
        saveArchive(archive);
    }
    package_.reset();
}

// Returns true when the window may close. During a build it refuses without asking, because
// BuildPackage is still on the stack and goes on using this dialog.
bool TFSupport::confirmClose() {
    if (building_) return false;
    // Counts the raw text, spaces and line breaks included.
    if (mtext_->toPlainText().size() <= kCloseQuestionLength) return true;
    return SupportMessageBox(QStringLiteral("Możliwość utraty danych"),
                             QStringLiteral("Jeśli zamkniesz teraz to okno treść wiadomości zostanie utracona. Czy "
                                            "kontynuować zamykanie ?"),
                             mb::kYesNo | mb::kIconQuestion, this) == mb::kIdYes;
}

// During a build this runs from inside BuildPackage, through processEvents. It only sets the flag
// that the package polls through cancelled; QDialog's own handling of Esc would call reject().
void TFSupport::keyPressEvent(QKeyEvent* e) {
    if (building_ && e->key() == Qt::Key_Escape) {
        escPressed_ = true;
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFSupport::closeEvent(QCloseEvent* e) {
    if (!confirmClose()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// QDialog calls this for Esc, so the question about losing the message is asked on that way out
// too.
void TFSupport::reject() {
    if (confirmClose()) QDialog::reject();
}

// The dialog lives on the stack: exec() returns once it is closed, and package_ is destroyed with
// it.
void ShowSupportRequest(bool system, bool graphics, bool devices, const QString& files, const TReportContext& context,
                        QWidget* parent) {
    TFSupport w(system, graphics, devices, splitCommaText(files), context, parent);
    w.exec();
}
