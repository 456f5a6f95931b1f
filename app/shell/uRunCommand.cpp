/*
 * Runs a command line, turning a start error into an exception, and answers version queries for
 * program files.
 */
#include "uRunCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <stdexcept>

#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "platform/sys/ProcessStart.h"

void RunCommand(const QString& commandLine, int waitMs, int /*showWindow*/) {
    const processstart::Result r = processstart::runCommand(commandLine.toStdString(), waitMs);
    // Both texts go into one arg() call, so a "%2" inside the command line is not replaced.
    if (r.error != 0)
        throw std::runtime_error(QStringLiteral("Nie można wykonać polecenia \"%1\". %2")
                                     .arg(commandLine, dberrors::systemErrorText(r.error))
                                     .toUtf8()
                                     .toStdString());
}

QString FileVersionText(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isReadable()) return QStringLiteral("?.?.?.?");
    // Canonical paths resolve symbolic links, so a link to the running program also gets its build
    // version.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (!self.isEmpty() && fi.canonicalFilePath() == self) return currentProgramVersionText();
    return QStringLiteral("0.0");
}
