/*
 * Finds and opens the manual through the desktop and composes the texts that point to it or
 * describe the program. OpenHelpFile checks the file first, so a missing manual and a missing
 * xdg-open give different warnings.
 */
#include "uHelpMenu.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "UInfoWindow.h"
#include "app/ui/uMainMessageBox.h"
#include "uSupportDialogs.h"

// Works on the text alone and does not check the file: /opt/x/bin gives
// /opt/x/share/kavro-cctv/manual/manual.htm.
QString HelpFilePath(const QString& programFolder) {
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/kavro-cctv/manual/manual.htm"));
}

// The path is made absolute because a file address needs one. Full encoding turns a space into
// %20, and an empty chapter adds no # part.
QString HelpChapterUrl(const QString& path, const QString& chapter) {
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!chapter.isEmpty()) url.setFragment(chapter);
    return url.toString(QUrl::FullyEncoded);
}

bool OpenHelpFile(const QString& path, const QString& chapter) {
    if (!QFileInfo(path).isFile()) {
        MainMessageBox(QStringLiteral("Dokumentacja nie została zainstalowana.\r\nBrak pliku: ") + path,
                       mb::kOk | mb::kIconWarning);
        return false;
    }
    // A plain path cannot carry an anchor, so the URL form is used only with a chapter.
    const QString target = chapter.isEmpty() ? QFileInfo(path).absoluteFilePath() : HelpChapterUrl(path, chapter);
    if (!OpenWithDesktop(target)) {
        MainMessageBox(QStringLiteral("Nie można otworzyć pliku pomocy: program xdg-open nie jest dostępny.\r\nPlik: ") +
                           path,
                       mb::kOk | mb::kIconWarning);
        return false;
    }
    return true;
}

QString RemotePreviewClosingLine(const QString& manualPath) {
    return QStringLiteral("Więcej o odtwarzaczach i adresach strumienia: rozdział \"Podgląd zdalny (strumieniowanie)\" "
                          "instrukcji obsługi (menu Pomoc, \"Plik pomocy\"): ") +
           HelpChapterUrl(manualPath, QString::fromLatin1(kStreamingChapter));
}

// Caption and version are escaped so that < or & in them show as typed. The leading tag makes
// ShowInfoWindow treat the text as HTML.
void ShowAboutWindow(const QString& caption, const QString& version, QWidget* mainWindow) {
    const QString text =
        QStringLiteral("<p><b>%1 wersja %2</b></p>"
                       "<p>Stacja monitoringu wizyjnego dla jednego komputera z systemem Linux.</p>"
                       "<p>Copyright &copy; Kavro Software. Wszelkie prawa zastrzeżone.</p>"
                       "<p>Program korzysta z bibliotek Qt, FFmpeg, SQLite, libzip, libjpeg-turbo i innych, "
                       "na warunkach ich licencji.</p>")
            .arg(caption.toHtmlEscaped(), version.toHtmlEscaped());
    ShowInfoWindow(QStringLiteral("O programie..."), text, true, 0, true, mainWindow);
}
