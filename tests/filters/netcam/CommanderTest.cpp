// PTZ commands: family probing and single steps per axis.
#include <gtest/gtest.h>

#include "NetcamTestSupport.h"
#include "filters/netcam/TKavroCCTVNSFCommander.h"
#include "tests/support/TestFolders.h"

namespace {

std::string ok(const char* path) {
    return std::string("\"") + path + "\": {\"kind\": \"raw\", \"type\": \"text/plain\", \"body_file\": \"/dev/null\"}";
}

}  // namespace

TEST(Commander, FamilyTwoStepsLeftTwiceThenRight) {
    TestFolders folders;
    CameraServer server("{" + ok("/axis-cgi/com/ptz.cgi") + ", " + ok("/axis-cgi/com/ptz.cgi?move=left") + ", " +
                            ok("/axis-cgi/com/ptz.cgi?move=right") + "}",
                        folders.root());
    TKavroCCTVNSFCommander commander(nullptr);
    commander.Configure(server.url("/"), "", "");
    EXPECT_EQ(commander.PtzMove(10, 0, 0), S_OK);
    EXPECT_EQ(commander.PtzMove(20, 0, 0), S_OK);
    EXPECT_EQ(commander.PtzMove(15, 0, 0), S_OK);
    EXPECT_EQ(commander.family(), 2);
    const std::vector<std::string> expected = {"/Set", "/axis-cgi/com/ptz.cgi", "/axis-cgi/com/ptz.cgi?move=left",
                                               "/axis-cgi/com/ptz.cgi?move=left", "/axis-cgi/com/ptz.cgi?move=right"};
    EXPECT_EQ(server.log(), expected);
}

TEST(Commander, EqualValueSendsNothingAndZeroLeavesTheAxisAlone) {
    TestFolders folders;
    CameraServer server("{" + ok("/Set") + ", " + ok("/Set?Func=Pan&Kind=0&DegMode=4") + ", " +
                            ok("/Set?Func=Tilt&Kind=0&DegMode=2") + ", " + ok("/Set?Func=Zoom&Kind=0&ZoomMode=4") + "}",
                        folders.root());
    TKavroCCTVNSFCommander commander(nullptr);
    commander.Configure(server.url("/"), "", "");
    EXPECT_EQ(commander.PtzMove(10, 0, 0), S_OK);
    EXPECT_EQ(commander.PtzMove(10, 0, 0), S_OK);  // the status of the first answer
    EXPECT_EQ(commander.PtzMove(0, -5, 3), S_OK);  // tilt down from 0, zoom up from 0; pan untouched
    EXPECT_EQ(commander.family(), 3);
    const std::vector<std::string> expected = {"/Set", "/Set?Func=Pan&Kind=0&DegMode=4",
                                               "/Set?Func=Tilt&Kind=0&DegMode=2", "/Set?Func=Zoom&Kind=0&ZoomMode=4"};
    EXPECT_EQ(server.log(), expected);
}

TEST(Commander, ProbeSkipsAFamilyAnswering401) {
    TestFolders folders;
    CameraServer server("{\"/Set\": {\"status\": 401}, " + ok("/axis-cgi/com/ptz.cgi") + "}", folders.root());
    TKavroCCTVNSFCommander commander(nullptr);
    commander.Configure(server.url("/"), "", "");
    commander.PtzMove(0, 0, 0);
    EXPECT_EQ(commander.family(), 2);
}

TEST(Commander, CameraWithoutFamilyIsProbedAgainOnEveryCall) {
    TestFolders folders;
    CameraServer server("{}", folders.root());
    TKavroCCTVNSFCommander commander(nullptr);
    commander.Configure(server.url("/"), "", "");
    EXPECT_EQ(commander.PtzMove(1, 0, 0), E_FAIL);
    EXPECT_EQ(commander.PtzMove(2, 0, 0), E_FAIL);
    const std::vector<std::string> probes = {"/Set", "/axis-cgi/com/ptz.cgi", "/decoder_control.cgi"};
    std::vector<std::string> expected = probes;
    expected.insert(expected.end(), probes.begin(), probes.end());
    EXPECT_EQ(server.log(), expected);
}

TEST(Commander, FailingCommandGivesEHandleAndAnOddStatusEFail) {
    TestFolders folders;
    auto server = std::make_unique<CameraServer>(
        "{" + ok("/decoder_control.cgi") + ", \"/decoder_control.cgi?command=0&onestep=1\": {\"status\": 204}}",
        folders.root());
    TKavroCCTVNSFCommander commander(nullptr);
    commander.setReadTimeoutMs(2000);
    commander.Configure(server->url("/"), "admin", "pw");
    EXPECT_EQ(commander.PtzMove(0, 5, 0), E_FAIL);  // 204 is no error but not 200
    EXPECT_EQ(commander.family(), 1);
    server->stop();
    EXPECT_EQ(commander.PtzMove(0, 9, 0), E_HANDLE);
    EXPECT_EQ(commander.family(), 1);
}
