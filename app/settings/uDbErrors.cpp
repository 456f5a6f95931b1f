/*
 * Builds the user's text for database failures: an errno value becomes one sentence, and
 * cannotOpenDatabase puts it under a fixed heading.
 */
#include "uDbErrors.h"

#include <cerrno>
#include <cstring>

EDatabaseError::EDatabaseError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

namespace dberrors {

QString systemErrorText(int errorCode) {
    switch (errorCode) {
        case ENOENT:
            return QStringLiteral("Nie można odnaleźć określonego pliku.");
        case EACCES:
        case EPERM:
            return QStringLiteral("Odmowa dostępu.");
        case EROFS:
            return QStringLiteral("Nośnik jest chroniony przed zapisem.");
        case ENOSPC:
            return QStringLiteral("Za mało miejsca na dysku.");
        case EISDIR:
            return QStringLiteral("Określona ścieżka jest folderem, a nie plikiem.");
        default:
            // strerror answers in the locale's encoding, hence the local 8-bit conversion. The
            // text may be in another language than the cases above.
            return QString::fromLocal8Bit(std::strerror(errorCode));
    }
}

QString cannotOpenDatabase(int errorCode) {
    return QStringLiteral("Nie można otworzyć bazy danych (KavroCCTV.db)\n\r") + systemErrorText(errorCode);
}

}  // namespace dberrors
