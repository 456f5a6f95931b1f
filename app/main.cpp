// Program entry of KavroCCTV.
#include "common/KavroCCTVConsts.h"
#include "platform/media/BuiltinFilters.h"
#include "app/shell/StartupOptions.h"
#include "app/shell/uAppEntry.h"
#include "app/shell/uAppException.h"

int main(int argc, char** argv) {
    const StartupOptions options = parseStartupOptions(argc, argv);
    chooseHeadlessPlatformIfNoDisplay();
    // The built-in filters and device providers register themselves when the media library
    // loads; a call into it keeps the library among the program's dependencies even where the
    // linker drops libraries nothing refers to.
    (void)builtinFilters();

    TKavroApplication app(argc, argv);
    TKavroApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    TKavroApplication::setOrganizationName(QStringLiteral("Kavro Software"));
    return runKavroCCTV(options);
}
