// The capture tests run in a Qt Widgets process, as the program is one: graph objects receive their
// events and timer ticks through the event loop, and video windows belong to panels. The offscreen
// platform needs no display; the synthetic test devices are switched on for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TestVideoRenderer.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    TestVideoRenderer::registerIfMissing();
    return RUN_ALL_TESTS();
}
