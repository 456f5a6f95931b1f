// A fake desktop tool (xdg-email, xdg-open) put first on PATH for the lifetime of the object: it
// appends each argument it gets, one a line, to a record file and ends with the given exit code.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakeDesktopTool {
public:
    FakeDesktopTool(const QString& name, int exitCode);
    ~FakeDesktopTool();
    FakeDesktopTool(const FakeDesktopTool&) = delete;
    FakeDesktopTool& operator=(const FakeDesktopTool&) = delete;

    // Every argument of every call so far, in order.
    QStringList arguments() const;
    bool ran() const;
    // Spins the event loop until at least count arguments were recorded (detached starts).
    bool waitForArguments(int count) const;

private:
    QTemporaryDir dir_;
    QString record_;
    QByteArray savedPath_;
};
