// The playback tests run in a Qt Widgets process on the offscreen platform, as the program does:
// graph events reach the players through the event loop. The QApplication is made by the program
// tests' shared environment (AppTestSupport). Recordings come from the Windows-Media layer's own
// encoder and sink; the test renderer keeps the picture a player shows.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>

#include "platform/wm/AsfWriter.h"
#include "tests/app/capture/TestVideoRenderer.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    setenv("KAVRO_AUDIO_OUTPUT", "null", 1);
    ::testing::InitGoogleTest(&argc, argv);
    registerWindowsMediaClasses();
    TestVideoRenderer::registerIfMissing();
    return RUN_ALL_TESTS();
}
