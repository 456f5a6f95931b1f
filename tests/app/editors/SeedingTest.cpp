// A station whose camera table is empty gets nine rows that record into the recordings folder
// kavro-setup uses, not the root folder.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/settings/uRecordingOutput.h"
#include "app/shell/uKavroCCTV.h"
#include "tests/app/journal/AppTestSupport.h"

TEST(SeedingTest, NewCameraRowsRecordIntoTheStationsRecordingsFolder) {
    apptest::InstalledStation station;
    apptest::RawDb(station.databasePath()).exec(QStringLiteral("DELETE FROM CamProps"));
    apptest::MainWindowOnStation window;
    ASSERT_NO_FATAL_FAILURE(window.start(station.databasePath()));
    const QString folder = defaultRecordingFolder();
    EXPECT_TRUE(folder.startsWith(QString::fromStdString(station.root())));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Nagrania/")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    apptest::RawDb raw(station.databasePath());
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM CamProps WHERE RecordingOutput = ?"), {folder}).toInt(), 9);
}
