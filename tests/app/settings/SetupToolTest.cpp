// kavro-setup: the installed file's structure, rows and recording qualities.
#include <QRegularExpression>

#include "SettingsTestSupport.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbSchema.h"
#include "app/settings/uRecProfs.h"

using namespace settingstest;

using SetupTool = InstalledDb;

// Walks the model's table list and compares each table with the installed file, column by column
// in cid order.
TEST_F(SetupTool, EveryTableHasTheColumnsOfTheDataModelInOrder) {
    RawDb raw(path_);
    for (const dbschema::Table& t : dbschema::tables()) {
        QSqlQuery q = raw.exec("SELECT name, type, dflt_value FROM pragma_table_info(?) ORDER BY cid", {t.name});
        size_t i = 0;
        while (q.next()) {
            // Has to be fatal: a file with more columns than the model would otherwise index past
            // the end of t.columns.
            ASSERT_LT(i, t.columns.size()) << t.name;
            EXPECT_EQ(q.value(0).toString().toStdString(), t.columns[i].name) << t.name;
            ++i;
        }
        // Catches the opposite case. With five columns in the model and four in the file, every
        // name in the loop matches, but i ends at 4.
        EXPECT_EQ(i, t.columns.size()) << t.name;
    }
}

TEST_F(SetupTool, ColumnTypesSizesAndDefaults) {
    struct Case {
        const char* table;
        const char* column;
        // Compared as text, because SQLite reports the type as it was declared, length included,
        // although it does not enforce VARCHAR lengths.
        const char* type;
        // The default is the SQL expression and not its value, so text defaults carry their single
        // quotes, as in '/' for FTPUploadPath, while numbers stand bare.
        const char* defaultValue;  // as SQLite reports it; nullptr = none
    };
    const Case cases[] = {
        {"CamProps", "Id", "INTEGER", nullptr},
        {"CamProps", "Enabled", "LOGICAL", nullptr},
        {"CamProps", "VideoSource", "VARCHAR(80)", nullptr},
        {"CamProps", "RecordingOutput", "VARCHAR(260)", nullptr},
        {"CamProps", "Description", "VARCHAR(200)", nullptr},
        {"CamProps", "FPS", "FLOAT", nullptr},
        {"CamProps", "Storing", "LOGICAL", "1"},
        {"CamProps", "FTPUploadPath", "VARCHAR(260)", "'/'"},
        {"CamProps", "FTPUploadFile", "VARCHAR(260)", "'obraz.jpg'"},
        {"CamProps", "FTPUploadFreq", "FLOAT", "1"},
        {"CamProps", "EMailSendPort", "INTEGER", "25"},
        {"CamProps", "AudioPreviewLevel", "INTEGER", "-7000"},
        {"CamProps", "DetSignalVisualColor", "INTEGER", "65535"},
        {"CamProps", "DetSignalAudioSound", "VARCHAR(260)", "'SystemAsterisk'"},
        {"CamProps", "ControlPTZ", "INTEGER", "3"},
        {"CamProps", "ControlExposure", "INTEGER", nullptr},
        {"AppProps", "PwdProtection", "BLOB", nullptr},
        {"AppProps", "SchedCap", "LOGICAL", "1"},
        {"AppProps", "DBProgVer", "VARCHAR(60)", nullptr},
        {"AppProps", "LastView", "VARCHAR(20)", nullptr},
        {"RecProfs", "Name", "VARCHAR(100)", nullptr},
        {"RecProfs", "Data", "BLOB", nullptr},
        {"EvtLog", "TimeN", "DATETIME", nullptr},
        {"EvtLog", "EvtNumber", "LARGEINT", nullptr},
        {"DbgLog", "Events", "MEMO", nullptr},
        {"DbgLog", "Caption", "VARCHAR(255)", nullptr},
        {"Scheduler", "ID", "GUID", nullptr},
        {"Scheduler", "RecurrenceInfo", "BLOB", nullptr},
        {"Scheduler", "ActualFinish", "DATETIME", nullptr},
    };
    RawDb raw(path_);
    for (const Case& c : cases) {
        QSqlQuery q = raw.exec("SELECT type, dflt_value FROM pragma_table_info(?) WHERE name = ?", {c.table, c.column});
        ASSERT_TRUE(q.next()) << c.table << "." << c.column;
        EXPECT_EQ(q.value(0).toString().toStdString(), c.type) << c.column;
        // A column without a default reports SQL NULL. Checking isNull keeps that apart from a
        // default that is an empty string.
        if (c.defaultValue)
            EXPECT_EQ(q.value(1).toString().toStdString(), c.defaultValue) << c.column;
        else
            EXPECT_TRUE(q.value(1).isNull()) << c.column;
    }
    // The pk field is the column's one-based place in the primary key and 0 for columns outside
    // it, so 1 means Id leads the key.
    EXPECT_EQ(raw.scalar("SELECT pk FROM pragma_table_info('CamProps') WHERE name = 'Id'").toInt(), 1);
}

TEST_F(SetupTool, NamedIndexes) {
    RawDb raw(path_);
    // Only the first entry names std::tuple; the list's element type is deduced from it and the
    // other braces convert to that type.
    for (const auto& [index, table, column] : {std::tuple{"CamNo", "CamProps", "Id"},
                                               {"IndexName", "RecProfs", "ID"},
                                               {"ByTime", "DbgLog", "TimeN"},
                                               {"EvtByTime", "EvtLog", "TimeN"}}) {
        EXPECT_EQ(raw.scalar("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?", {index})
                      .toString()
                      .toStdString(),
                  table);
        // scalar returns the first row, which here is the leading column of the index, the one
        // that decides which lookups it can serve.
        EXPECT_EQ(raw.scalar("SELECT name FROM pragma_index_info(?)", {index}).toString().toStdString(), column);
    }
}

TEST_F(SetupTool, OneAppPropsRowNineCamerasAndCurrentVersion) {
    RawDb raw(path_);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM AppProps").toInt(), 1);
    EXPECT_EQ(raw.scalar("SELECT DBProgVer FROM AppProps").toString(), currentProgramVersionText());
    QSqlQuery q = raw.exec("SELECT Id, RecordingOutput, RecordingQuality, Storing FROM CamProps ORDER BY Id");
    // Serves as both the next Id and the row count. Nine rows numbered 1 to 9 leave it at 10, so a
    // gap, a wrong start or a missing row fails here or at the final check.
    int expected = 1;
    while (q.next()) {
        EXPECT_EQ(q.value(0).toInt(), expected++);
        EXPECT_TRUE(q.value(1).toString().endsWith("/Nagrania/")) << q.value(1).toString().toStdString();
        // RecordingQuality holds the ID of a RecProfs row, so each camera must refer to a profile
        // that exists.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM RecProfs WHERE ID = ?", {q.value(2)}).toInt(), 1);
        EXPECT_EQ(q.value(3).toInt(), 1);  // the column default applies to rows the installer writes
    }
    EXPECT_EQ(expected, 10);
}

TEST_F(SetupTool, RecordingProfilesAreUtf16ProfileTextsFromLowToHigh) {
    RawDb raw(path_);
    QSqlQuery q = raw.exec("SELECT Name, Data FROM RecProfs ORDER BY ID");
    QStringList names;
    QList<int> bitrates;
    // Profiles whose text has zero width and height are counted apart from those with a size of
    // their own. The installer must supply at least one of each.
    int captureSized = 0, fixedSize = 0;
    while (q.next()) {
        const QByteArray data = q.value(1).toByteArray();
        // Four bytes are the least that can hold one UTF-16 unit and the two-byte terminator
        // examined below.
        ASSERT_GE(data.size(), 4);
        EXPECT_EQ(data.size() % 2, 0);
        EXPECT_EQ(data.right(2), QByteArray(2, '\0'));
        const QString xml = decodeProfileData(data);
        EXPECT_TRUE(xml.startsWith("<profile version=\"589824\"")) << xml.left(40).toStdString();
        EXPECT_TRUE(xml.contains("streamnumber=\"1\"") && xml.contains("streamnumber=\"2\""));
        // The whole blob decodes: nothing after the terminating zero.
        EXPECT_EQ((xml.size() + 1) * 2, data.size());
        // Adding one accounts for the terminator: a text of 100 UTF-16 units must come from a blob
        // of exactly 202 bytes.
        if (xml.contains("biwidth=\"0\"") && xml.contains("biheight=\"0\""))
            ++captureSized;
        else
            ++fixedSize;
        // match stops at the first dwbitrate in the text, so each profile adds one number to the
        // list whose order is checked at the end.
        const auto m = QRegularExpression("dwbitrate=\"(\\d+)\"").match(xml);
        ASSERT_TRUE(m.hasMatch());
        bitrates << m.captured(1).toInt();
        names << profileDisplayName(q.value(0).toString());
    }
    // The comparison is exact, including the space that ends each display name, and it also fixes
    // the number of profiles at three.
    EXPECT_EQ(names, (QStringList{"Niska ", "Średnia ", "Wysoka "}));
    EXPECT_GE(captureSized, 1);
    EXPECT_GE(fixedSize, 1);
    EXPECT_TRUE(std::is_sorted(bitrates.begin(), bitrates.end())) << "qualities must go from low to high";
}

// fileMode keeps the set-ID and sticky bits as well, so equality with 0600 rules those out along
// with any group or other access.
TEST_F(SetupTool, DatabaseIsPrivateToItsOwner) { EXPECT_EQ(fileMode(path_), 0600u); }

TEST_F(SetupTool, RunningAgainKeepsTheUsersData) {
    {
        // The inner scope closes this connection before the file is read, so the snapshot is taken
        // with the edit finished and no connection of the test's own open.
        RawDb raw(path_);
        raw.exec("UPDATE CamProps SET Description = 'moja' WHERE Id = 4");
    }
    const QByteArray before = fileBytes(path_);
    EXPECT_EQ(runSetup(), 0);
    // Comparing the whole file is stricter than reading the description back: a change the second
    // run made to any table in it would show.
    EXPECT_EQ(fileBytes(path_), before);
}

TEST(SetupToolArgs, RecordingFolderOptionAndBadArguments) {
    TestFolders tf;
    const QString folder = QString::fromStdString(tf.root()) + "/Wideo";
    // runSetup splits its argument at spaces, so this relies on a temporary root without spaces in
    // its path.
    ASSERT_EQ(runSetup("--recordings " + folder), 0);
    {
        RawDb raw(databasePath());
        // The folder was passed without a final slash, and the installer is expected to add it.
        // Nine matches mean that every camera got the folder.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM CamProps WHERE RecordingOutput = ?", {folder + "/"}).toInt(), 9);
    }
    // runSetup reports crashes and timeouts as -1, so a 2 comes from the tool itself rejecting the
    // option.
    EXPECT_EQ(runSetup("--unknown"), 2);
}

TEST(SetupToolArgs, DemoConfiguresFourCamerasOnceAndNeverOverAUsersSetUp) {
    TestFolders tf;
    ASSERT_EQ(runSetup("--demo"), 0);
    {
        RawDb raw(databasePath());
        // The count covers all cameras, so together with the checks on Id below it shows that the
        // demo touches the first four and leaves the rest disabled.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM CamProps WHERE Enabled = 1 AND VideoEnabled = 1 AND Storing = 1 "
                             "AND VideoSource LIKE 'Kavro %'")
                      .toInt(),
                  4);
        EXPECT_EQ(raw.scalar("SELECT VideoSource FROM CamProps WHERE Id = 2").toString(),
                  QStringLiteral("Kavro Test Pattern #No.2"));
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM CamProps WHERE Id <= 4 AND VideoFormat = '640x480'").toInt(), 4);
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM CamProps WHERE Id > 4 AND Enabled = 1").toInt(), 0);
        // The user points camera 1 at a real device and switches the others off.
        raw.exec("UPDATE CamProps SET VideoSource = 'USB Camera', Enabled = 0 WHERE Id <> 1");
    }
    ASSERT_EQ(runSetup("--demo"), 0);
    RawDb raw(databasePath());
    // Only camera 1 was still enabled before the second run. Applying the demo again would bring
    // the count back to 4.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM CamProps WHERE Enabled = 1").toInt(), 1);
}
