// Starting other programs and reading program versions.
#pragma once

#include <QString>

// Starts commandLine (no inherited descriptors, a process group of its own, normal priority);
// waits up to waitMs when waitMs > 0. showWindow is kept for the callers' sake (-1: default) and
// has no meaning for a Linux process. Throws std::runtime_error with
// "Nie można wykonać polecenia \"<command line>\". <system error text>".
void RunCommand(const QString& commandLine, int waitMs, int showWindow);

// The version of a program file as "major.minor.release.build". ELF files carry no version
// resource: the station's own program answers with its build version, any other readable file
// with "0.0", an unreadable one with "?.?.?.?".
QString FileVersionText(const QString& path);
