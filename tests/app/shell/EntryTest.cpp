// The program entry run in-process against a station in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include "app/journal/uEventLog.h"
#include "app/settings/uAccessPassword.h"
#include "app/settings/uDatabase.h"
#include "app/shell/uAppEntry.h"
#include "app/shell/uPasswordBox.h"
#include "app/shell/uProgress2.h"
#include "app/ui/uMainMessageBox.h"
#include "common/KavroCCTVConsts.h"
#include "platform/com/Registry.h"
#include "platform/sys/SingleInstance.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::MessageBoxRecorder;
using apptest::RawDb;

// The deadline makes the event loop end by itself, so a test can call runKavroCCTV and wait for
// its return.
StartupOptions quickRun(int ms = 300) {
    StartupOptions o;
    o.noSplash = true;
    o.quitAfterMs = ms;
    return o;
}

QStringList evtTexts(const QString& dbPath) {
    RawDb raw(dbPath);
    // Entries can share a timestamp; rowid then keeps them in the order of insertion, which the
    // checks on the first and last text depend on.
    return raw.column(QStringLiteral("SELECT Text FROM EvtLog ORDER BY TimeN, rowid"));
}

// Answers the password prompt once it is up: accept with text, or cancel when text is null.
void answerPasswordPrompt(const QString& text, int* prompts) {
    // The timer is set before the program runs and fires inside its event loop, including the
    // nested loop of a modal dialog. Until a password dialog is active it sets itself again every
    // 50 ms, so prompts must stay valid until the answer is given.
    QTimer::singleShot(50, [text, prompts] {
        // The cast gives null both when no modal widget is up and when it is some other dialog,
        // and either way the wait goes on.
        auto* dlg = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            answerPasswordPrompt(text, prompts);
            return;
        }
        ++*prompts;
        // Only a null QString cancels; an empty but non-null string would be entered as a
        // password.
        if (text.isNull()) {
            dlg->reject();
        } else {
            dlg->edit()->setText(text);
            dlg->accept();
        }
    });
}

TEST(ProgramEntry, RunsAndShutsDownLoggingStartAndEnd) {
    apptest::InstalledStation station;
    MessageBoxRecorder boxes;
    EXPECT_EQ(runKavroCCTV(quickRun()), 0);
    EXPECT_TRUE(boxes.shown().empty());
    const QStringList texts = evtTexts(station.databasePath());
    // Fatal because first and last must not be called on an empty list.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), QStringLiteral("Uruchamianie programu..."));
    EXPECT_TRUE(texts.contains(QStringLiteral("Zamykanie programu...")));
    EXPECT_EQ(texts.last(), QStringLiteral("Zamknięcie programu"));
    RawDb raw(station.databasePath());
    EXPECT_TRUE(raw.scalar(QStringLiteral("SELECT Caption FROM DbgLog ORDER BY TimeN DESC"))
                    .toString()
                    .startsWith(QStringLiteral("Deinit\n\r#0 ")));
    EXPECT_EQ(mainJournal(), nullptr);  // released with the window
}

TEST(ProgramEntry, HideOnStartInTheRegistryKeepsTheSplashHidden) {
    apptest::InstalledStation station;
    MessageBoxRecorder boxes;
    const struct {
        uint32_t hide;
        bool splashShown;
    } cases[] = {{0, true}, {1, false}};
    // Both cases share one station, so the registry value is written anew before each run.
    for (const auto& c : cases) {
        ASSERT_EQ(registry::setDword(RegHive::User, kRegKeyKavroCCTV, kRegValueHideOnStart, c.hide), S_OK);
        bool seen = false;
        // Built by hand because quickRun sets noSplash, which would hide the splash whatever the
        // registry says.
        StartupOptions o;
        o.quitAfterMs = 300;
        // Looks once, as soon as events are processed. No splash object at that moment counts as
        // not shown.
        QTimer::singleShot(0, [&seen] {
            if (TfProgress2* s = TfProgress2::instance()) seen = seen || s->isVisible();
        });
        EXPECT_EQ(runKavroCCTV(o), 0);
        EXPECT_EQ(seen, c.splashShown) << c.hide;
    }
}

TEST(ProgramEntry, SecondInstanceIsRefusedAndLeavesTheDatabaseAlone) {
    apptest::InstalledStation station;
    // Takes the lock under the program's own mutex name, so the run below meets it as if another
    // instance were active.
    SingleInstanceLock first(kMutexName);  // the instance that runs
    ASSERT_TRUE(first.tryAcquire());
    const QByteArray before = [&] {
        QFile f(station.databasePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    MessageBoxRecorder boxes;
    EXPECT_EQ(runKavroCCTV(quickRun()), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Program jest już uruchomiony."));
    EXPECT_EQ(boxes.shown()[0].flags, mb::kIconInformation);
    QFile f(station.databasePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Equality of the whole file shows that the refusal comes before any write, even of a start
    // entry in the event log.
    EXPECT_EQ(f.readAll(), before);
    // The refused start must not release or take over the lock of the instance that holds it.
    EXPECT_TRUE(first.held());
}

TEST(ProgramEntry, MissingOrReadOnlyDatabaseStopsWithTheMessage) {
    apptest::InstalledStation station;
    ASSERT_TRUE(QFile::setPermissions(station.databasePath(), QFile::ReadOwner));
    // Root may write despite the permission bits, and then the read-only case cannot be produced.
    if (::access(station.databasePath().toLocal8Bit().constData(), W_OK) == 0)
        GTEST_SKIP() << "running as a user who may write any file";
    {
        MessageBoxRecorder boxes;
        EXPECT_EQ(runKavroCCTV(quickRun()), 1);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(
            boxes.shown()[0].text.startsWith(QStringLiteral("Nie można otworzyć bazy danych (KavroCCTV.db)\n\r")));
        EXPECT_EQ(boxes.shown()[0].flags, mb::kIconError);
    }
    // The second half repeats the start with no file at all and expects the same message and exit
    // status.
    QFile::remove(station.databasePath());
    MessageBoxRecorder boxes;
    EXPECT_EQ(runKavroCCTV(quickRun()), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(QStringLiteral("Nie można otworzyć bazy danych (KavroCCTV.db)\n\r")));
}

TEST(ProgramEntry, MissingDatabaseMessageAlsoForRoot) {
    // A separate test because the one above skips itself for root before it reaches the missing
    // file.
    apptest::InstalledStation station;
    QFile::remove(station.databasePath());
    MessageBoxRecorder boxes;
    EXPECT_EQ(runKavroCCTV(quickRun()), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(QStringLiteral("Nie można otworzyć bazy danych (KavroCCTV.db)\n\r")));
    EXPECT_FALSE(QFile::exists(station.databasePath()));  // never created by the program
}

void damage(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A run of x bytes lacks the header SQLite expects, so the file is rejected as a database. The
    // length of 4096 later serves to recognise a file left untouched.
    f.write(QByteArray(4096, 'x'));
}

// A damaged database ends the start with its message. When the last good copy passes SQLite's
// integrity check the user is offered it: "Tak" puts it in place (the damaged file kept beside it)
// and the station starts; anything else, or a copy that is damaged too, ends the start.
TEST(ProgramEntry, DamagedDatabaseEndsWithItsMessageOrStartsFromTheGoodCopy) {
    const struct {
        const char* what;
        bool backup, backupDamaged;
        int answer;
        int exitCode;
        // One box is the error alone; two are the error and the offer to restore. The damaged copy
        // expects one box even with the answer set to yes, so the question must not appear at all.
        int boxes;
        bool restored;
    } cases[] = {
        {"no copy", false, false, mb::kIdYes, 1, 1, false},
        {"damaged copy", true, true, mb::kIdYes, 1, 1, false},
        {"good copy, declined", true, false, mb::kIdNo, 1, 2, false},
        {"good copy, accepted", true, false, mb::kIdYes, 0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apptest::InstalledStation station;
        const QString db = station.databasePath(), bak = settingsBackupPath(db);
        // QFile::copy refuses to overwrite, and the first case needs no copy to exist, so any copy
        // the station came with is removed.
        QFile::remove(bak);
        if (c.backup) {
            ASSERT_TRUE(QFile::copy(db, bak));
        }
        if (c.backupDamaged) damage(bak);
        // Must follow the copying above, or the supposedly good copy would be damaged as well.
        damage(db);
        MessageBoxRecorder boxes(c.answer);
        EXPECT_EQ(runKavroCCTV(quickRun()), c.exitCode);
        // Fatal because the boxes are indexed below.
        ASSERT_EQ(boxes.shown().size(), size_t(c.boxes));
        EXPECT_EQ(boxes.shown()[0].flags, mb::kIconError);
        EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("KavroCCTV.db")));
        if (c.boxes > 1) {
            EXPECT_EQ(boxes.shown()[1].text,
                      QStringLiteral("Czy przywrócić ostatnią poprawną kopię bazy danych (KavroCCTV.bak) i uruchomić "
                                     "program?"));
            EXPECT_EQ(boxes.shown()[1].flags, mb::kYesNo | mb::kIconQuestion);
        }
        EXPECT_EQ(QFile::exists(db + QStringLiteral(".uszkodzona")), c.restored);
        if (c.restored) {
            // The entry is read from the file now at the original path, so it shows both that the
            // copy is in place and that the program wrote to it.
            EXPECT_TRUE(evtTexts(db).contains(
                QStringLiteral("Baza danych była uszkodzona: przywrócono kopię (KavroCCTV.bak).")));
        } else {
            EXPECT_EQ(QFileInfo(db).size(), 4096);  // left as it was
        }
    }
}

// Without a screen and without anyone to answer, the start ends at once with the message on the
// standard error stream and a non-zero exit status; no box waits for an answer.
TEST(ProgramEntry, HeadlessStartWithADamagedDatabaseExitsInsteadOfWaiting) {
    ASSERT_FALSE(canAskUser());  // offscreen, no handler
    apptest::InstalledStation station;
    // copy returns false when the target exists, which serves as well: the test only needs a copy
    // that could be offered.
    ASSERT_TRUE(QFile::copy(station.databasePath(), settingsBackupPath(station.databasePath())) ||
                QFile::exists(settingsBackupPath(station.databasePath())));
    damage(station.databasePath());
    EXPECT_EQ(runKavroCCTV(quickRun()), 1);
    // With nobody to agree, the copy must not be put in place, so no damaged file is set aside
    // either.
    EXPECT_FALSE(QFile::exists(station.databasePath() + QStringLiteral(".uszkodzona")));
}

TEST(ProgramEntry, CancelledPasswordEndsTheProgramNormally) {
    apptest::InstalledStation station;
    {
        // The scope closes this connection before the program opens the same file.
        RawDb raw(station.databasePath());
        raw.exec(QStringLiteral("UPDATE AppProps SET PwdProtectionEnabled = 1, PwdProtection = ?"),
                 {hashAccessPassword(QStringLiteral("Tajne-Hasło"))});
    }
    MessageBoxRecorder boxes;
    int prompts = 0;
    // The null text makes the helper reject the dialog.
    answerPasswordPrompt(QString(), &prompts);
    EXPECT_EQ(runKavroCCTV(quickRun(20000)), 0);  // ends without waiting for the deadline
    EXPECT_EQ(prompts, 1);
    const QStringList texts = evtTexts(station.databasePath());
    EXPECT_EQ(texts.last(), QStringLiteral("Zamknięcie programu"));  // shutdown ran
}

TEST(ProgramEntry, PasswordInAnotherLetterCaseOpensTheWindow) {
    apptest::InstalledStation station;
    {
        RawDb raw(station.databasePath());
        raw.exec(QStringLiteral("UPDATE AppProps SET PwdProtectionEnabled = 1, PwdProtection = ?"),
                 {hashAccessPassword(QStringLiteral("Tajne-Hasło"))});
    }
    MessageBoxRecorder boxes;
    int prompts = 0;
    answerPasswordPrompt(QStringLiteral("złe"), &prompts);
    // Starts later so that the two helpers do not compete for the first prompt: the wrong text
    // goes in after about 50 ms, this one from about 450 ms on.
    QTimer::singleShot(400, [&prompts] { answerPasswordPrompt(QStringLiteral("tAJNE-hASŁO"), &prompts); });
    bool shown = false;
    // Looks at 1500 ms, after both answers and before the 2000 ms deadline closes the window.
    QTimer::singleShot(1500, [&shown] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("fKavroCCTV") && w->isVisible()) shown = true;
    });
    EXPECT_EQ(runKavroCCTV(quickRun(2000)), 0);
    // The helper counts only dialogs it answered, so 2 means that the wrong text led to a second
    // prompt and the second text ended the asking.
    EXPECT_EQ(prompts, 2);  // the wrong one asked again
    EXPECT_TRUE(shown);
}

}  // namespace
