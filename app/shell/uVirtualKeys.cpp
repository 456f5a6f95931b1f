/*
 * Translates Qt key codes to Windows virtual-key codes and tells which of those codes are zoom and
 * pan keys. virtualKeyOf tries the keypad table first when the event carries the keypad modifier,
 * then the ranges for letters, digits and function keys, and last a table of single keys.
 * isZoomKey expects a code that has already been translated, not a Qt key.
 */
#include "uVirtualKeys.h"

namespace {

// Returns 0 for a key without a keypad code of its own, which sends the caller on to the main
// table. Keypad 5 gives 96 + 5 = 101.
int keypadKey(int qtKey) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);  // VK_NUMPAD0..9
    switch (qtKey) {
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        case Qt::Key_Asterisk:
            return 106;  // VK_MULTIPLY
        case Qt::Key_Slash:
            return 111;  // VK_DIVIDE
        case Qt::Key_Period:
        // Some keyboard layouts have a comma on the keypad's decimal key, so both characters give
        // one code.
        case Qt::Key_Comma:
            return 110;  // VK_DECIMAL
        case Qt::Key_Enter:
            return vk::kReturn;
        default:
            return 0;
    }
}

}  // namespace

int virtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    // This has to come before the digit range below, or keypad 5 would return '5' (53) instead of
    // 101.
    if (modifiers & Qt::KeypadModifier) {
        if (const int k = keypadKey(qtKey)) return k;
        // With Num Lock off the keypad sends the navigation keys, which share the main codes.
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    // Relies on consecutive codes on both sides: F4 gives 112 + 3 = 115, the value of vk::kF4.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return vk::kF1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return vk::kBack;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as a key of its own, while the virtual-key code stays that of Tab.
        case Qt::Key_Backtab:
            return vk::kTab;
        case Qt::Key_Clear:
            return VK_CLEAR;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return vk::kReturn;
        case Qt::Key_Shift:
            return vk::kShift;
        case Qt::Key_Control:
            return vk::kControl;
        case Qt::Key_Alt:
            return vk::kMenu;
        case Qt::Key_Pause:
            return 19;
        case Qt::Key_CapsLock:
            return 20;
        case Qt::Key_Escape:
            return vk::kEscape;
        case Qt::Key_Space:
            return vk::kSpace;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Print:
            return 44;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Meta:
            return 91;  // VK_LWIN
        case Qt::Key_Menu:
            return 93;  // VK_APPS
        case Qt::Key_NumLock:
            return 144;
        case Qt::Key_ScrollLock:
            return 145;
        // Main-block punctuation: the US-layout OEM codes.
        case Qt::Key_Semicolon:
        // Qt names the character typed, a virtual-key code names the key pressed. Each pair below
        // therefore joins the plain and the shifted character of one US key.
        case Qt::Key_Colon:
            return 186;
        case Qt::Key_Equal:
        // Reached by the main-block plus only, as the keypad one has already returned VK_ADD. The
        // main-block key is thus no zoom key for isZoomKey.
        case Qt::Key_Plus:
            return 187;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return 188;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return 189;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return 190;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return 191;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return 192;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return 219;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return 220;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return 221;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return 222;
        default:
            return 0;
    }
}

// Both forms of the keypad arrows are listed, so panning works with Num Lock on (VK_NUMPAD4) and
// off (VK_LEFT).
bool isZoomKey(int k) {
    switch (k) {
        case VK_CLEAR:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_NUMPAD2:
        case VK_NUMPAD4:
        case VK_NUMPAD6:
        case VK_NUMPAD8:
        case VK_ADD:
        case VK_SUBTRACT:
            return true;
        default:
            return false;
    }
}
