// The application-wide handler of errors that no handler caught: the error is logged (and its
// call stack goes to the technical journal), the program goes on.
#pragma once

#include <QApplication>
#include <QString>

// LogEvent(0, 5000, message), then LogTrace(0, "HandleException\n\r" + call stack). When logging
// itself fails, the message is shown in an error box instead.
void HandleAppException(const QString& message);

// The program's application object: every event handler runs inside notify, which hands errors
// that escape a handler to HandleAppException (EAbort, the user's cancel, silently ends the
// operation).
class TKavroApplication : public QApplication {
    Q_OBJECT
public:
    TKavroApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;
};
