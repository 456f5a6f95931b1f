// Program entry of KavroCCTV.
#include <QApplication>
#include <QTimer>

#include "common/KavroCCTVConsts.h"
#include "platform/media/BuiltinFilters.h"
#include "shell/StartupOptions.h"
#include "shell/uKavroCCTV.h"

int main(int argc, char** argv) {
    const StartupOptions options = parseStartupOptions(argc, argv);
    chooseHeadlessPlatformIfNoDisplay();
    // The built-in filters and device providers register themselves when the media library
    // loads; a call into it keeps the library among the program's dependencies even where the
    // linker drops libraries nothing refers to.
    (void)builtinFilters();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    QApplication::setOrganizationName(QStringLiteral("Kavro Software"));

    TfKavroCCTV mainWindow;
    mainWindow.show();

    if (options.quitAfterMs) QTimer::singleShot(*options.quitAfterMs, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
