// The application settings editor on a running station: its reactions as a table, values read
// back from the file, and a screenshot of the page.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "EditorTestSupport.h"
#include "app/settings/uAccessPassword.h"
#include "app/shell/uAppPropsEditor.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::spinUntil;
using edtest::clickValue;

// Runs the editor inside a real main window on an installed station. Members are destroyed in
// reverse order, so window_ goes before station_, whose database it uses. The editor and grid
// pointers are borrowed from the window.
class AppPropsEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KAVRO_AUDIO_OUTPUT", "null", 1);
        // Written before the window starts, so the editor opens on known values. The cases toggle
        // from here: SchedCap and the time limit begin on, their counterparts off, and no password
        // is set.
        apptest::RawDb(station_.databasePath())
            .exec(QStringLiteral("UPDATE AppProps SET Autocap = 0, SchedCap = 1, TimeLimitEnabled = 1, "
                                 "SizeLimitEnabled = 0, USEEXTERNALCODECS = 0, PwdProtection = NULL"));
        ASSERT_NO_FATAL_FAILURE(window_.start(station_.databasePath()));
        window_->resize(1280, 800);
        window_->show();
        window_->bAppSettingsClick();
        // The predicate never holds, so this simply lets the event loop run for 100 ms after the
        // click.
        spinUntil([] { return false; }, 100);
        editor_ = window_->appPropsEditor();
        ASSERT_NE(editor_, nullptr);
        grid_ = editor_->grid();
        ASSERT_TRUE(grid_->isVisible());
    }
    // Reads the database through a connection of its own, so a case passes on what was saved and
    // not on what the grid displays.
    QVariant stored(const char* column) {
        return apptest::RawDb(station_.databasePath())
            .scalar(QStringLiteral("SELECT \"%1\" FROM AppProps").arg(QLatin1String(column)));
    }
    // Rows are found by field name, which keeps the cases independent of their order on the page.
    int row(const QString& field) const { return editor_->rowOf(field); }

    apptest::InstalledStation station_;
    apptest::MainWindowOnStation window_;
    TAppPropsEditor* editor_ = nullptr;
    TPropertyGrid* grid_ = nullptr;
    QByteArray hashBefore_;
    bool editorWasEmpty_ = false;
};

// The cases run in sequence on one window and build on each other. Switching Autocap on leaves
// SchedCap off, which the next case needs in order to switch it on again; the two limits form the
// same kind of pair, and the empty password entry needs the hash stored just before it.
TEST_F(AppPropsEditorTest, ReactionsOfTheRows) {
    // Declared ahead of the table because the restart case captures it by reference and reads the
    // messages it recorded.
    apptest::MessageBoxRecorder boxes;
    // A row holds its failure text, the user action, and the condition expected afterwards.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"Autocap switched on switches SchedCap off", [&] { clickValue(grid_, row("Autocap")); },
         [&] { return stored("Autocap").toInt() == 1 && stored("SchedCap").toInt() == 0; }},
        {"SchedCap switched on switches Autocap off", [&] { clickValue(grid_, row("SchedCap")); },
         [&] { return stored("Autocap").toInt() == 0 && stored("SchedCap").toInt() == 1; }},
        {"the size limit switches the time limit off", [&] { clickValue(grid_, row("SizeLimitEnabled")); },
         [&] { return stored("SizeLimitEnabled").toInt() == 1 && stored("TimeLimitEnabled").toInt() == 0; }},
        {"the time limit switches the size limit off", [&] { clickValue(grid_, row("TimeLimitEnabled")); },
         [&] { return stored("SizeLimitEnabled").toInt() == 0 && stored("TimeLimitEnabled").toInt() == 1; }},
        {"a limit is typed within 1..9999",
         [&] {
             // Selecting the old number first makes the typed 45 replace it instead of being added
             // to its digits; Return commits the entry.
             auto* spin = edtest::openControl<QSpinBox>(grid_, row("TimeLimit"));
             if (!spin) return;
             spin->selectAll();
             QTest::keyClicks(spin, "45");
             QTest::keyClick(spin, Qt::Key_Return);
         },
         [&] { return stored("TimeLimit").toInt() == 45; }},
        {"a restart switch says when it takes effect", [&] { clickValue(grid_, row("USEEXTERNALCODECS")); },
         [&] {
             // The list is checked for being empty before back() is called on it, so a missing
             // message fails the case instead of crashing the test.
             return stored("USEEXTERNALCODECS").toInt() == 1 && !boxes.shown().empty() &&
                    boxes.shown().back().text ==
                        QStringLiteral("Zmiana zostanie uwzględniona przy kolejnym uruchomieniu programu.");
         }},
        {"the password is stored as its hash and shown as dots",
         [&] { edtest::typeInto(grid_, row("PwdProtection"), QStringLiteral("Tajne-Haslo1")); },
         [&] {
             // The check uses lower case although "Tajne-Haslo1" was typed, so it also shows that
             // the password ignores case. Neither the blob nor the displayed text may contain the
             // typed word.
             const QByteArray blob = stored("PwdProtection").toByteArray();
             const QString shown = grid_->propertyModel()->text(row("PwdProtection"));
             return isHashedAccessPassword(blob) && verifyAccessPassword(QStringLiteral("tajne-haslo1"), blob) &&
                    !blob.contains("Tajne") && !shown.isEmpty() && !shown.contains(QStringLiteral("Tajne"));
         }},
        {"the password editor starts empty and an empty entry keeps the hash",
         [&] {
             // Taken before the editor opens, as the reference for the comparison after the empty
             // entry.
             hashBefore_ = stored("PwdProtection").toByteArray();
             auto* edit = edtest::openControl<QLineEdit>(grid_, row("PwdProtection"));
             // Stays false if no line edit opened, and then the case fails. Otherwise the control
             // must be blank and in password mode.
             editorWasEmpty_ = edit && edit->text().isEmpty() && edit->echoMode() == QLineEdit::Password;
             edtest::typeInto(grid_, row("PwdProtection"), QString());
         },
         [&] { return editorWasEmpty_ && stored("PwdProtection").toByteArray() == hashBefore_; }},
        {"the shortcut row takes Ctrl+Alt+K typed on it",
         [&] {
             // The row has to be current first, because the key press goes to the grid itself and
             // not to an open editor.
             grid_->setCurrentIndex(grid_->propertyModel()->indexOfRow(row("HideShortcut")));
             QTest::keyClick(grid_, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
         },
         [&] {
             // The key code 0x4B is combined with one bit for each modifier, so the stored number
             // is 0xC04B, or 49227.
             return stored("HideShortcut").toInt() == (0x4B | 0x4000 | 0x8000) &&
                    grid_->propertyModel()->text(row("HideShortcut")).contains(QStringLiteral("K"));
         }},
    };
    for (const Case& c : cases) {
        c.act();
        // Gives the event loop 50 ms to finish what the action set off before the result is read.
        spinUntil([] { return false; }, 50);
        // EXPECT lets the remaining cases run after a failure, and the text names the one that
        // failed.
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(AppPropsEditorTest, ScreenshotOfThePageShowsEveryCategory) {
    spinUntil([] { return false; }, 300);
    const QImage shot = window_->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1280, 800));
    shot.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/application-editor.png"));
    // The grid's corner is mapped to window coordinates because the screenshot covers the whole
    // window.
    const QRect area(grid_->mapTo(window_.get(), QPoint(0, 0)), grid_->size());
    EXPECT_GT(area.width(), 1000);
    // Every row fits the page without scrolling.
    const TPropertyModel* m = grid_->propertyModel();
    // If the bottom of the last row lies inside the viewport, the rows above it fit as well.
    const QModelIndex last = m->indexOfRow(int(m->rows().size()) - 1, 0);
    EXPECT_LE(grid_->visualRect(last).bottom(), grid_->viewport()->height());
    // Counts dark samples to prove that text was drawn. Every second pixel is read both ways in a
    // strip from 20 to 500 pixels right of the grid's left edge, 240 samples per line, and a blank
    // light page would stay below the threshold.
    int dark = 0;
    for (int y = area.top() + 4; y < area.bottom() - 4; y += 2)
        for (int x = area.left() + 20; x < area.left() + 500; x += 2)
            if (qGray(shot.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 200);
    // Captions are looked up in the model, so this part does not depend on how the fonts are
    // rendered.
    for (const char* caption : {"Uruchamianie", "Przechwytywanie", "Konserwacja", "Wygląd", "Zaawansowane"})
        EXPECT_GE(m->findRow(QString::fromUtf8(caption)), 0) << caption;
}

}  // namespace
