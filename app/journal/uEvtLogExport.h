// "Zapisz" of the event log: the rows of the view (current filter, cells as shown) into a file.
//
//   Text  UTF-8, a header line and one line per row, cells separated by a tab
//   Html  one table (header row, one row per line), UTF-8, cells escaped
//   Xlsx  an Excel workbook (Office Open XML) with one sheet "Dziennik zdarzeń" through libxlsxwriter
//   Xml   <Dziennik><Wpis><Rodzaj/><Czas/><Kamera/><Komunikat/></Wpis>...</Dziennik>, UTF-8
#pragma once

#include <QString>
#include <QStringList>

class TEvtLogModel;

enum class EvtExportFormat { Text = 1, Html = 2, Xlsx = 3, Xml = 4 };

// The save dialog's filter list, in the order of the formats.
QString evtExportFilterList();
// The format of the n-th entry (1-based) or of the chosen filter text.
EvtExportFormat evtExportFormatOfFilter(const QString& selectedFilter);
QString evtExportExtension(EvtExportFormat f);

// Throws std::runtime_error with a Polish message when the file cannot be written; nothing in the
// table changes either way.
void exportEventLog(const TEvtLogModel& model, EvtExportFormat format, const QString& path);
