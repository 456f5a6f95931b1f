// The support package: report sections, the archive read back with Python's zipfile, the
// database copy opened with sqlite3 (secrets blank, the live file untouched), the private folder
// removed, a bounded and cancellable gathering.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/support/uSupportPackage.h"
#include "app/support/uSystemInfoJob.h"
#include "app/support/uSystemReport.h"
#include "tests/app/journal/AppTestSupport.h"

using namespace apptest;

namespace {

// Tests the support report and the package made from it, from single headings up to an archive
// opened with Python's zipfile and sqlite3. In the package tests WriteReportFile puts the text
// into a private folder, and Build gathers system information, packs it with the report and a
// database copy and returns the archive's path. The hooks and the time bound are set before Build,
// because they shape the gathering it runs. The folder is removed with the TSupportPackage, so an
// archive must be read or copied out while that object lives.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A station whose database holds a secret in every secret column, with its start-up backup.
struct StationWithSecrets {
    InstalledStation station;
    QString backup;
    StationWithSecrets() {
        {
            // The inner block ends this connection before the file is copied, so the backup is
            // taken from a database the helper no longer holds open.
            RawDb db(station.databasePath());
            // There is no WHERE clause, so each camera row gets the secrets, and a copy that
            // blanked just the first row would be caught.
            db.exec(QStringLiteral("UPDATE CamProps SET IPCamPass = 'kamera-sekret', FTPUploadPass = 'ftp-sekret', "
                                   "EMailSendPass = 'smtp-sekret'"));
            // Passed as bytes, and the script accordingly expects b"" or NULL here, where it
            // expects "" or NULL for the text columns of CamProps.
            db.exec(QStringLiteral("UPDATE AppProps SET PwdProtection = ?"), {QByteArray("hash-sekret")});
        }
        backup = QFileInfo(station.databasePath()).path() + QStringLiteral("/KavroCCTV.bak");
        QFile::copy(station.databasePath(), backup);
    }
};

TReportContext context() {
    TReportContext c;
    c.caption = QStringLiteral("Kavro CCTV");
    c.executable = QStringLiteral("/opt/kavro-cctv/bin/KavroCCTV");
    c.version = QStringLiteral("3.0.0.0");
    // The two drives cover both forms of the drive line: the working folder is expected as a fixed
    // disk with its size, /proc as an unknown one without figures.
    c.drives << QDir::currentPath() << QStringLiteral("/proc");
    return c;
}

// Fast stand-ins for the system tools, so that a test takes seconds.
void quickTools(TSystemInfoJob& job) {
    job.commands = {{QStringLiteral("System"), QStringLiteral("uname"), {QStringLiteral("-a")}}};
    // The echoed line gives the journal some content, so journal.txt is packed and can be checked.
    // The tests that run "true" instead expect no such entry.
    job.journal = {QStringLiteral("Dziennik"), QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("echo 'KavroCCTV[1]: start programu'")}};
}

}  // namespace

TEST(SupportReport, HeadingsHaveTheirLengthsAndItemsTheirIndent) {
    // The total length is not the same for all headings: SYSTEM has 6 letters and 116 underscores,
    // GRAFIKA 7 and 114. size() counts UTF-16 units, so each Polish letter in ZAŁĄCZNIKI counts as
    // one.
    EXPECT_EQ(reportHeading(QStringLiteral("APLIKACJA")).size(), 122);
    EXPECT_EQ(reportHeading(QStringLiteral("SYSTEM")).size(), 122);
    EXPECT_EQ(reportHeading(QStringLiteral("DIRECT SHOW")).size(), 122);
    EXPECT_EQ(reportHeading(QStringLiteral("GRAFIKA")).size(), 121);
    EXPECT_EQ(reportHeading(QStringLiteral("ZAŁĄCZNIKI")).size(), 123);
    EXPECT_TRUE(reportHeading(QStringLiteral("SYSTEM")).startsWith(QStringLiteral("SYSTEM____")));
    QString text = QStringLiteral("x");
    appendReportItem(text, QStringLiteral("Pozycja"));
    // An item brings its line break in front, so the text before it must not end with one or a
    // blank line would appear.
    EXPECT_EQ(text, QStringLiteral("x\n   Pozycja"));
}

TEST(SupportReport, FourSectionsFromTheMachine) {
    // Set for this one call and removed straight after it, so later tests in the same process do
    // not inherit it. The last argument replaces a value set outside.
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    QString text;
    BuildReport(text, true, true, true, context());
    unsetenv("KAVRO_TEST_DEVICES");
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("KAVRO SYSTEM REPORT"));
    // contains() on a string list compares whole lines, so a heading must stand alone with its
    // full run of underscores.
    for (const char* heading : {"APLIKACJA", "SYSTEM", "GRAFIKA", "DIRECT SHOW"})
        EXPECT_TRUE(lines.contains(reportHeading(QString::fromUtf8(heading)))) << heading;
    EXPECT_TRUE(text.contains(QStringLiteral("\n   Wersja:           3.0.0.0")));
    // Memory in megabytes, as /proc/meminfo has it in kilobytes.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    // The first line looks like "MemTotal:   16384000 kB". simplified() collapses the padding, so
    // field 1 is the number, and 16384000 / 1024 gives 16000 MB by integer division.
    const QString total = QString::fromLatin1(meminfo.readLine()).simplified().split(QLatin1Char(' ')).value(1);
    EXPECT_TRUE(text.contains(QStringLiteral("RAM:               %1 [MB]").arg(total.toLongLong() / 1024))) << total.toStdString();
    // The drive of the working folder is fixed and has its size; /proc is not.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Dysk logiczny /[^:]*:   Rodzaj: STAŁY / System: \\S+ / "
                                                                "Rozmiar: [0-9 ,\\x{a0}]+ GB / Wolne: "))));
    EXPECT_TRUE(text.contains(QStringLiteral("Rodzaj: Unknown / System:  nd  / Rozmiar:  nd  / Wolne:  nd ")));
    // The capture devices and their formats, as kavro-inspect lists them.
    EXPECT_TRUE(text.contains(QStringLiteral("Kavro Test Pattern")));
    EXPECT_TRUE(text.contains(QStringLiteral("   == Video capture devices ==")));
    for (const QString& line : lines) {
        // Apart from blank lines, the title and the headings, which end in an underscore, each
        // line must be an item with the three-space indent.
        if (!line.isEmpty() && line != lines.first() && !line.endsWith(QLatin1Char('_'))) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("   "))) << line.toStdString();
        }
    }
}

TEST(SupportPackage, ArchiveHoldsTheReportAndADatabaseCopyWithoutSecrets) {
    StationWithSecrets s;
    // Taken before the package exists, so that anything Build does to either file shows as a
    // different hash.
    const QByteArray liveBefore = fileHash(s.station.databasePath());
    const QByteArray backupBefore = fileHash(s.backup);
    // Declared outside the block because the checks after it need the folder's path and the copied
    // archive once the package is gone.
    QString folder, archiveCopy;
    QTemporaryDir out;
    {
        TSupportPackage p;
        ASSERT_TRUE(p.isValid());
        folder = p.folder();
        EXPECT_TRUE(folder.startsWith(supportPrivateRoot())) << folder.toStdString();
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        p.configureJob = quickTools;
        // BuildReport keeps the text it is given and adds its sections to it, so the sender's
        // lines are written first. The script looks for both in one file.
        QString text = QStringLiteral("Adres e-mail nadawcy: jan@example.org\n\nKamera 2 nie nagrywa.\n\n");
        BuildReport(text, true, true, true, context());
        const QString report = p.WriteReportFile(text);
        const QString archive = p.Build(report, s.backup, QStringLiteral("KavroCCTV"));
        archiveCopy = out.filePath(QStringLiteral("KavroReport.zip"));
        // Copied out while p is still alive, because its end takes the private folder and the
        // archive with it.
        ASSERT_TRUE(QFile::copy(archive, archiveCopy));
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the private folder stays after the package";

    // A failed assertion ends Python with a non-zero status. The database is searched as raw bytes
    // as well as queried, since SQLite can keep old values in unused space that no SELECT shows.
    // The expected "\r\n" before a heading means the report file has Windows line ends, although
    // the text is built with "\n".
    const QString script = QStringLiteral(R"(
import sqlite3, sys, tempfile, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
names = sorted(z.namelist())
print("names", ",".join(names))
report = z.read("KavroReport.txt").decode("utf-8")
for heading in ("APLIKACJA", "SYSTEM", "GRAFIKA", "DIRECT SHOW"):
    assert ("\r\n" + heading + "____") in report, heading
assert "jan@example.org" in report and "Kamera 2 nie nagrywa." in report
assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist())
raw = z.read("KavroCCTV.db")
for secret in (b"kamera-sekret", b"ftp-sekret", b"smtp-sekret", b"hash-sekret"):
    assert secret not in raw, secret
d = tempfile.mkdtemp()
path = os.path.join(d, "copy.db")
open(path, "wb").write(raw)
c = sqlite3.connect(path)
rows = c.execute("SELECT IPCamPass, FTPUploadPass, EMailSendPass FROM CamProps").fetchall()
assert len(rows) == 9 and all(v in ("", None) for r in rows for v in r), rows
h = c.execute("SELECT PwdProtection FROM AppProps").fetchall()
assert all(v[0] in (b"", None) for v in h), h
print("cameras", c.execute("SELECT COUNT(*) FROM CamProps").fetchone()[0])
assert "==== System (uname -a) ====" in z.read("SysInfo.txt").decode("utf-8")
assert "start programu" in z.read("journal.txt").decode("utf-8")
)");
    QString output;
    ASSERT_EQ(runPython(script, {archiveCopy}, &output), 0) << output.toStdString();
    // Python sorts capitals before small letters, so journal.txt comes last.
    EXPECT_TRUE(output.contains(QStringLiteral("names KavroCCTV.db,KavroReport.txt,SysInfo.txt,journal.txt")))
        << output.toStdString();
    // The live database and its backup are only read.
    EXPECT_EQ(fileHash(s.station.databasePath()), liveBefore);
    EXPECT_EQ(fileHash(s.backup), backupBefore);
    // Opened after the hashes are compared, so this connection cannot affect them. The value also
    // shows that the secret really was in the live database.
    RawDb live(s.station.databasePath());
    EXPECT_EQ(live.scalar(QStringLiteral("SELECT IPCamPass FROM CamProps WHERE Id = 1")).toString(),
              QStringLiteral("kamera-sekret"));
}

TEST(SupportPackage, EscDuringTheGatheringCancelsAndLeavesNoArchive) {
    StationWithSecrets s;
    TSupportPackage p;
    p.configureJob = [](TSystemInfoJob& job) {
        // The sleep of 30 seconds is longer than the 20 allowed below, so waiting for the tool to
        // finish would fail the test.
        job.commands = {{QStringLiteral("Wolne"), QStringLiteral("sleep"), {QStringLiteral("30")}}};
        job.journal = {QStringLiteral("Dziennik"), QStringLiteral("true"), {}};
    };
    int calls = 0;
    // Build has to keep polling this while the tool runs: the first 40 calls answer false and the
    // 41st cancels.
    p.cancelled = [&] { return ++calls > 40; };  // Esc after a short while
    const QString report = p.WriteReportFile(QStringLiteral("x"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(p.Build(report, s.backup, QStringLiteral("KavroCCTV")), EReportCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the slow tool was not stopped";
    // The package is still alive here, so the missing files are the work of the cancellation and
    // not of the folder's removal.
    EXPECT_FALSE(QFileInfo::exists(p.folder() + QStringLiteral("/KavroReport.zip")));
    EXPECT_FALSE(QFileInfo::exists(p.folder() + QStringLiteral("/SysInfo.txt")));
}

// A tool that never ends does not hold the package: the bound ends the gathering and the
// system-information file, being incomplete, is left out.
TEST(SupportPackage, TheGatheringIsBoundedAndAnIncompleteFileIsNotPacked) {
    StationWithSecrets s;
    TSupportPackage p;
    // 1.5 seconds against a tool that sleeps for 60, so the gathering ends by the bound.
    p.infoBound = std::chrono::milliseconds(1500);
    p.configureJob = [](TSystemInfoJob& job) {
        job.commands = {{QStringLiteral("Wolne"), QStringLiteral("sleep"), {QStringLiteral("60")}}};
        job.journal = {QStringLiteral("Dziennik"), QStringLiteral("true"), {}};
        // With no log files to collect, the exact list of entries below does not depend on the
        // machine's logs.
        job.systemLogs = {};
    };
    // Reaching the bound does not throw, unlike a cancellation: Build still returns an archive,
    // with the report and the database in it.
    const QString archive = p.Build(p.WriteReportFile(QStringLiteral("x")), s.backup, QStringLiteral("KavroCCTV"));
    QString output;
    ASSERT_EQ(runPython(QStringLiteral("import zipfile,sys; print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))"),
                        {archive}, &output),
              0);
    EXPECT_EQ(output.trimmed(), QStringLiteral("['KavroCCTV.db', 'KavroReport.txt']"));
}

TEST(SupportPackage, EntryNamesAndAFailingArchive) {
    // The folder is dropped and .bak becomes .db, so the recipient gets a file named like a
    // database; other names are kept as they are.
    EXPECT_EQ(archiveEntryName(QStringLiteral("/var/lib/x/KavroCCTV.bak")), QStringLiteral("KavroCCTV.db"));
    EXPECT_EQ(archiveEntryName(QStringLiteral("/tmp/a/SysInfo.txt")), QStringLiteral("SysInfo.txt"));
    QTemporaryDir dir;
    QFile present(dir.filePath(QStringLiteral("present.txt")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.write("abc");
    present.close();
    // The input file exists, so the failure comes from the target: its folder is missing, and
    // PackFiles reports that by throwing instead of creating it.
    EXPECT_THROW(PackFiles({present.fileName()}, dir.filePath(QStringLiteral("no/such/a.zip"))),
                 std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no/such/a.zip"))));
}
