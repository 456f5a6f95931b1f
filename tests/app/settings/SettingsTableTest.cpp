// The cursors of the main connection: SetFieldValue, calculated columns, the RecordingOutput
// setter, recording profiles, seeding, the DbgLog memo and statements with bound values.
#include "SettingsTestSupport.h"
#include "app/settings/uCamPropsCalc.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "app/settings/uDbgLogMemo.h"
#include "app/settings/uRecProfs.h"
#include "app/settings/uRecordingOutput.h"

using namespace settingstest;

namespace {

class OpenedDb : public InstalledDb {
protected:
    // Opens the database after the base set-up, so that the tests start with the cursors ready.
    void SetUp() override {
        InstalledDb::SetUp();
        db_.OpenSettingsDatabase(path_);
    }
    TSettingsDatabase db_;
};

}  // namespace

using SettingsTable = OpenedDb;

TEST_F(SettingsTable, SetFieldValueRoundTripsQuotesAndPolishText) {
    // Both kinds of quote, a comment mark and a complete statement in one value: pasted into the
    // SQL text it would break or extend the statement, so it has to travel as a bound value.
    const QString tricky =
        QStringLiteral("Wjazd 'główny'; \"brama\" -- Zażółć gęślą jaźń ') OR 1=1; DROP TABLE CamProps;");
    TSettingsTable& cams = db_.CamProps();
    ASSERT_TRUE(cams.locate("Id", 5));
    db_.SetFieldValue(cams, "Description", tricky);
    EXPECT_EQ(cams.fieldValue("Description").toString(), tricky);
    RawDb raw(path_);
    EXPECT_EQ(raw.scalar("SELECT Description FROM CamProps WHERE Id = 5").toString(), tricky);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM CamProps WHERE Description = ?", {tricky}).toInt(), 1);
    // All nine cameras are still there, so the text was stored as data and nothing in it was
    // executed.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM CamProps").toInt(), 9);
}

TEST_F(SettingsTable, StringsAreCutToTheColumnSizeInCharacters) {
    TSettingsTable& cams = db_.CamProps();
    // The letter takes two bytes in UTF-8, so the 20 that remain are 40 bytes; cutting by bytes
    // would have left 10.
    db_.SetFieldValue(cams, "TimeCodeFontName", QString(25, QChar(u'ż')));  // string 20
    EXPECT_EQ(cams.fieldValue("TimeCodeFontName").toString(), QString(20, QChar(u'ż')));
}

TEST_F(SettingsTable, UnknownFieldAndNoCurrentRowAreErrors) {
    EXPECT_THROW(db_.CamProps().setFieldValue("NoSuchColumn", 1), EDatabaseError);
    // SQL cannot bind a column name like a value, so a name that is not a known column has to be
    // refused.
    EXPECT_THROW(db_.CamProps().setFieldValue("Description\"; --", 1), EDatabaseError);
    db_.Scheduler().refresh();
    // Without a row there is nothing to write to, and the write must fail aloud instead of being
    // lost.
    ASSERT_TRUE(db_.Scheduler().isEmpty());
    EXPECT_THROW(db_.Scheduler().setFieldValue("Caption", "x"), EDatabaseError);
}

TEST(RecordingOutputSetter, KeepsCaseAndEndsWithOneSlash) {
    // Outer spaces are dropped and inner ones kept. Any number of closing slashes becomes one, and
    // the root stays a single slash. An empty text stays empty, since adding a slash would turn it
    // into the root folder. A relative path is not made absolute.
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/nagrania", "/srv/nagrania/"},
        {"/srv/Nagrania/", "/srv/Nagrania/"},
        {"/srv/nagrania//", "/srv/nagrania/"},
        {"  /media/Dysk USB/kamery  ", "/media/Dysk USB/kamery/"},
        {"/", "/"},
        {"", ""},
        {"wzgl\u0119dna", "wzgl\u0119dna/"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PropsRecordingOutputSetText(QString::fromUtf8(in)).toStdString(), out) << in;
}

TEST_F(SettingsTable, RecordingOutputIsNormalisedWhenWritten) {
    TSettingsTable& cams = db_.CamProps();
    // Writing through SetFieldValue applies the same rule, so callers need not normalise the
    // folder themselves.
    db_.SetFieldValue(cams, "RecordingOutput", "/home/ochrona/Nagrania");
    EXPECT_EQ(cams.fieldValue("RecordingOutput").toString(), "/home/ochrona/Nagrania/");
}

TEST(CalculatedColumns, Formulas) {
    // The port is 8080 plus the camera's Id: 1 gives 8081 and 9 gives 8089.
    EXPECT_EQ(calcMMSURL(1), "TCP:8081");
    EXPECT_EQ(calcMMSURL(9), "TCP:8089");
    EXPECT_EQ(calcEMailSendSummary("ochrona@example.pl"), "mailto:ochrona@example.pl");
    // The parts are joined by exactly one slash, however many they bring along themselves. An
    // empty part adds no slash of its own, so an empty file name leaves no trailing one and three
    // empty parts leave just the scheme.
    const std::tuple<const char*, const char*, const char*, const char*> ftp[] = {
        {"ftp.example.pl", "/", "obraz.jpg", "ftp://ftp.example.pl/obraz.jpg"},
        {"ftp.example.pl/", "/kamery/", "obraz.jpg", "ftp://ftp.example.pl/kamery/obraz.jpg"},
        {"ftp.example.pl", "kamery", "/obraz.jpg", "ftp://ftp.example.pl/kamery/obraz.jpg"},
        {"ftp.example.pl", "", "obraz.jpg", "ftp://ftp.example.pl/obraz.jpg"},
        {"ftp.example.pl", "kamery", "", "ftp://ftp.example.pl/kamery"},
        {"", "", "", "ftp://"},
    };
    for (const auto& [host, path, file, expected] : ftp)
        EXPECT_EQ(calcFTPUploadSummary(host, path, file).toStdString(), expected) << host << "|" << path << "|" << file;
}

TEST_F(SettingsTable, CalculatedColumnsFollowTheCurrentRow) {
    TSettingsTable& cams = db_.CamProps();
    ASSERT_TRUE(cams.locate("Id", 3));
    EXPECT_EQ(cams.fieldValue("MMSURL").toString(), "TCP:8083");
    // With the host empty, the slash before the file name directly follows the two of the scheme.
    EXPECT_EQ(cams.fieldValue("FTPUploadSummary").toString(), "ftp:///obraz.jpg");  // no host yet
    db_.SetFieldValue(cams, "FTPUploadHost", "ftp.example.pl");
    db_.SetFieldValue(cams, "FTPUploadPath", "/kamera3/");
    db_.SetFieldValue(cams, "EMailSendEmail", "alarm@example.pl");
    // No refresh was needed: the summary reflects the three fields as soon as they are written.
    EXPECT_EQ(cams.fieldValue("FTPUploadSummary").toString(), "ftp://ftp.example.pl/kamera3/obraz.jpg");
    EXPECT_EQ(cams.fieldValue("EMailSendSummary").toString(), "mailto:alarm@example.pl");
    // Moving to camera 4 gives its own port, 8080 + 4, and its own empty address, so nothing is
    // carried over from the previous row.
    ASSERT_TRUE(cams.next());
    EXPECT_EQ(cams.fieldValue("MMSURL").toString(), "TCP:8084");
    EXPECT_EQ(cams.fieldValue("EMailSendSummary").toString(), "mailto:");
}

TEST_F(SettingsTable, ReadRecordingProfileOfTheCurrentCamera) {
    TSettingsTable& cams = db_.CamProps();
    ASSERT_TRUE(cams.locate("Id", 1));
    // RecordingQuality holds the Id of a row in RecProfs, here the profile whose name begins with
    // "Wysoka - ".
    db_.SetFieldValue(cams, "RecordingQuality", 3);
    const QString xml = db_.ReadRecordingProfile();
    EXPECT_TRUE(xml.startsWith("<profile")) << xml.left(30).toStdString();
    EXPECT_TRUE(xml.contains("name=\"Wysoka - ")) << xml.left(200).toStdString();
    // The RecProfs cursor is shared, so the lookup must leave it unfiltered with its three rows
    // visible. The last line repeats this after lookups that found nothing.
    EXPECT_FALSE(db_.RecProfs().filtered());
    EXPECT_EQ(db_.RecProfs().recordCount(), 3);

    // An Id without a profile, and then NULL, give an empty text and no exception.
    db_.SetFieldValue(cams, "RecordingQuality", 42);
    EXPECT_TRUE(db_.ReadRecordingProfile().isEmpty());
    db_.SetFieldValue(cams, "RecordingQuality", QVariant());
    EXPECT_TRUE(db_.ReadRecordingProfile().isEmpty());
    EXPECT_EQ(db_.RecProfs().recordCount(), 3);
}

TEST(RecProfsData, EncodingAndDisplayName) {
    const QString xml = QStringLiteral("<profile name=\"Jakość\"/>");
    const QByteArray data = encodeProfileData(xml);
    // Two bytes for each UTF-16 unit plus a closing zero unit: 24 characters make (24 + 1) * 2 =
    // 50 bytes.
    EXPECT_EQ(data.size(), (xml.size() + 1) * 2);
    // The low byte comes first. The explicit length is needed because the text contains zero
    // bytes, at which a plain literal would end.
    EXPECT_EQ(data.left(4), QByteArray("<\0p\0", 4));
    EXPECT_EQ(decodeProfileData(data), xml);
    EXPECT_EQ(decodeProfileData(data + QByteArray("x\0y\0", 4)), xml);  // stops at the first zero
    EXPECT_EQ(decodeProfileData(QByteArray("a\0b", 3)), "a");           // odd last byte ignored
    // The name is cut at its first hyphen and keeps the space before it; a name without a hyphen
    // is returned whole.
    EXPECT_EQ(profileDisplayName("Wysoka - 25 kl/s - stereo"), "Wysoka ");
    EXPECT_EQ(profileDisplayName("Bez myślnika"), "Bez myślnika");
}

TEST_F(SettingsTable, EmptyTablesAreSeeded) {
    // Seeding acts on empty tables, and an installed database already has rows, so they are
    // removed first.
    db_.CamProps().deleteAll();
    db_.AppProps().deleteAll();
    db_.SeedEmptyTables("/srv/wideo");
    EXPECT_EQ(db_.AppProps().recordCount(), 1);
    EXPECT_EQ(db_.AppProps().fieldValue("SchedCap").toInt(), 1);
    TSettingsTable& cams = db_.CamProps();
    ASSERT_EQ(cams.recordCount(), 9);
    int id = 1;
    for (bool ok = cams.first(); ok; ok = cams.next()) {
        EXPECT_EQ(cams.fieldValue("Id").toInt(), id++);
        // The folder was passed without a closing slash, so seeding normalises it like any other
        // write.
        EXPECT_EQ(cams.fieldValue("RecordingOutput").toString(), "/srv/wideo/");
    }
    // Tables that have rows are left alone.
    db_.SeedEmptyTables("/inny");
    EXPECT_EQ(cams.recordCount(), 9);
    EXPECT_EQ(db_.AppProps().recordCount(), 1);
}

TEST(DbgLogMemo, CompressedInBlocksAndRestored) {
    QString text;
    // The text is far longer than the 102400 bytes expected back at the end, so there is intact
    // data ahead of the damaged part.
    for (int i = 0; text.size() < 250000; ++i)
        text += QStringLiteral("Kamera %1: zażółć gęślą jaźń, linia %2\r\n").arg(i % 9).arg(i);
    const QByteArray stored = compressDbgLogMemo(text);
    EXPECT_TRUE(stored.startsWith("KZB1"));
    EXPECT_LT(stored.size(), text.toUtf8().size() / 4);
    EXPECT_EQ(decompressDbgLogMemo(stored), text);
    EXPECT_EQ(decompressDbgLogMemo(compressDbgLogMemo({})), QString());
    // A value that does not begin with the KZB1 mark is returned as it is, so uncompressed text
    // stays readable.
    EXPECT_EQ(decompressDbgLogMemo("zwykły tekst"), "zwykły tekst");
    // A damaged block ends the text after the intact ones.
    QByteArray damaged = stored;
    // XOR with a nonzero value is certain to change the byte. Ten bytes from the end it lies in
    // the last part, and what comes before stays intact.
    damaged[damaged.size() - 10] = char(damaged[damaged.size() - 10] ^ 0x5A);
    const QString partial = decompressDbgLogMemo(damaged);
    EXPECT_LT(partial.size(), text.size());
    // What is restored must be an exact beginning of the original, with no garbled characters
    // after it.
    EXPECT_TRUE(text.startsWith(partial));
    EXPECT_GE(partial.toUtf8().size(), 102400);
}

TEST_F(SettingsTable, DbgLogEventsAreStoredCompressed) {
    TSettingsTable& dbg = db_.DbgLog();
    const QString report = QStringLiteral("Raport techniczny kamery 2\r\n").repeated(500);
    dbg.append(
        {{"CamID", 2}, {"Events", report}, {"TimeN", QDateTime::currentDateTime()}, {"Caption", report.left(200)}});
    // The cursor restores the text on reading, so callers never handle the compressed form; the
    // raw connection below sees the stored bytes.
    EXPECT_EQ(dbg.fieldValue("Events").toString(), report);
    RawDb raw(path_);
    const QByteArray stored = raw.scalar("SELECT Events FROM DbgLog").toByteArray();
    EXPECT_TRUE(stored.startsWith("KZB1"));
    // The report has 28 * 500 = 14000 characters, so fewer than 1400 bytes may be stored.
    EXPECT_LT(stored.size(), report.size() / 10);
}

TEST_F(SettingsTable, CursorOrderFilterAndDelete) {
    TSettingsTable& log = db_.EvtLog();
    const QDateTime t0(QDate(2024, 5, 5), QTime(14, 0));
    // The rows are added as c, a, b and must read back as a, b, c, the order of their times.
    log.append({{"CamID", 1}, {"TimeN", t0.addSecs(20)}, {"TypeE", 5000}, {"Text", "c"}});
    log.append({{"CamID", 2}, {"TimeN", t0}, {"TypeE", 1000}, {"Text", "a"}});
    log.append({{"CamID", 3}, {"TimeN", t0.addSecs(10)}, {"TypeE", 3000}, {"Text", "b"}});
    // Fetches the rows again, which puts the appended ones into the cursor's order.
    log.refresh();
    QStringList order;
    for (bool ok = log.first(); ok; ok = log.next()) order << log.fieldValue("Text").toString();
    EXPECT_EQ(order, (QStringList{"a", "b", "c"}));

    // Setting the filter and switching it on are separate steps; the value is bound to the
    // placeholder.
    log.setFilter("TypeE = ?", {3000});
    log.setFiltered(true);
    ASSERT_EQ(log.recordCount(), 1);
    EXPECT_EQ(log.fieldValue("Text").toString(), "b");
    // Switching the filter off brings all three rows back without another refresh.
    log.setFiltered(false);
    EXPECT_EQ(log.recordCount(), 3);

    ASSERT_TRUE(log.first());
    log.deleteCurrent();
    EXPECT_EQ(log.recordCount(), 2);
    // After the deletion the cursor stands on the row that followed, so a loop that deletes must
    // not call next as well or it would skip a row.
    EXPECT_EQ(log.fieldValue("Text").toString(), "b");
}

TEST_F(SettingsTable, ExecStatementAndMainQueryBindValues) {
    const QString name = QStringLiteral("Kamera \"Brama\" 'Północ'");
    // The values fill the placeholders from left to right: the name, then 2 and 7. The call below
    // shows that a statement without placeholders needs no list.
    db_.ExecStatement("UPDATE CamProps SET VideoSource = ? WHERE Id IN (?, ?)", {name, 2, 7});
    db_.ExecStatement("UPDATE CamProps SET FeAsf = 0");
    // The query is returned by reference and stands before its first row, so next has to be called
    // before any value is read.
    QSqlQuery& q = db_.OpenQuery("SELECT Id FROM CamProps WHERE VideoSource = ? ORDER BY Id", {name});
    QList<int> ids;
    while (q.next()) ids << q.value(0).toInt();
    EXPECT_EQ(ids, (QList<int>{2, 7}));
    // An SQL error reaches the caller as an exception, not as a result that could be overlooked.
    EXPECT_THROW(db_.ExecStatement("UPDATE NoSuchTable SET x = 1"), EDatabaseError);
}
