// Drives of recording folders (mount points) and the free-space measure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/recording/uDiskSpace.h"

namespace {

// Compares file systems by their device number, so two differently written paths on one mount give
// equal values without any path text being compared.
dev_t deviceOf(const QString& path) {
    struct stat st {};
    stat(QFile::encodeName(path).constData(), &st);
    return st.st_dev;
}

}  // namespace

TEST(DiskSpace, DriveIsTheMountPointHoldingTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString drive = driveOfFolder(dir.path() + "/");
    ASSERT_FALSE(drive.isEmpty());
    EXPECT_TRUE(QDir::isAbsolutePath(drive));
    const QString canonical = QDir(dir.path()).canonicalPath();
    // The slash added to drive keeps a sibling such as /tmpx from passing as a folder under /tmp.
    // The root is tested apart, since "//" is no prefix of a canonical path.
    EXPECT_TRUE(drive == "/" || canonical == drive || canonical.startsWith(drive + "/")) << drive.toStdString();
    EXPECT_EQ(deviceOf(drive), deviceOf(dir.path()));
    EXPECT_EQ(driveOfFolder("/"), "/");
    EXPECT_EQ(driveOfFolder("/proc/self/"), "/proc");
}

TEST(DiskSpace, AFolderNotYetCreatedIsPlacedByItsNearestExistingAncestor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(driveOfFolder(dir.path() + "/Nagrania/Kamera 1/"), driveOfFolder(dir.path()));
}

TEST(DiskSpace, NoDriveForEmptyOrRelativeFolders) {
    EXPECT_TRUE(driveOfFolder("").isEmpty());
    EXPECT_TRUE(driveOfFolder("Nagrania/").isEmpty());
}

TEST(DiskSpace, MeasureOfAMountedFileSystemWorksAndOfNothingFails) {
    QTemporaryDir dir;
    const TDiskSpace space = measureDiskSpace(driveOfFolder(dir.path()));
    ASSERT_TRUE(space.ok);
    EXPECT_GT(space.totalBytes, 0u);
    EXPECT_LE(space.freeBytes, space.totalBytes);
    EXPECT_FALSE(measureDiskSpace("").ok);
    // The folder is passed straight in here, without driveOfFolder, which would have settled on an
    // existing ancestor and made the measure succeed.
    EXPECT_FALSE(measureDiskSpace(dir.path() + "/nie-ma-takiego").ok);
}
