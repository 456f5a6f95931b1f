// Failures of the settings database, carrying the Polish text shown to the user.
#pragma once

#include <QString>
#include <stdexcept>

// Raised by every operation of the settings layer that cannot complete. what() is the message in
// UTF-8; message() the same text as a QString. Start-up shows it in a message box and stops.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message);
    const QString& message() const { return message_; }

private:
    QString message_;
};

namespace dberrors {

// The operating system's text for an errno value, in Polish for the codes the settings layer meets
// (missing file, access denied, read-only file system, disk full), else the C library's text.
QString systemErrorText(int errorCode);

// "Nie można otworzyć bazy danych (KavroCCTV.db)" + "\n\r" + system text: the file is missing or
// cannot be written.
QString cannotOpenDatabase(int errorCode);

}  // namespace dberrors
