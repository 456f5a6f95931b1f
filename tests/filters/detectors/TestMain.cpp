// The detector tests run in a Qt GUI process, as the program is one: the video detector draws its
// time stamp with Qt, whose fonts need a QGuiApplication. It runs on the offscreen platform, so
// no display is needed.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
