// The support report: a plain text on the program, the computer, its graphics and its capture
// devices. Lines are separated by "\n"; a section heading starts at the beginning of a line and is
// filled with underscores to its fixed length, every item is indented by three spaces.
//
// Thread: BuildReport reads Qt's screens and creates an OpenGL context, so it runs on the GUI
// thread (the support window calls it). The section helpers without Qt GUI may run anywhere.
#pragma once

#include <QString>
#include <QStringList>

// What the report says about the program itself (filled by the caller).
struct TReportContext {
    QString caption;         // the main window's caption
    QString executable;      // full path of the program
    QString version;         // "major.minor.release.build"
    QStringList drives;      // folders whose file systems are listed (recording folders, data folder)
};

// "APLIKACJA" + underscores to 122 characters; "GRAFIKA" 121; "ZAŁĄCZNIKI" 123.
QString reportHeading(const QString& word);
// Appends "\n", the three-space indent and text.
void appendReportItem(QString& text, const QString& item);

// Appends the report to text: the title and time, "APLIKACJA", then "SYSTEM" (system), "GRAFIKA"
// (graphics) and "DIRECT SHOW" (the media layer's categories, filters and capture devices with
// their formats; devices). Throws std::exception on a failure the caller reports; the text built
// so far stays.
void BuildReport(QString& text, bool system, bool graphics, bool devices, const TReportContext& context);

// The items of the "SYSTEM" section (processor, memory, operating system, folders, drives).
QStringList systemReportItems(const QStringList& drives);
// One drive line: "Dysk logiczny <mount point>:   Rodzaj: ... / System: ... / Rozmiar: ... / Wolne: ...".
QString driveReportLine(const QString& folder);
// "1 234,56 GB" style: bytes / 1024^3 with two decimals and grouped thousands.
QString gigabytesText(quint64 bytes);
