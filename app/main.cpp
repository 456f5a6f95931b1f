// Program entry of KavroCCTV.
#include <malloc.h>

#include <cstdlib>

#include "app/shell/StartupOptions.h"
#include "app/shell/uAppEntry.h"
#include "app/shell/uAppException.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/BuiltinFilters.h"

int main(int argc, char** argv) {
    // A few dozen threads run for months; glibc would give them up to eight malloc arenas per
    // processor, each keeping free memory of its own. Frame buffers come from pools made when a
    // graph starts, so allocations while frames flow are few and two arenas serve them: with nine
    // cameras 7-9 MB less resident memory, no measurable time. MALLOC_ARENA_MAX, if set, decides.
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 2);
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
