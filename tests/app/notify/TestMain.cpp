// The notification tests run in a Qt Widgets process on the offscreen platform (the event log's
// queue needs the main thread's loop), with the synthetic test devices for the capture-loop tests.
// The QApplication is made by the program tests' shared environment (AppTestSupport).
#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdlib>

#include "platform/media/qt/QtVideoRenderer.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    setenv("KAVRO_AUDIO_OUTPUT", "null", 1);
    ::testing::InitGoogleTest(&argc, argv);
    registerQtVideoRenderers();
    return RUN_ALL_TESTS();
}
