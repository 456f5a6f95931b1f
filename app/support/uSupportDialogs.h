// The message boxes and desktop hand-overs of the support and help windows. Their boxes carry
// their own titles (the program's MainMessageBox always says "Kavro CCTV"); the desktop is reached
// through the freedesktop tools xdg-open and xdg-email, started without a shell.
//
// Thread: GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Shows text titled title with the mb:: flags of app/ui/uMainMessageBox.h; returns mb::kId*.
int SupportMessageBox(const QString& title, const QString& text, int flags, QWidget* parent = nullptr);

// Seam: while set, SupportMessageBox calls the handler instead of showing a box. Returns the
// previous handler.
using SupportBoxHandler = std::function<int(const QString& title, const QString& text, int flags)>;
SupportBoxHandler setSupportBoxHandler(SupportBoxHandler handler);

// Opens a file or an address with the desktop's handler ("xdg-open <target>"); false when the
// tool cannot be started.
bool OpenWithDesktop(const QString& target);

// Runs program with arguments (no shell) and waits up to timeoutMs while keeping the GUI
// responsive. Returns the exit code, or -1 when it could not start, crashed or overran.
int RunDesktopTool(const QString& program, const QStringList& arguments, int timeoutMs);
