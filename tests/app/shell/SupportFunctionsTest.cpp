// RunCommand, FileVersionText and the global hotkey on a display server that refuses grabs.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/shell/uRunCommand.h"
#include "platform/sys/qt/GlobalHotkey.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

TEST(RunCommand, StartsAndWaitsOrFailsWithThePolishText) {
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("znacznik"));
    // The mark is read as soon as the call returns, so RunCommand has to wait for the shell to
    // end. The outer quotes must keep the whole echo together as the one argument of -c.
    RunCommand(QStringLiteral("/bin/sh -c \"echo ok > '%1'\"").arg(mark), 10000, -1);
    QFile f(mark);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ok\n"));

    // FAIL leaves the test by returning, not by throwing, so the catch below sees only the error
    // of RunCommand.
    try {
        RunCommand(QStringLiteral("\"/brak/programu\" /SUSPEND"), 0, -1);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message quotes the command line whole, with its own quotes and arguments, hence the
        // doubled quote at its start.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Nie można wykonać polecenia \"\"/brak/programu\" /SUSPEND\". Nie można odnaleźć "
                                 "określonego pliku."));
    }
}

TEST(FileVersionText, OwnProgramOtherFileAndUnreadableFile) {
    // The test program stands in for "the running program".
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_EQ(FileVersionText(self), QStringLiteral(KAVRO_VERSION_FOR_TEST));
    // A readable file without a version of its own gives 0.0; question marks are kept for a file
    // that cannot be read.
    EXPECT_EQ(FileVersionText(QStringLiteral("/bin/sh")), QStringLiteral("0.0"));
    EXPECT_EQ(FileVersionText(QStringLiteral("/brak/pliku")), QStringLiteral("?.?.?.?"));
}

TEST(GlobalHotkey, VirtualKeysMapToX11Symbols) {
    const struct {
        int vk;
        // Letters map to the lower-case symbol ('K' to XK_k); 0 means that the key has no symbol,
        // as for 0x07.
        uint32_t sym;
    } cases[] = {{'K', XK_k},     {'A', XK_a},       {'7', XK_7},     {0x70, XK_F1}, {0x7B, XK_F12},
                 {0x24, XK_Home}, {0x6B, XK_KP_Add}, {0x62, XK_KP_2}, {0x07, 0}};
    for (const auto& c : cases) EXPECT_EQ(GlobalHotkey::keysymForVirtualKey(c.vk), c.sym) << c.vk;
}

// Offscreen (as Wayland) has no global grab: registration fails with a reason, nothing is held.
TEST(GlobalHotkey, RefusedWithAClearReasonWhereTheDisplayServerDoesNotAllowIt) {
    GlobalHotkey hotkey;
    EXPECT_FALSE(hotkey.registerShortcut(GlobalHotkey::kCtrl | GlobalHotkey::kAlt | 'K'));
    EXPECT_FALSE(hotkey.isRegistered());
    EXPECT_TRUE(hotkey.errorText().contains(QStringLiteral("offscreen"))) << hotkey.errorText().toStdString();
    // A key without a symbol is refused even with a valid modifier, and this refusal needs a text
    // too.
    EXPECT_FALSE(hotkey.registerShortcut(GlobalHotkey::kCtrl | 0x07));  // no such key
    EXPECT_FALSE(hotkey.errorText().isEmpty());
}

}  // namespace
