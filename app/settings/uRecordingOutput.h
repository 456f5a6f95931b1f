// The text setter of CamProps.RecordingOutput (PropsRecordingOutputSetText): what the settings
// editor writes is stored in one normal form. Linux paths are case-sensitive, so the case is kept;
// the folder always ends with exactly one "/".
#pragma once

#include <QString>

// Surrounding blanks are dropped and trailing "/" collapse to one; an empty text stays empty
// (no folder chosen) rather than becoming the root folder.
QString PropsRecordingOutputSetText(const QString& text);

// The recordings folder of the station, "<common data folder>/Nagrania/", where kavro-setup points
// the installed cameras; new and reset camera rows record there.
QString defaultRecordingFolder();
