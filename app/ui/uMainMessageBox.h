// The program's message box: every box has the caption "Kavro CCTV". Flags and result follow the
// platform convention the rest of the program uses (MB_* / ID* values).
//
// Thread: main thread only.
#pragma once

#include <QString>
#include <functional>

namespace mb {
inline constexpr int kOk = 0x0;
inline constexpr int kOkCancel = 0x1;
inline constexpr int kYesNo = 0x4;
inline constexpr int kIconError = 0x10;
inline constexpr int kIconQuestion = 0x20;
inline constexpr int kIconWarning = 0x30;
inline constexpr int kIconInformation = 0x40;
inline constexpr int kDefButton2 = 0x100;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
}  // namespace mb

// Shows text and returns the button pressed (mb::kIdOk, kIdCancel, kIdYes, kIdNo). The text is
// also written to the standard error stream, so that an unattended start leaves its reason. On a
// platform without a screen (headless) nobody could answer: no box is shown and the default
// button is the answer.
int MainMessageBox(const QString& text, int flags);

// False when nobody can answer a box: no handler is set and the program runs without a screen
// (Qt's offscreen or minimal platform).
bool canAskUser();

// Seam: while set, MainMessageBox calls the handler instead of showing a box (tests answer
// questions through it). Returns the previous handler.
using MessageBoxHandler = std::function<int(const QString& text, int flags)>;
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);
