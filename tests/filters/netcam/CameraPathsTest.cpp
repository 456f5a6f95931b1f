// The built-in path table of detection and its placeholders.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "filters/netcam/CameraPaths.h"

// Pins kCameraPaths by index, then checks how user name and password are put into a path. The
// first three tests rely on one layout: an empty entry at 0, snapshot paths at 1 to 80, stream
// paths at 81 to 108. The size is asserted first because the loops would read past the end of a
// shorter table.
TEST(CameraPaths, HasEntryZeroThenEightySnapshotPathsThenTwentyEightStreamPaths) {
    ASSERT_EQ(kCameraPaths.size(), 109u);
    EXPECT_EQ(kCameraPaths[0].kind, kStreamUnknown);
    EXPECT_STREQ(kCameraPaths[0].path, "");
    for (size_t i = 1; i <= 80; ++i) EXPECT_EQ(kCameraPaths[i].kind, kStreamJpeg) << i;
    for (size_t i = 81; i <= 108; ++i) EXPECT_EQ(kCameraPaths[i].kind, kStreamMjpeg) << i;
}

TEST(CameraPaths, KeepsTheOrderAndSpellingOfTheWellKnownPaths) {
    struct Case {
        size_t index;
        const char* path;
    };
    // Inserting a path at 10 would move "/snapshot.cgi" from 45 to 46 and fail here. Entries 48
    // and 49 differ only in the case of one letter, so they are not duplicates.
    const Case cases[] = {
        {1, "/__live.jpg"},
        {2, "/__live.jpg&&"},
        {5, "/axis-cgi/jpg/image.cgi"},
        {45, "/snapshot.cgi"},
        {48, "/SnapshotJPEG"},
        {49, "/SnapShotJPEG"},
        {68, "/cgi-bin/CGIProxy.fcgi?cmd=snapPicture2&usr=[USERNAME]&pwd=[PASSWORD]"},
        {80, "/snapshot.cgi?user=[USERNAME]&pwd=[PASSWORD]&count=0"},
        {81, "/mjpeg.cgi"},
        {94, "/axis-cgi/mjpg/video.cgi"},
        {107, "/?camid=[CHANNEL]"},
        {108, "/stream.jpg"},
    };
    for (const Case& c : cases) EXPECT_STREQ(kCameraPaths[c.index].path, c.path) << c.index;
}

TEST(CameraPaths, SomePathsAppearInBothKinds) {
    std::set<std::string> snapshots, streams;
    for (size_t i = 1; i <= 80; ++i) snapshots.insert(kCameraPaths[i].path);
    for (size_t i = 81; i <= 108; ++i) streams.insert(kCameraPaths[i].path);
    // The path text alone does not settle the kind: "/stream.jpg" is stream entry 108 and also a
    // snapshot path.
    for (const char* both :
         {"/mjpg/1/video.mjpg", "/image.cgi", "/dms", "/GetData.cgi", "/stream.jpg", "/img/mjpeg.jpg"}) {
        EXPECT_TRUE(snapshots.count(both)) << both;
        EXPECT_TRUE(streams.count(both)) << both;
    }
}

TEST(CameraPaths, PlaceholdersReplaceTheFirstOccurrenceAndLeaveTheChannel) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // With two [USERNAME] marks only the first becomes "admin"; the second stays as literal text.
    const Case cases[] = {
        {"/snapshot.cgi?user=[USERNAME]&pwd=[PASSWORD]", "/snapshot.cgi?user=admin&pwd=s3cret"},
        {"/images/stream_[CHANNEL].jpg", "/images/stream_[CHANNEL].jpg"},
        {"/a?u=[USERNAME]&v=[USERNAME]", "/a?u=admin&v=[USERNAME]"},
        {"/plain.jpg", "/plain.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(substitutePlaceholders(c.path, "admin", "s3cret"), c.expected) << c.path;
}
