// The help items of the main window: the manual, the product's pages and "O programie...".
//
// Thread: GUI thread.
#pragma once

#include <QString>

class QWidget;

// The installed manual: <program folder>/../share/kavro-cctv/manual/manual.htm.
QString HelpFilePath(const QString& programFolder);
// "Plik pomocy": opens the manual with the desktop; a missing file gives the warning
// "Dokumentacja nie została zainstalowana.\r\nBrak pliku: <path>". chapter (an anchor such as
// "strumieniowanie") is appended as a fragment when given. Returns true when handed over.
bool OpenHelpFile(const QString& path, const QString& chapter = {});
// The address of a chapter of the manual ("file:///…/manual.htm#<chapter>").
QString HelpChapterUrl(const QString& path, const QString& chapter);
// The anchor of the manual's chapter on the live stream.
inline constexpr const char* kStreamingChapter = "strumieniowanie";
// The closing line of the remote-preview information: where the manual explains the players.
QString RemotePreviewClosingLine(const QString& manualPath);
// "O programie...": caption + " wersja " + version and the maker's notices, in the information
// window (main window disabled while it shows).
void ShowAboutWindow(const QString& caption, const QString& version, QWidget* mainWindow);
