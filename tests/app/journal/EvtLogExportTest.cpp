// "Zapisz": a filtered log into the four formats, each opened by a real reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEvtLogExport.h"
#include "app/journal/uEvtLogModel.h"
#include "app/journal/uEvtLogPage.h"
#include "app/settings/uDatabase.h"

namespace {

using apptest::RawDb;

// Prints the rows the reader found, one per line, cells joined by "|".
const char* const kReaders[] = {
    // 1 text
    R"(import sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
assert lines[-1] == ''
for l in lines[:-1]: print('|'.join(l.split('\t')))
)",
    // 2 HTML
    R"(import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.cell = None
    def handle_starttag(self, tag, a):
        if tag == 'tr': self.rows.append([])
        if tag in ('td', 'th'): self.cell = ''
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, d):
        if self.cell is not None: self.cell += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
for r in p.rows: print('|'.join(r))
)",
    // 3 XLSX: a zip with a workbook, a sheet and shared strings
    R"(import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None
names = z.namelist(); assert 'xl/workbook.xml' in names and '[Content_Types].xml' in names
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
wb = ET.fromstring(z.read('xl/workbook.xml'))
assert [s.get('name') for s in wb.find('m:sheets', ns)] == ['Dziennik zdarzeń']
sst = [''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])) for si in ET.fromstring(z.read('xl/sharedStrings.xml'))]
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
for row in sheet.find('m:sheetData', ns):
    out = []
    for c in row:
        v = c.find('m:v', ns)
        out.append(sst[int(v.text)] if c.get('t') == 's' else (v.text if v is not None else ''))
    print('|'.join(out))
)",
    // 4 XML
    R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'Dziennik'
print('Rodzaj zdarzenia|Czas|Kamera|Komunikat')
for w in root.findall('Wpis'):
    print('|'.join(w.find(n).text or '' for n in ('Rodzaj', 'Czas', 'Kamera', 'Komunikat')))
)",
};

// Exports a filtered event log and checks that other software can read the result. The model
// supplies the filtered rows, the exporter writes them to a temporary folder, and a Python script
// for each format parses the file and prints its rows in one common form. That output is compared
// with the cell texts of the same model, so filter and display formatting are both covered. The
// last test drives the same export through the page, with a substitute for the save dialog and a
// recorder for the message boxes.
class EvtLogExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kinds repeat every three rows, so 40 rows hold 13 warnings: 2, 5, 8 and so on up to
        // 38. Row 5, changed below to the difficult text, is one of them and passes the filter.
        raw_.fillEvtLog(40);
        // Texts a careless writer would break: markup, quotes, ampersands, Polish letters, a tab.
        raw_.exec(QStringLiteral("UPDATE EvtLog SET Text = ? WHERE Text = 'Wpis 5'"),
                  {QStringLiteral("<b>Błąd</b> & \"cudzysłów\" 'ż'\tkoniec")});
        db_.OpenSettingsDatabase(station_.databasePath());
        model_.setDatabase(db_.connection());
        TEvtLogFilter f;
        f.kindButton = kEvtWarning;  // Wpis 2, 5, 8, ...
        model_.setFilter(f);
    }

    // What the view shows, as the readers print it.
    QStringList expectedLines() {
        // The heading is spelled out here, so the text, HTML and XLSX files must contain it as
        // their first row. The XML reader prints it itself, since that format has no heading row.
        QStringList out{QStringLiteral("Rodzaj zdarzenia|Czas|Kamera|Komunikat")};
        // Goes through the model rather than the table, so the filter, the row order and the
        // wording of kinds, cameras and times match what the grid shows.
        for (int r = 0; r < model_.rowCount(); ++r) {
            const TEvtLogRow row = model_.row(r);
            QStringList c;
            for (int col = 0; col < TEvtLogModel::ColumnCount; ++col) c << TEvtLogModel::cellText(row, col);
            out << c.join(u'|');
        }
        return out;
    }

    apptest::InstalledStation station_;
    // Its initialiser needs the station's path, so station_ has to stay declared above it.
    RawDb raw_{station_.databasePath()};
    TSettingsDatabase db_;
    TEvtLogModel model_;
    QTemporaryDir dir_;
};

TEST_F(EvtLogExportTest, EveryFormatOpensInARealReaderWithTheFilteredRowsAsShown) {
    ASSERT_EQ(model_.rowCount(), 13);
    const EvtExportFormat formats[] = {EvtExportFormat::Text, EvtExportFormat::Html, EvtExportFormat::Xlsx,
                                       EvtExportFormat::Xml};
    for (EvtExportFormat f : formats) {
        const QString path = dir_.filePath(QStringLiteral("CCTV_Log.") + evtExportExtension(f));
        exportEventLog(model_, f, path);
        QString out;
        // The scripts stand in the order of the format values, which start at 1, hence the - 1. A
        // failed assert or a parse error in a script gives a non-zero exit code and stops the test
        // here.
        ASSERT_EQ(apptest::runPython(QString::fromUtf8(kReaders[int(f) - 1]), {path}, &out), 0) << path.toStdString();
        QStringList lines = out.split(u'\n');
        // The final newline of the output leaves an empty last element after the split, which is
        // not a row.
        if (lines.last().isEmpty()) lines.removeLast();
        QStringList expected = expectedLines();
        if (f == EvtExportFormat::Text)  // a tab inside a cell would split the line: it becomes a space
            for (QString& l : expected) l.replace(u'\t', u' ');
        EXPECT_EQ(lines, expected) << path.toStdString();
    }
    // Confirms that the difficult text was among the rows compared; had the filter dropped it, the
    // loop above would have proved nothing about escaping.
    EXPECT_TRUE(expectedLines().join(u'\n').contains(QStringLiteral("<b>Błąd</b> & \"cudzysłów\"")));
}

TEST_F(EvtLogExportTest, AFileThatCannotBeWrittenIsAnErrorAndTheTableStays) {
    const int before = raw_.scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog")).toInt();
    // The parent folders do not exist, so the file cannot be created whatever the format.
    const QString path = dir_.filePath(QStringLiteral("brak/folderu/CCTV_Log.xlsx"));
    for (EvtExportFormat f : {EvtExportFormat::Text, EvtExportFormat::Xlsx})
        EXPECT_THROW(exportEventLog(model_, f, path), std::runtime_error);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(raw_.scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog")).toInt(), before);
}

TEST_F(EvtLogExportTest, SaveCommandReportsTheEndOrTheError) {
    TEvtLogPage page;
    page.setDatabase(&db_);
    page.enableDataLink();
    QString target = dir_.filePath(QStringLiteral("CCTV_Log"));
    // Takes the place of the save dialog. It captures target by reference, so assigning a new path
    // further down changes what the next saveLog receives.
    page.setSaveChooser([&](QString* path, QString* filter) {
        *path = target;
        *filter = QStringLiteral("Extensible Markup Language (XML) (*.xml)");
        return true;
    });
    {
        // Each block has a recorder of its own, so the counts start from zero and a box from one
        // save cannot be taken for a box from the next.
        apptest::MessageBoxRecorder boxes;
        page.saveLog();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Eksportowanie dziennika zdarzeń zakończone."));
        EXPECT_EQ(boxes.shown()[0].flags, mb::kIconInformation);
        EXPECT_TRUE(QFile::exists(target + QStringLiteral(".xml")));  // extension of the chosen entry
    }
    {
        // This name already has its extension, but its folder is missing, so the export's error
        // must end up in a message box instead of leaving saveLog.
        target = dir_.filePath(QStringLiteral("nie/ma/CCTV_Log.xml"));
        apptest::MessageBoxRecorder boxes;
        page.saveLog();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].flags, mb::kIconError);
        EXPECT_TRUE(boxes.shown()[0].text.startsWith(QStringLiteral("Nie można zapisać pliku")));
    }
    {
        apptest::MessageBoxRecorder boxes;
        // Returning false means that no path was chosen, and saveLog must then end without a
        // message of success or of failure.
        page.setSaveChooser([](QString*, QString*) { return false; });  // cancelled
        page.saveLog();
        EXPECT_TRUE(boxes.shown().empty());
    }
}

}  // namespace
