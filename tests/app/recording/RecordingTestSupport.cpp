/*
 * Builds an installed station with an open settings database, a main journal and camera channels
 * for each test, and reads back what was logged or recorded. SetUp opens the database before the
 * journal is attached to it, and TearDown takes things apart starting with the channels. The
 * camera's database row and its capture object are filled separately, so a test that needs both
 * passes the same folder to each helper. The log readers let queued events run before they query,
 * and return rows in insertion order.
 */
#include "RecordingTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QThread>

#include "platform/com/ComRuntime.h"
#include "tools/kavro-setup/RecordingProfiles.h"


void RecordingControlTest::SetUp() {
    ASSERT_TRUE(root_.isValid());
    station_ = std::make_unique<apptest::InstalledStation>();
    ASSERT_NO_FATAL_FAILURE(apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH}));
    db_.OpenSettingsDatabase(station_->databasePath());
    journal_ = std::make_unique<TEventJournal>();
    journal_->setDatabase(&db_);
    setMainJournal(journal_.get());
}

void RecordingControlTest::TearDown() {
    // The channels go first and the event loop is then run, so whatever they queued arrives while
    // the journal and the database still exist.
    channels_.FreeAll();
    QCoreApplication::processEvents();
    setMainJournal(nullptr);
    journal_.reset();
    db_.Close();
    station_.reset();
}

void RecordingControlTest::setCamera(int id, bool enabled, const QString& folder, bool storing) {
    // Values bind by position, with the id last for the WHERE clause. An id without a row changes
    // nothing.
    db_.ExecStatement(QStringLiteral("UPDATE CamProps SET Enabled = ?, VideoEnabled = ?, AudioEnabled = ?, "
                                     "Storing = ?, RecordingOutput = ? WHERE Id = ?"),
                      {enabled, true, false, storing, folder, id});
}

void RecordingControlTest::setAppProp(const QString& field, const QVariant& value) {
    db_.SetFieldValue(db_.AppProps(), field, value);
}

TCameraChannel* RecordingControlTest::addCapture(int id, const QString& folder) {
    TCameraChannel* channel = channels_.channel(id);
    channel->Create(true, false);
    const std::string profile = installedRecordingProfiles().at(0).xml.toStdString();
    // The lambda borrows folder and profile by reference, so it relies on call() having run it
    // before returning.
    channel->call([&](TKvAsfCap& cap) {
        cap.SetVideoDevice("Kavro Test Pattern");
        cap.SetOutputFolder(folder.toStdString());
        cap.SetProfileText(profile);
    });
    return channel;
}

QString RecordingControlTest::makeRecording(const QString& folder, int cam, const QString& dateTime) {
    const QDateTime t = QDateTime::fromString(dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // For camera 3 and "2013-05-22 14:00:00" the name is 2013-05-22-[Kamera_3]-14-00-00.wmv.
    const QString path =
        QDir(folder).filePath(t.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-[Kamera_%1]-").arg(cam) +
                              t.toString(QStringLiteral("HH-mm-ss")) + QStringLiteral(".wmv"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
    return path;
}

QString RecordingControlTest::newFolder(const QString& name) {
    const QString path = QDir(root_.path()).filePath(name);
    QDir().mkpath(path);
    return path + QLatin1Char('/');
}

std::vector<LoggedEvent> RecordingControlTest::events() {
    QCoreApplication::processEvents();
    std::vector<LoggedEvent> out;
    QSqlQuery q(db_.connection());
    q.exec(QStringLiteral("SELECT CamID, TypeE, Text, FilePath FROM EvtLog ORDER BY rowid"));
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString()});
    return out;
}

int RecordingControlTest::countEvents(const QString& text) {
    int n = 0;
    // The comparison adds 1 or 0, and the whole text must match, not a part of it.
    for (const auto& e : events()) n += e.text == text;
    return n;
}

QStringList RecordingControlTest::traces() {
    QCoreApplication::processEvents();
    QStringList out;
    QSqlQuery q(db_.connection());
    q.exec(QStringLiteral("SELECT Caption FROM DbgLog ORDER BY rowid"));
    while (q.next()) out << q.value(0).toString();
    return out;
}

QStringList RecordingControlTest::wmvFiles(const QString& folder) const {
    // Name order is also time order for files of one camera, because the names begin with the
    // date.
    return QDir(folder).entryList({QStringLiteral("*.wmv")}, QDir::Files, QDir::Name);
}
