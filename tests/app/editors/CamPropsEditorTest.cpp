// The camera settings editor on a running station: a camera set up from nothing by clicks and
// keys records a 640x480 file; the editor's rules as a table; a screenshot of the editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <memory>

#include "EditorTestSupport.h"
#include "app/channel/uCameraChannels.h"
#include "app/settings/uDatabase.h"
#include "app/shell/uCamPropsEditor.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "app/slots/uCameraSlots.h"
#include "app/support/UInfoWindow.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::spinUntil;
using edtest::clickValue;
using edtest::isGrey;

// The tests run the whole main window on a prepared station database, work the property grid with
// simulated clicks and keys, and then compare the CamProps row, the live channel and the widgets
// with what was done. SetUp prepares the station; a test that needs particular settings writes
// them to the database first and calls start() afterwards, which opens the window and fills
// editor_ and grid_. From then on row() finds a grid row by its field name, while stored() reads
// the database directly, so the two show both sides of an edit. Waits go through spinUntil, with a
// condition or as a fixed pause.
class CamPropsEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside a helper returns from that helper alone. The macro makes SetUp
        // return as well, and the test body is then skipped instead of running on half a station.
        ASSERT_NO_FATAL_FAILURE(edtest::prepareCaptureStation(4));
        recordings_ = QString::fromStdString(station_.root()) + "/nagrania";
        QDir().mkpath(recordings_);
        apptest::RawDb raw(station_.databasePath());
        // LastView = 'bb2' makes the window open on camera 2, which is also the default id of
        // stored(). It has to be in the database before start() opens the window.
        raw.exec(QStringLiteral("UPDATE AppProps SET LastView = 'bb2', Autocap = 0, SchedCap = 0"));
    }
    // The last argument lets setenv replace an existing value, so the variable reads 1 after a
    // test whatever it held during the test.
    void TearDown() override { setenv("KAVRO_TEST_DEVICES", "1", 1); }

    // Settings the window should load must be in the database before this call. Its assertions
    // return from start() alone, so tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    void start() {
        ASSERT_NO_FATAL_FAILURE(window_.start(station_.databasePath()));
        window_->resize(1280, 800);
        window_->show();
        window_->bCamSettingsClick();
        // The condition is never true, so this is a fixed pause of 100 ms. The same form is used
        // for the other plain waits.
        spinUntil([] { return false; }, 100);
        editor_ = window_->camPropsEditor();
        ASSERT_NE(editor_, nullptr);
        grid_ = editor_->grid();
        ASSERT_TRUE(grid_->isVisible());
    }
    int row(const QString& field) const {
        // A missing field is reported by name but does not stop the test: ASSERT macros need a
        // void function, and this one returns a value.
        const int r = editor_->rowOf(field);
        EXPECT_GE(r, 0) << field.toStdString();
        return r;
    }
    QVariant stored(const char* column, int id = 2) {
        // A column name cannot be bound as an SQL parameter, so it goes into the text as a quoted
        // identifier, while the id is bound to the question mark. Each call opens the database
        // anew and so sees what the editor really wrote, not what the grid shows.
        return apptest::RawDb(station_.databasePath())
            .scalar(QStringLiteral("SELECT \"%1\" FROM CamProps WHERE Id = ?").arg(QLatin1String(column)), {id});
    }
    TCameraChannel* channel(int id) { return window_->cameraSlots()->channels().channel(id); }

    // Members are destroyed in reverse order, so the window goes before the station whose database
    // it works on. Keep station_ declared first.
    apptest::InstalledStation station_;
    apptest::MainWindowOnStation window_;
    QString recordings_;
    // Plain pointers obtained from the window in start(); they are null before it, and the fixture
    // does not delete them.
    TCamPropsEditor* editor_ = nullptr;
    TPropertyGrid* grid_ = nullptr;
    // The act step of a table case leaves here what it saw, for the holds step that runs later as
    // a separate lambda.
    QString shownText_;
    bool soundOffered_ = false;
    int ribbonWas_ = 0, editorShowed_ = 0;
};

TEST_F(CamPropsEditorTest, ANewCameraSetUpByClicksAndKeysRecordsA640x480File) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(grid_->propertyModel()->row(0).caption, QStringLiteral("Profil kamery nr 2"));
    // An installed camera is inactive: everything but "Kamera aktywna" is grey.
    EXPECT_TRUE(isGrey(grid_, row("VideoSource")));
    clickValue(grid_, row("Enabled"));
    // The database is read right after the click without waiting, so the test also requires the
    // edit to be written at once.
    EXPECT_EQ(stored("Enabled").toInt(), 1);
    EXPECT_FALSE(isGrey(grid_, row("VideoSource")));

    // The device: its list holds the devices of the station, an empty value reads "(Wybierz)".
    EXPECT_EQ(grid_->propertyModel()->text(row("VideoSource")), QStringLiteral("(Wybierz)"));
    auto* device = edtest::openControl<QComboBox>(grid_, row("VideoSource"));
    ASSERT_NE(device, nullptr);
    // Collected for the failure message alone: it lists what the device combo offered when the
    // wanted name cannot be chosen.
    QStringList items;
    for (int i = 0; i < device->count(); ++i) items << device->itemText(i);
    ASSERT_TRUE(edtest::chooseByKeys(device, QStringLiteral("Kavro Test Pattern #No.2")))
        << items.join('|').toStdString();
    EXPECT_EQ(stored("VideoSource").toString(), QStringLiteral("Kavro Test Pattern #No.2"));
    // The edit is stored at once, but the channel takes up the device later, so this polls for up
    // to 30 seconds. The channel is fetched again on each poll, so no pointer is held across a
    // rebuild.
    ASSERT_TRUE(spinUntil([&] { return channel(2)->status().VideoDevice == "Kavro Test Pattern #No.2"; }, 30000));

    // The format list is filled from the device when it drops down.
    auto* format = edtest::openControl<QComboBox>(grid_, row("VideoFormat"));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->count(), 1);  // "(Domyślny)" until it drops down
    format->showPopup();
    format->hidePopup();
    // An open popup takes the keyboard. The keys sent by chooseByKeys should reach the combo box,
    // so wait until no popup is left.
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    // At least four entries are required, so the single placeholder from before cannot pass.
    EXPECT_GT(format->count(), 3);
    ASSERT_TRUE(edtest::chooseByKeys(format, QStringLiteral("640x480")));
    EXPECT_TRUE(stored("VideoFormat").toString().contains(QStringLiteral("640x480")));
    EXPECT_FALSE(stored("VideoFormat").toString().contains('"'));

    auto* fps = edtest::openControl<QComboBox>(grid_, row("FPS"));
    // The null check comes first in the same condition, so a combo that did not open fails the
    // test without being used.
    ASSERT_TRUE(fps && edtest::chooseByKeys(fps, QStringLiteral("15 (CCTV HIGH)")));
    // The row shows a label but stores its number: "15 (CCTV HIGH)" becomes 15.0.
    EXPECT_DOUBLE_EQ(stored("FPS").toDouble(), 15.0);

    // Detection with a low threshold (the pattern moves all the time).
    // The installed row has motion detection on: a click switches it off, the next on again.
    ASSERT_EQ(stored("MotionDetection").toInt(), 1);
    clickValue(grid_, row("MotionDetection"));
    EXPECT_EQ(stored("MotionDetection").toInt(), 0);
    EXPECT_TRUE(isGrey(grid_, row("MotionDetectionLevel")));
    // Detection has to be on again before the next step, because the level row is grey without it.
    clickValue(grid_, row("MotionDetection"));
    EXPECT_EQ(stored("MotionDetection").toInt(), 1);
    auto* level = edtest::openControl<QSlider>(grid_, row("MotionDetectionLevel"));
    ASSERT_NE(level, nullptr);
    // Home moves the slider to its minimum whatever value was stored. From 0, five single steps to
    // the right give 5, so the result does not depend on the installed level.
    QTest::keyClick(level, Qt::Key_Home);
    for (int i = 0; i < 5; ++i) QTest::keyClick(level, Qt::Key_Right);
    EXPECT_EQ(stored("MotionDetectionLevel").toInt(), 5);

    edtest::typeInto(grid_, row("RecordingOutput"), recordings_);
    // The folder is typed without a trailing slash and stored with one.
    EXPECT_EQ(stored("RecordingOutput").toString(), recordings_ + "/");
    auto* quality = edtest::openControl<QComboBox>(grid_, row("RecordingQuality"));
    ASSERT_TRUE(quality && edtest::chooseByKeys(quality, QStringLiteral("Średnia")));
    // The quality is stored as a number, and "Średnia" is 2.
    EXPECT_EQ(stored("RecordingQuality").toInt(), 2);

    // Leaving the tab; the camera is rebuilt with the new format.
    window_->ribbon()->setCurrentWidget(window_->ribbon()->tabByName(QStringLiteral("rtsPreview")));
    ASSERT_TRUE(spinUntil([&] { return channel(2)->status().VideoWidth == 640; }, 30000))
        << channel(2)->status().VideoWidth << " " << stored("VideoFormat").toString().toStdString() << "\n"
        << apptest::RawDb(station_.databasePath())
               .column("SELECT CamID || ': ' || Text FROM EvtLog")
               .join('\n')
               .toStdString();
    // The height is read without a second wait, so it has to be in the status by the time the
    // width is.
    EXPECT_EQ(channel(2)->status().VideoHeight, 480);

    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("spRec"))->click();
    // A file name in the status shows that recording has begun. The four seconds below are counted
    // from there, so a slow start does not shorten the recorded material.
    ASSERT_TRUE(spinUntil([&] { return !channel(2)->status().CurrentFileName.empty(); }, 30000));
    spinUntil([] { return false; }, 4000);
    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("spStop"))->click();
    // A second for the stopped recording to be finished on disk before the file is looked up and
    // probed.
    spinUntil([] { return false; }, 1000);

    const QStringList files = QDir(recordings_).entryList({QStringLiteral("*[Kamera_2]*.wmv")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    QProcess probe;
    // ffprobe must be installed. It is asked for the first video stream, and p=0 drops the section
    // name from the CSV line, which leaves "640,480" and a line break that trimmed() removes.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                 recordings_ + "/" + files.first()});
    // This fails on a timeout and also when ffprobe could not be started.
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("640,480"));
}

// What may be edited, what a row accepts and what the profile commands leave in the row.
TEST_F(CamPropsEditorTest, RulesOfTheRows) {
    // The values are chosen for later cases: the FTP switch starts off so that its rows are grey,
    // the password must not show up in the grid, and 'Brama' and the frequency 5 are carried to
    // camera 3 by copy and paste before the reset clears them. The temporary connection is gone
    // before the window starts.
    apptest::RawDb(station_.databasePath())
        .exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, VideoSource = 'Kavro Test Pattern "
                             "#No.2', Description = 'Brama', FTPUpload = 0, FTPUploadPass = 'sekret-ftp', "
                             "EMailSendFreq = 5, Streaming = 1 WHERE Id = 2"));
    ASSERT_NO_FATAL_FAILURE(start());
    TPropertyModel* m = grid_->propertyModel();

    // One rule of the editor: act does something, holds tells whether the rule was kept, and what
    // names it in the failure message. The cases share one window and run in order, and later ones
    // build on earlier ones: the FTP host can be typed because the case before switched FTP on.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"FTP children are grey while the switch is off", [] {},
         [&] { return isGrey(grid_, row("FTPUploadHost")) && !editor_->vgCamPropsEditing(row("FTPUploadHost")); }},
        {"checking the switch makes them editable", [&] { clickValue(grid_, row("FTPUpload")); },
         [&] { return stored("FTPUpload").toInt() == 1 && editor_->vgCamPropsEditing(row("FTPUploadHost")); }},
        {"\"Serwer FTP\" rejects a space", [&] { edtest::typeInto(grid_, row("FTPUploadHost"), "ftp serwer.lan"); },
         [&] { return stored("FTPUploadHost").toString() == QStringLiteral("ftpserwer.lan"); }},
        {"the password row shows dots, never the text", [] {},
         [&] {
             // The text is checked in the model and again through the index that the view draws
             // from, so the password cannot leak through either way.
             const QString t = m->text(row("FTPUploadPass"));
             return !t.isEmpty() && !t.contains(QStringLiteral("sekret")) &&
                    grid_->propertyModel()->indexOfRow(row("FTPUploadPass")).data().toString() == t;
         }},
        {"\"PAL B/G\" stores 0x10",
         [&] {
             auto* tv = edtest::openControl<QComboBox>(grid_, row("AnalogVideoStandard"));
             // If the combo did not open, nothing is chosen and the stored value fails the check
             // in holds. The other act steps treat missing widgets in the same way.
             if (tv) edtest::chooseByKeys(tv, QStringLiteral("PAL B/G"));
         },
         [&] { return stored("AnalogVideoStandard").toInt() == 0x10; }},
        {"the alarm sound list offers the system sounds and takes a typed file",
         [&] {
             clickValue(grid_, row("DetSignalAudio"));
             auto* sound = edtest::openControl<QComboBox>(grid_, row("DetSignalAudioSound"));
             // Remembered here because holds has no open combo to ask. A missing combo leaves it
             // false, which fails the case.
             soundOffered_ = sound && sound->findText(QStringLiteral("SystemAsterisk")) >= 0 && sound->isEditable();
             if (!sound) return;
             // Selecting the old text makes the typed path replace it instead of being added to
             // it. Return then commits the entry.
             sound->lineEdit()->selectAll();
             QTest::keyClicks(sound->lineEdit(), QStringLiteral("/usr/share/sounds/alarm.wav"));
             QTest::keyClick(sound->lineEdit(), Qt::Key_Return);
         },
         [&] {
             return soundOffered_ && stored("DetSignalAudio").toInt() == 1 &&
                    stored("DetSignalAudioSound").toString() == QStringLiteral("/usr/share/sounds/alarm.wav");
         }},
        {"the ribbon's sensitivity slider and the editor's row are one setting",
         [&] {
             // The value goes both ways. The ribbon starts at 30 and is set to 77, and the editor
             // must open showing 77; Home and one step to the right then give 1, which must be in
             // the database and back on the ribbon. A missing slider is recorded as -1 and fails
             // the check.
             auto* ribbonSlider = window_->ribbon()->findChild<QSlider*>(QStringLiteral("tbMotionLevel"));
             ribbonWas_ = ribbonSlider ? ribbonSlider->value() : -1;
             if (ribbonSlider) ribbonSlider->setValue(77);
             auto* level = edtest::openControl<QSlider>(grid_, row("MotionDetectionLevel"));
             editorShowed_ = level ? level->value() : -1;
             if (level) {
                 QTest::keyClick(level, Qt::Key_Home);
                 QTest::keyClick(level, Qt::Key_Right);
             }
         },
         [&] {
             auto* ribbonSlider = window_->ribbon()->findChild<QSlider*>(QStringLiteral("tbMotionLevel"));
             return ribbonWas_ == 30 && editorShowed_ == 77 && stored("MotionDetectionLevel").toInt() == 1 &&
                    ribbonSlider->value() == 1;
         }},
        {"lens rows stay grey on a device without camera control", [&] { clickValue(grid_, row("ControlLens")); },
         [&] { return stored("ControlLens").toInt() == 1 && isGrey(grid_, row("ControlExposure")); }},
        {"unchecking \"Kamera aktywna\" greys every other row and arms the rebuild",
         [&] {
             // Earlier edits may have left the timer running. Stopped here, it can be active in
             // holds only if this click started it.
             window_->TimCamChanger.stop();
             clickValue(grid_, row("Enabled"));
         },
         [&] {
             // Enabled itself is left out because it must stay editable, or the camera could not
             // be switched on again.
             for (int r = 0; r < int(m->rows().size()); ++r)
                 if (m->rows()[size_t(r)].field != QStringLiteral("Enabled") && editor_->vgCamPropsEditing(r))
                     return false;
             return stored("Enabled").toInt() == 0 && window_->TimCamChanger.isActive();
         }},
        {"copy camera 2, paste into camera 3: number kept, devices empty, rebuild armed",
         [&] {
             window_->ribbon()->findChild<QToolButton*>(QStringLiteral("bbProfCopy"))->click();
             // Copy takes the camera in view and paste writes to the camera in view, so the view
             // has to change between them. The timer is stopped after the change so that it shows
             // the effect of the paste alone.
             window_->SelectViewButton(QStringLiteral("bb3"));
             window_->TimCamChanger.stop();
             window_->ribbon()->findChild<QToolButton*>(QStringLiteral("bbProfPaste"))->click();
         },
         [&] {
             // Camera 2 has a device, yet camera 3 must end up without one, while the description
             // and the 0x10 set in an earlier case come across. The caption shows that the grid
             // follows the change of view.
             return stored("Id", 3).toInt() == 3 && stored("VideoSource", 3).toString().isEmpty() &&
                    stored("Description", 3).toString() == QStringLiteral("Brama") &&
                    stored("AnalogVideoStandard", 3).toInt() == 0x10 && window_->TimCamChanger.isActive() &&
                    m->row(0).caption == QStringLiteral("Profil kamery nr 3");
         }},
        {"reset: inactive, declared defaults, still able to record",
         [&] { window_->ribbon()->findChild<QToolButton*>(QStringLiteral("bbProfReset"))->click(); },
         [&] {
             return stored("Enabled", 3).toInt() == 0 && stored("EMailSendFreq", 3).toDouble() == 1.0 &&
                    stored("FTPUploadFreq", 3).toDouble() == 1.0 && stored("EMailSendPort", 3).toInt() == 25 &&
                    !stored("RecordingQuality", 3).isNull() &&
                    stored("FTPUploadFile", 3).toString() == QStringLiteral("obraz.jpg") &&
                    stored("RecordingOutput", 3).toString().endsWith(QStringLiteral("/Nagrania/")) &&
                    stored("Description", 3).isNull();
         }},
        {"while capture is on a click says so and nothing can be edited",
         [&] {
             // The replaced callback stays in place and blocks editing from here on, so this case
             // has to remain the last.
             editor_->captureIsOn = [] { return true; };
             apptest::MessageBoxRecorder boxes;
             clickValue(grid_, row("Enabled"));
             // The text is copied out because the recorder ends with this lambda. An empty list
             // gives an empty text, which fails in holds.
             shownText_ = boxes.shown().empty() ? QString() : boxes.shown().front().text;
         },
         [&] {
             // The reset left Enabled at 0. A click that got through would have made it 1.
             return shownText_ == QStringLiteral("Trwa przechwytywanie. Nie można teraz zmienić ustawień.") &&
                    stored("Enabled", 3).toInt() == 0 && !editor_->vgCamPropsEditing(row("Enabled"));
         }},
    };
    for (const Case& c : cases) {
        c.act();
        spinUntil([] { return false; }, 50);
        // EXPECT lets the remaining cases run after a failure, and the name tells which rule
        // broke.
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(CamPropsEditorTest, RemotePreviewTextListsOneUrlPerAddressOnTheCamerasPort) {
    const QString text = TCamPropsEditor::RemotePreviewText(
        3, QStringLiteral("192.168.1.20,10.0.0.7"), QStringLiteral("mms://192.168.1.20:[PORT]mms://10.0.0.7:[PORT]"));
    EXPECT_TRUE(text.contains(QStringLiteral("Adres(y) IP tego komputera to: 192.168.1.20,10.0.0.7\r\r")));
    EXPECT_TRUE(text.contains(QStringLiteral("Strumień z kamery nr 3 dostępny jest na porcie TCP 8083.")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\rmms://192.168.1.20:8083\rmms://10.0.0.7:8083\r\r")));
    // Exactly two, so no address is lost or listed twice.
    EXPECT_EQ(text.count(QStringLiteral("mms://")), 2);
    const QString html = TCamPropsEditor::LinkedHtml(text);
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"mms://10.0.0.7:8083\">mms://10.0.0.7:8083</a><br>")));
    EXPECT_EQ(html.count(QStringLiteral("<a href=")), 2);

    // The "Test" button of "Port połączenia" opens the window with the text for the current camera.
    apptest::RawDb(station_.databasePath())
        .exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, Streaming = 1 WHERE Id = 2"));
    ASSERT_NO_FATAL_FAILURE(start());
    QWidget* editor = grid_->openEditor(row("MMSURL"));
    ASSERT_NE(editor, nullptr);
    auto* test = editor->findChild<QToolButton*>(QStringLiteral("rowButton"));
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->text(), QStringLiteral("Test"));
    test->click();
    // click() returns while the window is still open, so the checks can work on it directly.
    TFInfoWindow* info = CurrentInfoWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), QStringLiteral("Podgląd zdalny"));
    EXPECT_TRUE(info->reText()->toPlainText().contains(QStringLiteral("porcie TCP 8082")));
    // Every address is a link; Esc closes the window and gives the main window back.
    const QString shown = info->reText()->toHtml();
    // The addresses depend on the machine, so the numbers are compared with each other. A link
    // holds its URL twice, as target and as text: two links give four times ":8082".
    EXPECT_EQ(shown.count(QStringLiteral("href=\"mms://")) * 2, shown.count(QStringLiteral(":8082")));
    // Without this the comparison above would also hold for no links at all, as 0 equals 0.
    EXPECT_GE(shown.count(QStringLiteral("href=\"mms://")), 1);
    EXPECT_FALSE(window_->isEnabled());
    // Read before Esc, since the window may be deleted when it closes. The QPointer becomes null
    // in that case, and the wait accepts a deleted window as well as a hidden one.
    const int shownHeight = info->height();
    QPointer<TFInfoWindow> shownWindow(info);
    QTest::keyClick(info, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !shownWindow || !shownWindow->isVisible(); }, 5000));
    EXPECT_TRUE(window_->isEnabled());

    // The remote-preview window is 123 pixels taller than the window's design height.
    TFInfoWindow* plain = ShowInfoWindow(QStringLiteral("Podgląd zdalny"), text, false, 0, true, nullptr);
    EXPECT_EQ(shownHeight - plain->height(), 123);
    plain->close();
}

TEST_F(CamPropsEditorTest, ScreenshotOfTheEditorFitsTheWindowAndShowsItsRows) {
    apptest::RawDb(station_.databasePath())
        .exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, VideoSource = 'Kavro Test Pattern "
                             "#No.2' WHERE Id = 2"));
    ASSERT_NO_FATAL_FAILURE(start());
    spinUntil([] { return false; }, 1500);
    const QImage shot = window_->grab().toImage();
    // Widget coordinates are used as pixel positions below, which is right only when the image has
    // one pixel per unit.
    ASSERT_EQ(shot.size(), QSize(1280, 800));
    shot.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/camera-editor.png"));
    // The editor sits at the right edge, 300 pixels wide, inside the window.
    const QRect area(grid_->mapTo(window_.get(), QPoint(0, 0)), grid_->size());
    EXPECT_EQ(area.width(), 300);
    // QRect::right() is left + width - 1, so the last column of a 1280 pixel window is 1279, and
    // the last row of 800 is 799.
    EXPECT_LE(area.right(), 1279);
    EXPECT_LE(area.bottom(), 799);
    // Its rows are drawn: dark text on the grid's light base in the caption column.
    int dark = 0;
    // The area is 130 by 196 pixels, 25480 in all. More than 100 dark ones are taken as text,
    // which leaves room for differences between fonts.
    for (int y = area.top() + 4; y < area.top() + 200; ++y)
        for (int x = area.left() + 10; x < area.left() + 140; ++x)
            if (qGray(shot.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 100);
    EXPECT_EQ(grid_->propertyModel()->indexOfRow(row("VideoSource")).data().toString(),
              QStringLiteral("Kavro Test Pattern #No.2"));
    EXPECT_TRUE(grid_->visualRect(grid_->propertyModel()->indexOfRow(row("Enabled"))).isValid());
}

}  // namespace
