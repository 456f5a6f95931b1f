/*
 * Writes an executable shell script under the tool's name into a temporary folder and puts that
 * folder in front of PATH, so code that starts the tool by name runs the script, while the query
 * methods read its record file afresh on each call.
 */
#include "FakeDesktopTool.h"

#include <QFile>
#include <QFileInfo>

#include "tests/app/journal/AppTestSupport.h"

FakeDesktopTool::FakeDesktopTool(const QString& name, int exitCode) {
    record_ = dir_.filePath(name + QStringLiteral(".args"));
    QFile f(dir_.filePath(name));
    f.open(QIODevice::WriteOnly);
    // The redirection belongs to the whole loop, so a call without arguments still creates the
    // record: ran() is then true while arguments() is empty.
    f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1'\nexit %2\n")
                .arg(record_)
                .arg(exitCode)
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    savedPath_ = qgetenv("PATH");
    qputenv("PATH", dir_.path().toLocal8Bit() + ':' + savedPath_);
}

FakeDesktopTool::~FakeDesktopTool() { qputenv("PATH", savedPath_); }

QStringList FakeDesktopTool::arguments() const {
    QFile f(record_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool FakeDesktopTool::ran() const { return QFileInfo::exists(record_); }

bool FakeDesktopTool::waitForArguments(int count) const {
    return apptest::spinUntil([&] { return arguments().size() >= count; }, 10000);
}
