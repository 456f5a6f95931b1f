// The recording-control tests run real capture objects in a Qt Widgets process on the offscreen
// platform, with the synthetic test devices switched on for the whole run. The QApplication itself
// is made by the program tests' shared environment (AppTestSupport) before the first test.
#include <gtest/gtest.h>

#include <QByteArray>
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
