// The main window's help menu and meters: "Plik pomocy" hands the installed manual to a fake
// xdg-open, a missing manual is reported, "Informacje o programie" shows one information window,
// the load meters fill their labels; and the manual: every picture it shows exists.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>

#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "app/surveillance/uSurveillanceCycle.h"
#include "app/support/UInfoWindow.h"
#include "app/support/uHelpMenu.h"
#include "FakeDesktopTool.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::MessageBoxRecorder;

// Members are destroyed in reverse order, so the window goes first, while the message box recorder
// and the station's database are still there.
class HelpMenuTest : public ::testing::Test {
protected:
    void start() { window_.start(station_.databasePath()); }
    // Finds a menu item by its object name, not its caption, so the captions can be checked
    // separately. Needs start() first, as it goes through window_; gives null when the button, its
    // menu or the item is missing.
    QAction* helpItem(const char* name) {
        auto* button = window_->ribbon()->findChild<QToolButton*>(QStringLiteral("bHelp"));
        if (!button || !button->menu()) return nullptr;
        return button->menu()->findChild<QAction*>(QLatin1String(name));
    }

    apptest::InstalledStation station_;
    MessageBoxRecorder boxes_;
    apptest::MainWindowOnStation window_;
};

QStringList referencedFiles(const QString& html) {
    QStringList out;
    const QRegularExpression re(QStringLiteral(R"re((?:src|href)\s*=\s*"([^"#:]+)")re"));
    for (auto it = re.globalMatch(html); it.hasNext();) out << it.next().captured(1);
    return out;
}

}  // namespace

TEST_F(HelpMenuTest, TheHelpMenuHasItsItemsAndPlikPomocyOpensTheInstalledManual) {
    start();
    // Has to exist before the item is triggered, because the started program is looked up through
    // the PATH this object changes.
    FakeDesktopTool opener(QStringLiteral("xdg-open"), 0);
    const struct {
        const char* name;
        const char* caption;
    } items[] = {{"Pomoctechniczna1", "Zgłoszenie pomocy technicznej"},
                 {"pomoc", "Plik pomocy"},
                 {"Stronaprogramu1", "Wyświetl stronę programu"},
                 {"Zgoproblem1", "Sprawdź aktualizacje"},
                 {"Oprogramie1", "Informacje o programie"}};
    for (const auto& i : items) {
        QAction* a = helpItem(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(i.caption));
    }
    helpItem("pomoc")->trigger();
    ASSERT_TRUE(opener.waitForArguments(1));
    const QString opened = opener.arguments().value(0);
    // Without a chapter the opener gets a plain absolute path, not a file URL. The next check
    // compares canonical paths, so a symbolic link or ".." in HelpFile() makes no difference.
    EXPECT_EQ(opened, QFileInfo(QStringLiteral(KAVRO_MANUAL_BUILD_DIR "/manual.htm")).absoluteFilePath());
    EXPECT_EQ(QFileInfo(opened).canonicalFilePath(), QFileInfo(window_->HelpFile()).canonicalFilePath());
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(HelpMenuTest, AboutShowsOneInformationWindowAndDisablesTheMainWindowWhileItShows) {
    start();
    window_->show();
    helpItem("Oprogramie1")->trigger();
    TFInfoWindow* first = CurrentInfoWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("O programie..."));
    EXPECT_TRUE(first->reText()->toPlainText().startsWith(window_->windowTitle() + QStringLiteral(" wersja ")));
    EXPECT_FALSE(window_->isEnabled());
    // Becomes null when the window is deleted. The second trigger below replaces the window, so
    // the old pointer dangles from then on and has to be fetched again.
    QPointer<TFInfoWindow> guard(first);
    helpItem("Oprogramie1")->trigger();
    EXPECT_TRUE(guard.isNull()) << "a second window while the first exists";
    first = CurrentInfoWindow();
    int windows = 0;
    // The cast gives null for other kinds of top-level window, so each visible information window
    // adds 1 and everything else 0.
    for (QWidget* w : QApplication::topLevelWidgets()) windows += qobject_cast<TFInfoWindow*>(w) && w->isVisible();
    EXPECT_EQ(windows, 1);
    first->grab().save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/about-window.png"));
    first->reject();  // Esc
    EXPECT_TRUE(window_->isEnabled());
}

TEST_F(HelpMenuTest, TheLoadMetersFillTheirLabelsWhileTheWindowShows) {
    start();
    auto text = [this](const char* n) { return window_->findChild<QLabel*>(QLatin1String(n))->text(); };
    // Hidden: the labels are left as they are, also after the meter's first measurements.
    window_->hide();
    // A marker no meter text can equal, since those start with a digit: as long as it stands,
    // nothing has written to the label.
    window_->findChild<QLabel*>(QStringLiteral("lCPULoad"))->setText(QStringLiteral("-"));
    // The condition never becomes true, so this spins for the whole 2.5 seconds and calls the
    // refresh on each pass; the result is of no interest.
    apptest::spinUntil(
        [&] {
            window_->surveillanceCycle()->TimVisualRefreshTimer();
            return false;
        },
        2500);
    EXPECT_EQ(text("lCPULoad"), QStringLiteral("-"));
    window_->resize(1100, 700);
    window_->show();
    // Now the wait ends with the first refresh that replaces the marker, and the checks below read
    // the labels filled by then.
    ASSERT_TRUE(apptest::spinUntil(
        [&] {
            window_->surveillanceCycle()->TimVisualRefreshTimer();
            return text("lCPULoad") != QStringLiteral("-");
        },
        10000));
    // Processor and disk load may be 0 on an idle machine, but memory must start with a non-zero
    // digit, so "0 MB" fails. The network figure is exactly 0, as the test streams nothing.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ %$")).match(text("lCPULoad")).hasMatch()) << text("lCPULoad").toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9]\\d* MB$")).match(text("lRAMUsage")).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ kB/s$")).match(text("lHDDLoad")).hasMatch());
    EXPECT_EQ(text("lNetLoad"), QStringLiteral("0 kB/s"));
    window_->grab().save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/main-window-meters.png"));
}

TEST(HelpFile, AMissingManualIsReported) {
    MessageBoxRecorder boxes;
    FakeDesktopTool opener(QStringLiteral("xdg-open"), 0);
    QTemporaryDir dir;
    // The path is derived from the program's folder: for "<dir>/bin" it lies in the neighbouring
    // "<dir>/share". The temporary folder is empty, so the manual is sure to be missing.
    const QString path = HelpFilePath(dir.filePath(QStringLiteral("bin")));
    EXPECT_EQ(path, dir.filePath(QStringLiteral("share/kavro-cctv/manual/manual.htm")));
    EXPECT_FALSE(OpenHelpFile(path));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Dokumentacja nie została zainstalowana.\r\nBrak pliku: ") + path);
    // The mask keeps only the icon bits of the flags, so the choice of buttons does not affect the
    // comparison.
    EXPECT_EQ(boxes.shown()[0].flags & 0xF0, mb::kIconWarning);
    EXPECT_TRUE(opener.arguments().isEmpty());
}

TEST(HelpFile, TheStreamingChapterIsALinkIntoTheManual) {
    FakeDesktopTool opener(QStringLiteral("xdg-open"), 0);
    const QString manual = QStringLiteral(KAVRO_MANUAL_BUILD_DIR "/manual.htm");
    // With a chapter the manual is passed as a file URL, because a plain path cannot carry the
    // "#strumieniowanie" fragment.
    ASSERT_TRUE(OpenHelpFile(manual, QString::fromLatin1(kStreamingChapter)));
    ASSERT_TRUE(opener.waitForArguments(1));
    EXPECT_EQ(opener.arguments().value(0), QUrl::fromLocalFile(manual).toString() + QStringLiteral("#strumieniowanie"));
    EXPECT_TRUE(RemotePreviewClosingLine(manual).endsWith(QStringLiteral("#strumieniowanie")));
    QFile f(manual);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Ties the chapter constant in the code to the manual's text: if the id were renamed there,
    // the link would still open the page but not reach the chapter.
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("id=\"strumieniowanie\"")));
}

TEST(HelpFile, LinksInTheInformationWindowOpenWithTheDesktop) {
    FakeDesktopTool opener(QStringLiteral("xdg-open"), 0);
    TFInfoWindow* w = ShowInfoWindow(QStringLiteral("Podgląd zdalny"),
                                     QStringLiteral("<p><a href=\"https://example.org/x\">strona</a></p>"), false, 123,
                                     false, nullptr);
    // Emitting the signal stands in for a mouse click on the link, so the test does not depend on
    // where the text is laid out.
    emit w->reText()->anchorClicked(QUrl(QStringLiteral("https://example.org/x")));
    ASSERT_TRUE(opener.waitForArguments(1));
    EXPECT_EQ(opener.arguments().value(0), QStringLiteral("https://example.org/x"));
    // Closing is refused while it may not close; the shutdown closes it anyway.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(CurrentInfoWindow(), w);
    CloseInformationWindow();
    EXPECT_EQ(CurrentInfoWindow(), nullptr);
}

// Every page, picture and style sheet the manual refers to exists, in the source tree and in the
// copy beside the built program.
TEST(Manual, EveryReferencedFileExists) {
    for (const QString& folder : {QStringLiteral(KAVRO_SOURCE_DIR "/share/manual"), QStringLiteral(KAVRO_MANUAL_BUILD_DIR)}) {
        QFile f(folder + QStringLiteral("/manual.htm"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << folder.toStdString();
        const QString html = QString::fromUtf8(f.readAll());
        const QStringList refs = referencedFiles(html);
        int pictures = 0;
        for (const QString& r : refs) {
            EXPECT_TRUE(QFileInfo(QDir(folder).filePath(r)).isFile()) << r.toStdString() << " in " << folder.toStdString();
            // Counts references, not distinct files: a picture shown twice adds 2.
            pictures += r.endsWith(QLatin1String(".png"));
        }
        // Keeps the loop above from passing on nothing, for instance if the expression stopped
        // matching the manual's markup.
        EXPECT_GE(pictures, 5);
        // Every chapter the table of contents names is there.
        const QRegularExpression toc(QStringLiteral(R"re(href="#([a-z0-9-]+)")re"));
        // Covers the in-page links that referencedFiles() leaves out: href="#strumieniowanie"
        // requires id="strumieniowanie" somewhere in the same page. Ids with characters other than
        // lower-case letters, digits and hyphens are not matched and so not checked.
        for (auto it = toc.globalMatch(html); it.hasNext();) {
            const QString id = it.next().captured(1);
            EXPECT_TRUE(html.contains(QStringLiteral("id=\"%1\"").arg(id))) << id.toStdString();
        }
    }
}
