// The preview's numbers on their own: the 4:3 box, the cells of the camera views, the time-stamp
// position under the mouse, and the Qt key to virtual-key mapping.
#include <gtest/gtest.h>

#include <QRect>
#include <map>

#include "app/shell/uPreviewLayout.h"
#include "app/shell/uVirtualKeys.h"

namespace {

TEST(PreviewLayout, BoxIsFourToThreeWithTwoPixelMarginAndHalvesRoundToEven) {
    const struct {
        QSize area;
        QRect box;
    } cases[] = {
        {{800, 400}, {134, 2, 531, 398}},  // wide: height H - 2, width round(398 / 0.75) = 531
        {{402, 900}, {2, 300, 400, 300}},  // tall: width W - 2, centred vertically
        {{400, 800}, {2, 251, 398, 298}},  // 398 * 0.75 = 298.5 -> 298 (even), top (800 - 298) div 2
        {{400, 300}, {1, 2, 397, 298}},    // exactly 4:3 counts as wide: round(298 / 0.75) = 397.33 -> 397
        {{404, 302}, {2, 2, 400, 300}},    // 300 / 0.75 = 400 exactly, left (404 - 400) div 2
        {{802, 602}, {2, 1, 800, 600}},    // a hair taller than 4:3
        {{1000, 302}, {300, 2, 400, 300}}, {{6, 100}, {2, 48, 4, 3}},  // 4 * 0.75 = 3, top (100 - 3) div 2 = 48
        {{10, 3}, {4, 2, 1, 1}},  // height 1, width round(1.33) = 1, left 9 div 2 = 4
    };
    for (const auto& c : cases) EXPECT_EQ(previewBoxRect(c.area), c.box) << c.area.width() << "x" << c.area.height();
    // Halves go to the even neighbour, downwards and upwards.
    EXPECT_EQ(previewBoxRect({12, 10}).height(), 8);  // 10 * 0.75 = 7.5 -> 8 (even)
    EXPECT_EQ(previewBoxRect({8, 10}).height(), 4);   // 6 * 0.75 = 4.5 -> 4 (even)
}

TEST(PreviewLayout, EmptyAreaGivesNoNegativeBox) {
    const QRect r = previewBoxRect({0, 0});
    EXPECT_GE(r.width(), 0);
    EXPECT_GE(r.height(), 0);
}

TEST(PreviewLayout, ViewCellsWalkRowsThenColumnsFromTheFirstPanel) {
    const QSize box(400, 300);
    auto cellsOf = [&](int first, int last, int n) {
        std::map<int, QRect> out;
        for (const TViewCell& c : cameraViewCells(first, last, n, box)) out[c.panel] = c.rect;
        return out;
    };
    EXPECT_EQ(cellsOf(1, 4, 2),
              (std::map<int, QRect>{
                  {1, {0, 0, 200, 150}}, {2, {200, 0, 200, 150}}, {3, {0, 150, 200, 150}}, {4, {200, 150, 200, 150}}}));
    EXPECT_EQ(cellsOf(5, 8, 2),
              (std::map<int, QRect>{
                  {5, {0, 0, 200, 150}}, {6, {200, 0, 200, 150}}, {7, {0, 150, 200, 150}}, {8, {200, 150, 200, 150}}}));
    const auto nine = cellsOf(1, 9, 3);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine.at(1), QRect(0, 0, 133, 100));  // 400 div 3 = 133: one column of the box stays free
    EXPECT_EQ(nine.at(3), QRect(266, 0, 133, 100));
    EXPECT_EQ(nine.at(5), QRect(133, 100, 133, 100));
    EXPECT_EQ(nine.at(9), QRect(266, 200, 133, 100));
    EXPECT_EQ(cellsOf(7, 7, 1), (std::map<int, QRect>{{7, {0, 0, 400, 300}}}));
    EXPECT_TRUE(cellsOf(0, 0, 0).empty());
    // A range shorter than the grid fills only its own cells.
    EXPECT_EQ(cellsOf(8, 9, 2), (std::map<int, QRect>{{8, {0, 0, 200, 150}}, {9, {200, 0, 200, 150}}}));
}

TEST(PreviewLayout, TimeStampPositionScalesFromTheDisplayedVideoAndIsAtLeastOne) {
    const struct {
        QPoint mouse;
        QSize panel, displayed, video;
        QPoint expected;
    } cases[] = {
        // 640x480 shown 320x240 centred in a 400x240 panel: bars of (400 - 320) div 2 = 40 left.
        {{40, 0}, {400, 240}, {320, 240}, {640, 480}, {1, 1}},
        {{200, 120}, {400, 240}, {320, 240}, {640, 480}, {320, 240}},
        {{359, 239}, {400, 240}, {320, 240}, {640, 480}, {638, 478}},
        // Truncation: 352 / 300 * 157 = 184.2 -> 184; (300 - 225) div 2 = 37 puts y 30 above the video -> 1.
        {{157, 30}, {300, 300}, {300, 225}, {352, 288}, {184, 1}},
        // The mouse over the left bar gives a negative X, kept at 1.
        {{10, 100}, {400, 240}, {320, 240}, {640, 480}, {1, 200}},
        // Odd bars: (401 - 320) div 2 = 40, (241 - 240) div 2 = 0.
        {{41, 1}, {401, 241}, {320, 240}, {640, 480}, {2, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeStampPosition(c.mouse, c.panel, c.displayed, c.video), c.expected)
            << c.mouse.x() << "," << c.mouse.y();
    EXPECT_EQ(timeStampPosition({50, 50}, {100, 100}, {0, 0}, {640, 480}), QPoint(1, 1));
}

TEST(VirtualKeys, QtKeysMapToWindowsCodesWithTheKeypadApart) {
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int vk;
    } cases[] = {
        {Qt::Key_8, Qt::KeypadModifier, VK_NUMPAD8},
        {Qt::Key_2, Qt::KeypadModifier, VK_NUMPAD2},
        {Qt::Key_4, Qt::KeypadModifier, VK_NUMPAD4},
        {Qt::Key_6, Qt::KeypadModifier, VK_NUMPAD6},
        {Qt::Key_0, Qt::KeypadModifier, 96},
        {Qt::Key_8, Qt::NoModifier, '8'},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
        {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT},
        {Qt::Key_Plus, Qt::ShiftModifier, 187},  // main-block "+" is not the zoom key
        {Qt::Key_Minus, Qt::NoModifier, 189},
        {Qt::Key_Clear, Qt::KeypadModifier, VK_CLEAR},  // keypad 5 without Num Lock
        {Qt::Key_Home, Qt::NoModifier, VK_HOME},
        {Qt::Key_Home, Qt::KeypadModifier, VK_HOME},
        {Qt::Key_Left, Qt::NoModifier, VK_LEFT},
        {Qt::Key_Up, Qt::NoModifier, VK_UP},
        {Qt::Key_Right, Qt::NoModifier, VK_RIGHT},
        {Qt::Key_Down, Qt::KeypadModifier, VK_DOWN},
        {Qt::Key_Escape, Qt::NoModifier, vk::kEscape},
        {Qt::Key_Return, Qt::NoModifier, vk::kReturn},
        {Qt::Key_Enter, Qt::KeypadModifier, vk::kReturn},
        {Qt::Key_F4, Qt::AltModifier, vk::kF4},
        {Qt::Key_F11, Qt::NoModifier, vk::kF11},
        {Qt::Key_A, Qt::NoModifier, 'A'},
        {Qt::Key_D, Qt::ShiftModifier, 'D'},
        {Qt::Key_ssharp, Qt::NoModifier, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(virtualKeyOf(c.key, c.mods), c.vk) << std::hex << c.key;
}

TEST(VirtualKeys, ExactlyTheTwelveZoomAndPanKeysAreForwarded) {
    int count = 0;
    for (int k = 0; k < 256; ++k) count += isZoomKey(k) ? 1 : 0;
    EXPECT_EQ(count, 12);
    for (int k : {12, 36, 37, 38, 39, 40, 98, 100, 102, 104, 107, 109}) EXPECT_TRUE(isZoomKey(k)) << k;
    EXPECT_FALSE(isZoomKey(virtualKeyOf(Qt::Key_8, Qt::NoModifier)));
}

}  // namespace
