// The support window: its checks, sending through a fake xdg-email that records its arguments,
// the save fallback when the mail tool fails, saving, the close question, the private folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/support/USupport.h"
#include "app/support/uSupportDialogs.h"
#include "app/support/uSupportPackage.h"
#include "app/support/uSystemInfoJob.h"
#include "FakeDesktopTool.h"
#include "tests/app/journal/AppTestSupport.h"

using namespace apptest;

namespace {

// Drives the support window as a user would and checks what it shows, what it hands to xdg-email
// and what it leaves on disk. Form opens the window over an installed station with a shortened
// gathering, FakeDesktopTool takes the place of the mail program and BoxRecorder answers the
// message boxes. The click handlers are called directly, so the boxes, arguments and archive can
// be examined as soon as one returns. The box handler is shared by the process, so a recorder has
// to outlive the clicks it is to answer. Finished archives are read back with Python,
// independently of the code that packed them.
struct Box {
    QString title, text;
    int flags;
};

// Answers the support window's boxes and records them.
class BoxRecorder {
public:
    // Swaps in its own handler and keeps the one it replaced. The lambda captures this, so the
    // recorder must stay at its address while installed; answer_ is read at each box, so a changed
    // value applies from the next box on.
    explicit BoxRecorder(int answer = mb::kIdOk) : answer_(answer) {
        previous_ = setSupportBoxHandler([this](const QString& title, const QString& text, int flags) {
            shown.push_back({title, text, flags});
            return answer_;
        });
    }
    // Puts the earlier handler back, so nested recorders must be destroyed in reverse order of
    // creation, as locals are.
    ~BoxRecorder() { setSupportBoxHandler(std::move(previous_)); }
    std::vector<Box> shown;
    int answer_;

private:
    SupportBoxHandler previous_;
};

// The station is declared before the window, so it is created first and destroyed last, and its
// folder is there for as long as the window may read from it.
struct Form {
    InstalledStation station;
    std::unique_ptr<TFSupport> w;
    explicit Form(const QString& message = QStringLiteral("Kamera 3 pokazuje czarny obraz."),
                  const QString& email = QStringLiteral("jan@example.org")) {
        // The window is given this copy beside the live database as the file to pack. It ends in
        // .bak, yet the archive entry checked below is KavroCCTV.db.
        const QString backup = QFileInfo(station.databasePath()).path() + QStringLiteral("/KavroCCTV.bak");
        QFile::copy(station.databasePath(), backup);
        TReportContext c;
        c.caption = QStringLiteral("Kavro CCTV");
        c.executable = QStringLiteral("/opt/kavro-cctv/bin/KavroCCTV");
        c.version = QStringLiteral("3.0.0.0");
        w = std::make_unique<TFSupport>(true, false, false, QStringList{backup}, c);
        w->mtext()->setPlainText(message);
        w->eMail()->setText(email);
        // Applied to the package the window makes. One uname call replaces the usual commands, and
        // "true" prints nothing, which is why the archive listed in the fallback test has no
        // journal.txt.
        w->configurePackage = [](TSupportPackage& p) {
            p.configureJob = [](TSystemInfoJob& job) {
                job.commands = {{QStringLiteral("System"), QStringLiteral("uname"), {QStringLiteral("-a")}}};
                job.journal = {QStringLiteral("Dziennik"), QStringLiteral("true"), {}};
                job.systemLogs = {};
            };
        };
    }
};

}  // namespace

TEST(SupportForm, AnEmptyMessageOrAddressIsRefusedAndNothingIsBuilt) {
    // The row of three spaces shows that a message of blanks counts as empty. The rows also cover
    // both buttons, since sending and saving make the same check on the message.
    const struct {
        const char* message;
        const char* email;
        bool send;
        const char* expected;
    } cases[] = {
        {"", "jan@example.org", true, "Proszę wpisać treść wiadomości."},
        {"   ", "jan@example.org", false, "Proszę wpisać treść wiadomości."},
        {"Problem", "", true, "Proszę wpisać adres e-mail."},
    };
    for (const auto& c : cases) {
        Form f(QString::fromUtf8(c.message), QString::fromUtf8(c.email));
        FakeDesktopTool mail(QStringLiteral("xdg-email"), 0);
        BoxRecorder boxes;
        bool asked = false;
        // Records whether a path was asked for; a refused form must not get that far.
        f.w->askSavePath = [&] {
            asked = true;
            return QString();
        };
        // Whichever button the row picks, both ways out are checked afterwards: the mail tool must
        // not have run and no save path may have been requested.
        c.send ? f.w->bSendClick() : f.w->bSaveClick();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.expected;
        EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.expected));
        // The mask 0xF0 keeps bits 4 to 7, which hold the icon, so the choice of buttons in the
        // lower bits does not affect the comparison.
        EXPECT_EQ(boxes.shown[0].flags & 0xF0, mb::kIconWarning);
        EXPECT_FALSE(mail.ran());
        EXPECT_FALSE(asked);
        EXPECT_EQ(f.w->pb()->value(), 0);
    }
}

TEST(SupportForm, SendsThroughTheMailToolWithTheAddressInTheBody) {
    Form f;
    FakeDesktopTool mail(QStringLiteral("xdg-email"), 0);
    BoxRecorder boxes;
    f.w->bSendClick();
    const QStringList args = mail.arguments();
    ASSERT_FALSE(args.isEmpty());
    // An option's value is the argument after it. For a missing option indexOf gives -1, so
    // value(0) is compared and the check fails on the first argument.
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("[SUPPORT] Pomoc techniczna"));
    const int attach = args.indexOf(QStringLiteral("--attach"));
    // Asserted rather than expected, because the archive path and the body slice below are both
    // computed from this index.
    ASSERT_GE(attach, 0);
    const QString archive = args.value(attach + 1);
    EXPECT_EQ(QFileInfo(archive).fileName(), QStringLiteral("KavroReport.zip"));
    EXPECT_TRUE(archive.startsWith(supportPrivateRoot()));
    EXPECT_TRUE(QFileInfo::exists(archive)) << "the mail program reads the attachment after xdg-email returns";
    EXPECT_EQ(args.last(), QString::fromLatin1(kSupportAddress));
    // The body may span several arguments, so all of those between --body and --attach are joined.
    // With --body at index 2 and --attach at 6, mid(3, 3) takes indexes 3 to 5. This relies on
    // --body coming first.
    const QString body = QStringList(args.mid(args.indexOf(QStringLiteral("--body")) + 1, attach -
                                                  args.indexOf(QStringLiteral("--body")) - 1))
                             .join(QLatin1Char('\n'));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Kavro CCTV"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("jan@example.org")));
    EXPECT_TRUE(body.contains(QStringLiteral("Kamera 3 pokazuje czarny obraz.")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("KAVRO Software - Wysyłanie wiadomości"));
    // The report inside names the sender and the database the archive holds.
    QString out;
    // Python prints the entry names as a list on the first line and then the report. The quotes
    // around 'KavroCCTV.db' in the check below match the printed list, not the mention of the file
    // in the report text.
    ASSERT_EQ(runPython(QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                                       "print(sorted(z.namelist()))\nprint(z.read('KavroReport.txt').decode())"),
                        {archive}, &out),
              0);
    EXPECT_TRUE(out.contains(QStringLiteral("'KavroCCTV.db'")));
    EXPECT_TRUE(out.contains(QStringLiteral("Adres e-mail nadawcy: jan@example.org")));
    EXPECT_TRUE(out.contains(QStringLiteral("1. Baza danych programu Kavro CCTV (KavroCCTV.db")));
    // Only the archive for the mail program stays in the private folder.
    const QStringList left = QDir(supportPrivateRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("KavroReport.zip")});
}

TEST(SupportForm, AFailingMailToolFallsBackToSaving) {
    Form f;
    // The 3 in place of the 0 used above is what makes this send fail.
    FakeDesktopTool mail(QStringLiteral("xdg-email"), 3);
    BoxRecorder boxes;
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("raport.zip"));
    f.w->askSavePath = [&] { return target; };
    f.w->bSendClick();
    EXPECT_TRUE(mail.ran());
    // The order matters: first the sending error, then the confirmation of the save that follows
    // it. The count is asserted because both entries are indexed.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Błąd wysyłania"));
    EXPECT_EQ(boxes.shown[0].flags & 0xF0, mb::kIconError);
    EXPECT_EQ(boxes.shown[1].text, QStringLiteral("Raport został zapisany."));
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("KAVRO Software - Zapisywanie raportu"));
    QString names;
    ASSERT_EQ(runPython(QStringLiteral("import zipfile,sys; print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))"),
                        {target}, &names),
              0);
    EXPECT_EQ(names.trimmed(), QStringLiteral("['KavroCCTV.db', 'KavroReport.txt', 'SysInfo.txt']"));
    // Nothing is left behind in the private folder.
    EXPECT_TRUE(QDir(supportPrivateRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(SupportForm, SavingReplacesTheChosenFile) {
    Form f;
    BoxRecorder boxes;
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("KavroReport.zip"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // QFile::copy and QFile::rename do not overwrite an existing file, so a save relying on either
    // alone would leave this text in place.
    old.write("stary plik");
    // Closing flushes the text to disk before the window writes to the same path.
    old.close();
    f.w->askSavePath = [&] { return target; };
    f.w->bSaveClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Raport został zapisany."));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // A zip archive with entries starts with the letters PK, while the old content starts with
    // "st".
    EXPECT_TRUE(saved.read(2) == "PK");
    EXPECT_EQ(f.w->pb()->value(), 100);
}

TEST(SupportForm, ClosingALongMessageAsksFirst) {
    // The limit lies between 100 and 101 characters. The first row answers No on purpose: if the
    // box did appear at 100, the window would stay open and both checks would fail.
    const struct {
        int length;
        int answer;
        bool asked, closed;
    } cases[] = {{100, mb::kIdNo, false, true}, {101, mb::kIdNo, true, false}, {101, mb::kIdYes, true, true}};
    for (const auto& c : cases) {
        Form f(QString(c.length, QLatin1Char('a')));
        BoxRecorder boxes(c.answer);
        f.w->show();
        // close() returns false when the window ignores the close event, so the result tells
        // whether the No answer kept it open.
        const bool closed = f.w->close();
        EXPECT_EQ(!boxes.shown.empty(), c.asked) << c.length;
        if (c.asked) {
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Możliwość utraty danych"));
        }
        EXPECT_EQ(closed, c.closed) << c.length << " " << c.answer;
    }
}

TEST(SupportForm, Screenshot) {
    Form f(QStringLiteral("Po włączeniu nagrywania kamera 3 pokazuje czarny obraz."));
    f.w->resize(520, 520);
    f.w->show();
    // Lets the pending layout and paint events run, so the picture shows the window at its new
    // size.
    QApplication::processEvents();
    // The folder is a string literal joined to the file name at build time. save() returns false
    // if the file cannot be written, for instance when the folder does not exist.
    EXPECT_TRUE(f.w->grab().save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/support-window.png")));
}
