// Qt keys to the Windows virtual-key codes the engine speaks (zoom, pan and camera keys are
// VK codes everywhere behind the window). Keys of the numeric keypad carry Qt::KeypadModifier and
// map to their own codes (VK_NUMPAD0..9, VK_ADD, VK_SUBTRACT, ...), as the keyboard driver reports
// them on Windows; the same characters of the main block map to the main-block codes.
#pragma once

#include <Qt>

#include "app/capture/uKvVideoGeometry.h"  // the zoom and pan key codes

// Codes of the form's own keys that the zoom header does not name.
namespace vk {
inline constexpr int kBack = 8;
inline constexpr int kTab = 9;
inline constexpr int kReturn = 13;
inline constexpr int kShift = 16;
inline constexpr int kControl = 17;
inline constexpr int kMenu = 18;  // Alt
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kF1 = 112;
inline constexpr int kF4 = 115;
inline constexpr int kF11 = 122;
}  // namespace vk

// The virtual-key code of a Qt key, 0 when it has none.
int virtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// The zoom and pan keys forwarded to the displayed objects.
bool isZoomKey(int vkCode);
