/*
 * Catches what event handlers throw at the point where Qt delivers events. notify() takes the
 * message according to the exception type and HandleAppException records it.
 */
#include "uAppException.h"

#include <exception>

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDbErrors.h"
#include "uKavroCCTV.h"
#include "app/ui/uMainMessageBox.h"

void HandleAppException(const QString& message) {
    try {
        LogEvent(0, kEvtError, message);
        LogTrace(0, QStringLiteral("HandleException\n\r") + callStackText());
    } catch (const std::exception&) {
        // A failing LogTrace also leads here, even though LogEvent has already recorded the
        // message.
        MainMessageBox(message, mb::kIconError);
    }
}

TKavroApplication::TKavroApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TKavroApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const EAbort&) {
        // The event counts as not handled, and nothing is logged or shown.
        return false;
    } catch (const EDatabaseError& err) {
        HandleAppException(err.message());
    } catch (const std::exception& err) {
        HandleAppException(QString::fromUtf8(err.what()));
    }
    return false;
}
