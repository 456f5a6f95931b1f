// kavro-setup: the installer's data step. Creates the machine-wide data folder
// (<KAVRO_COMMON_APPDATA or /var/lib>/Kavro Software/Kavro CCTV) with the settings database
// KavroCCTV.db and the stock clip Norecordbg.wmv. Run again, it leaves existing files untouched.
//
//   kavro-setup [--recordings FOLDER] [--demo]
//     --recordings  folder of the cameras' recordings (default: <data folder>/Nagrania/)
//     --demo        a station whose cameras have no device yet gets cameras 1-4 on the synthetic
//                   devices (the program then runs with KAVRO_TEST_DEVICES=4)
#include <sys/stat.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "DemoCameras.h"
#include "SetupDatabase.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "common/KavroCCTVConsts.h"
#include "platform/sys/Folders.h"
#include "platform/wm/NoRecordingClip.h"

namespace {

void print(FILE* to, const QString& text) { std::fprintf(to, "%s\n", text.toUtf8().constData()); }

int usage() {
    print(stderr, QStringLiteral("Użycie: kavro-setup [--recordings FOLDER] [--demo]"));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // Qt SQL loads its driver plug-in through the application
    const QStringList args = QCoreApplication::arguments().mid(1);

    QString recordings;
    bool demo = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--recordings") && i + 1 < args.size())
            recordings = args[++i];
        else if (args[i] == QLatin1String("--demo"))
            demo = true;
        else
            return usage();
    }

    const std::string dataFolder = folders::commonDataFolder();
    if (!folders::ensureFolder(dataFolder)) {
        print(stderr, QStringLiteral("Nie można utworzyć folderu danych: %1").arg(QString::fromStdString(dataFolder)));
        return 1;
    }
    if (recordings.isEmpty()) recordings = QString::fromStdString(folders::joinPath(dataFolder, "Nagrania"));
    if (!folders::ensureFolder(recordings.toStdString())) {
        print(stderr, QStringLiteral("Nie można utworzyć folderu nagrań: %1").arg(recordings));
        return 1;
    }

    // The stock clip that playback shows where nothing was recorded (kept when present).
    const std::string clip = folders::joinPath(dataFolder, kNoRecordClipName);
    struct stat clipInfo {};
    if (::stat(clip.c_str(), &clipInfo) != 0) {
        const HRESULT h = writeNoRecordingClip(clip);
        if (FAILED(h)) {
            print(stderr, QStringLiteral("Nie można zapisać pliku %1: %2")
                              .arg(QString::fromStdString(clip), QString::fromStdString(hresultMessage(h))));
            return 1;
        }
        print(stdout, QStringLiteral("Utworzono plik: %1").arg(QString::fromStdString(clip)));
    }

    const QString path = settingsDatabasePath();
    // The database holds settings and passwords: it and SQLite's journal are owner-only from the
    // start. The folders keep the usual mode so that the program's user can reach them.
    ::umask(077);
    try {
        if (createSettingsDatabase(path, recordings) == SetupResult::AlreadyPresent)
            print(stdout, QStringLiteral("Baza danych już istnieje i pozostaje bez zmian: %1").arg(path));
        else
            print(stdout, QStringLiteral("Utworzono bazę danych: %1").arg(path));
        if (demo) {
            const int n = configureDemoCameras(path);
            if (n > 0)
                print(stdout, QStringLiteral("Skonfigurowano kamery demonstracyjne: %1").arg(n));
        }
    } catch (const EDatabaseError& e) {
        print(stderr, e.message());
        return 1;
    }
    return 0;
}
