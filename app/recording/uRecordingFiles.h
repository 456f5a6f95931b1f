// The recording files as the clean-up sees them: names of the form
// "YYYY-MM-DD-[Kamera_N]-HH-NN-SS.wmv" (mask "????-??-??-[Kamera_?]-??-??-??.wmv") and their key,
// the name without its 11th to 22nd characters ("YYYY-MM-DDHH-NN-SS.wmv"), which sorts in time
// order as text. Clean-up lists hold entries "key:path" sorted as text ignoring case.
//
// Thread: any; no state.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Whether a file name (without folder) matches the recording mask; "?" is any one character, the
// comparison ignores case as the mask did on the original file system.
bool matchesRecordingMask(const QString& fileName);
// "2013-05-22-[Kamera_3]-14-00-00.wmv" -> "2013-05-2214-00-00.wmv".
QString recordingFileKey(const QString& fileName);
// Appends "key:fullpath" for every file of `folder` matching the mask (hidden files included).
void appendRecordingEntries(const QString& folder, QStringList& entries);
// The age clean-up's cut-off entry "YYYY-MM-DD" (now minus `days`) + "HH-NN-SS" (now) + ".wmv:".
QString cutOffEntry(const QDateTime& now, int days);
// Sorts the entries as text ignoring case (oldest key first, equal keys by path).
void sortRecordingEntries(QStringList& entries);
// The path part of an entry (after the first ':'; keys hold no ':').
QString entryPath(const QString& entry);
