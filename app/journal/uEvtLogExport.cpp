/*
 * Writes the rows of the event-log model to a file as text, HTML, XML or an Excel workbook. All
 * four writers walk the model with forEachRow and take their cells from TEvtLogModel::cellText, so
 * they agree on columns and wording and differ only in how a cell is made fit for the format. Each
 * builds its output apart from the target and puts it in place at the end. Failures are reported
 * by fail() as a std::runtime_error with a message for the user, which callers of exportEventLog
 * must catch.
 */
#include "uEvtLogExport.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamWriter>
#include <stdexcept>

#include "uEvtLogModel.h"

namespace {

// The XML element names and the sheet's column widths are arrays of this size, in column order; a
// new model column needs an entry in both.
constexpr int kColumns = TEvtLogModel::ColumnCount;

[[noreturn]] void fail(const QString& path, const QString& why) {
    // The two-argument arg() fills both places in one pass, so a path containing "%2" is not
    // filled in again. The text is UTF-8.
    throw std::runtime_error(
        QStringLiteral("Nie można zapisać pliku \"%1\". %2").arg(path, why).toUtf8().toStdString());
}

QStringList cells(const TEvtLogRow& r) {
    QStringList out;
    for (int c = 0; c < kColumns; ++c) out << TEvtLogModel::cellText(r, c);
    return out;
}

QStringList header() {
    QStringList out;
    for (int c = 0; c < kColumns; ++c) out << TEvtLogModel::columnCaption(c);
    return out;
}

// Characters XML 1.0 cannot carry (controls other than tab, line feed, carriage return).
QString xmlSafe(QString s) {
    // Writing such a character would make the file unreadable for XML parsers, so it is taken out:
    // "a", code 1, "b" becomes "ab".
    s.removeIf([](QChar ch) { return ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r'; });
    return s;
}

// A text cell: tabs and line breaks would split the line.
QString textCell(QString s) {
    // Each character becomes one space, so a CR LF pair leaves two.
    s.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return s;
}

void commit(QSaveFile& f, const QString& path) {
    // QSaveFile writes to a temporary file and replaces the target only here; if an exporter
    // leaves before this call, the existing file stays as it was.
    if (!f.commit()) fail(path, f.errorString());
}

void exportText(const TEvtLogModel& m, const QString& path) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) fail(path, f.errorString());
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    // The header is joined with tabs like the rows, so both have the same number of fields.
    out << header().join(u'\t') << '\n';
    m.forEachRow([&](const TEvtLogRow& r) {
        QStringList c = cells(r);
        for (QString& s : c) s = textCell(s);
        out << c.join(u'\t') << '\n';
        // True asks forEachRow for the next row.
        return true;
    });
    // The stream has a buffer of its own; without the flush its last part would not be in the file
    // when it is committed.
    out.flush();
    commit(f, path);
}

void exportHtml(const TEvtLogModel& m, const QString& path) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) fail(path, f.errorString());
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    out << "<!DOCTYPE html>\n<html lang=\"pl\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Dziennik zdarzeń</title>\n</head>\n<body>\n<table border=\"1\">\n<thead>\n<tr>";
    for (const QString& h : header()) out << "<th>" << h.toHtmlEscaped() << "</th>";
    out << "</tr>\n</thead>\n<tbody>\n";
    m.forEachRow([&](const TEvtLogRow& r) {
        out << "<tr>";
        // Escaping turns "<" in a message into "&lt;", so it shows as text and cannot break the
        // table.
        for (const QString& c : cells(r)) out << "<td>" << c.toHtmlEscaped() << "</td>";
        out << "</tr>\n";
        return true;
    });
    out << "</tbody>\n</table>\n</body>\n</html>\n";
    out.flush();
    commit(f, path);
}

void exportXml(const TEvtLogModel& m, const QString& path) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) fail(path, f.errorString());
    QXmlStreamWriter w(&f);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Dziennik"));
    static const char* const kNames[kColumns] = {"Rodzaj", "Czas", "Kamera", "Komunikat"};
    m.forEachRow([&](const TEvtLogRow& r) {
        w.writeStartElement(QStringLiteral("Wpis"));
        const QStringList c = cells(r);
        // QXmlStreamWriter escapes markup characters itself; only the control characters must be
        // removed beforehand.
        for (int i = 0; i < kColumns; ++i) w.writeTextElement(QLatin1String(kNames[i]), xmlSafe(c[i]));
        w.writeEndElement();
        return true;
    });
    w.writeEndElement();
    w.writeEndDocument();
    // The writer reports no error from its single calls but remembers it, so one check before the
    // commit covers the whole document.
    if (w.hasError()) fail(path, f.errorString());
    commit(f, path);
}

void exportXlsx(const TEvtLogModel& m, const QString& path) {
    // libxlsxwriter writes the file itself: build it beside the target and move it into place, so
    // that a failed export leaves an existing file untouched.
    const QString tmp = path + QStringLiteral(".tmp");
    // The library takes a plain char name, so the path is converted to the file system's encoding.
    const QByteArray tmpName = QFile::encodeName(tmp);
    lxw_workbook* wb = workbook_new(tmpName.constData());
    if (!wb) fail(path, QStringLiteral("Nie można utworzyć skoroszytu."));
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Dziennik zdarzeń");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    const double widths[kColumns] = {16, 20, 8, 80};
    for (int c = 0; c < kColumns; ++c) {
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
        worksheet_write_string(ws, 0, lxw_col_t(c), TEvtLogModel::columnCaption(c).toUtf8().constData(), bold);
    }
    // Row 0 holds the captions.
    lxw_row_t row = 1;
    try {
        m.forEachRow([&](const TEvtLogRow& r) {
            const QStringList c = cells(r);
            for (int i = 0; i < kColumns; ++i)
                worksheet_write_string(ws, row, lxw_col_t(i), c[i].toUtf8().constData(), nullptr);
            // Rows are numbered from 0, so LXW_ROW_MAX itself is no longer valid. With its 1048576
            // rows a sheet takes the header and 1048575 entries; further ones are left out without
            // an error.
            return ++row < LXW_ROW_MAX;
        });
    } catch (...) {
        // Closing is also what frees the workbook, so it is done even though the file it writes is
        // deleted at once.
        workbook_close(wb);
        QFile::remove(tmp);
        throw;
    }
    // The file is written here, so a full disk or a bad path shows up only in this result.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        QFile::remove(tmp);
        fail(path, QString::fromUtf8(lxw_strerror(err)));
    }
    // QFile::rename does not overwrite, so the old file has to go first; this happens only once
    // the new one is complete.
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        fail(path, QStringLiteral("Nie można zastąpić pliku."));
    }
}

}  // namespace

QString evtExportFilterList() {
    return QStringLiteral(
        "Plik tekstowy (TXT) (*.txt);;Strona internetowa (HTML) (*.html);;Microsoft Excel (XLSX) (*.xlsx);;"
        "Extensible Markup Language (XML) (*.xml)");
}

EvtExportFormat evtExportFormatOfFilter(const QString& selectedFilter) {
    // Looks for the file pattern in the chosen entry of evtExportFilterList(), so the patterns
    // there and here must match. An unknown or empty entry means text.
    if (selectedFilter.contains(QLatin1String("*.html"))) return EvtExportFormat::Html;
    if (selectedFilter.contains(QLatin1String("*.xlsx"))) return EvtExportFormat::Xlsx;
    if (selectedFilter.contains(QLatin1String("*.xml"))) return EvtExportFormat::Xml;
    return EvtExportFormat::Text;
}

QString evtExportExtension(EvtExportFormat f) {
    switch (f) {
        case EvtExportFormat::Html:
            return QStringLiteral("html");
        case EvtExportFormat::Xlsx:
            return QStringLiteral("xlsx");
        case EvtExportFormat::Xml:
            return QStringLiteral("xml");
        default:
            return QStringLiteral("txt");
    }
}

void exportEventLog(const TEvtLogModel& model, EvtExportFormat format, const QString& path) {
    // Names every format without a default, so the compiler can warn when a new one is not
    // handled.
    switch (format) {
        case EvtExportFormat::Text:
            exportText(model, path);
            break;
        case EvtExportFormat::Html:
            exportHtml(model, path);
            break;
        case EvtExportFormat::Xlsx:
            exportXlsx(model, path);
            break;
        case EvtExportFormat::Xml:
            exportXml(model, path);
            break;
    }
}
