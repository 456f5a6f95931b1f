// TThreadDB: private connections of worker threads, used at the same time.
#include <QFile>
#include <QSqlRecord>
#include <atomic>
#include <barrier>
#include <thread>

#include "SettingsTestSupport.h"
#include "app/settings/TThreadDB.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"

using namespace settingstest;

using ThreadDB = InstalledDb;

TEST_F(ThreadDB, TwoWorkersReadAndWriteAtOnce) {
    TSettingsDatabase mainDb;  // the main connection stays open meanwhile, as in the program
    mainDb.OpenSettingsDatabase(path_);

    constexpr int kRounds = 30;
    // Holds both threads until each has arrived, so that their loops overlap instead of one
    // finishing before the other has started.
    std::barrier start(2);
    std::atomic<int> failures{0};
    // Each worker writes only the slot of its own number, so the vectors need no lock; the joins
    // make the results visible to the test thread.
    std::vector<QString> errors(2), sessions(2);
    auto worker = [&](int n) {
        // An exception that leaves a thread function terminates the process, so database errors
        // are carried out through errors and failures instead.
        try {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                // A new session every round makes opening and closing overlap as well, 60 sessions
                // in all over both threads.
                TThreadDB tdb(path_);
                sessions[n] = tdb.databaseName();
                // Worker 0 uses camera 1 and worker 1 camera 2, so each must read back exactly its
                // own text although both write to the same file.
                const int camera = 1 + n;
                tdb.Query("UPDATE CamProps SET Description = ? WHERE Id = ?",
                          {QStringLiteral("wątek %1, runda %2").arg(n).arg(round), camera});
                QSqlQuery& q =
                    tdb.Query("SELECT Description, MotionDetectionLevel FROM CamProps WHERE Id = ?", {camera});
                if (!q.next() || q.value(0).toString() != QStringLiteral("wątek %1, runda %2").arg(n).arg(round))
                    ++failures;
            }
        } catch (const EDatabaseError& e) {
            errors[n] = e.message();
            ++failures;
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << errors[0].toStdString() << " / " << errors[1].toStdString();
    EXPECT_NE(sessions[0], sessions[1]);
    EXPECT_TRUE(sessions[0].startsWith("DB_Session"));

    // The main connection was opened before the workers wrote, so its data set is read again
    // before looking for their result.
    mainDb.CamProps().refresh();
    // Camera 2 belongs to worker 1, whose last round is number 29, because rounds count from 0.
    ASSERT_TRUE(mainDb.CamProps().locate("Id", 2));
    EXPECT_EQ(mainDb.CamProps().fieldValue("Description").toString(),
              QStringLiteral("wątek 1, runda %1").arg(kRounds - 1));
}

TEST_F(ThreadDB, ConnectionIsRemovedWhenFreed) {
    QString name;
    {
        TThreadDB tdb(path_);
        // The name is copied out so that the registry of connections can still be asked after the
        // session has gone.
        name = tdb.databaseName();
        EXPECT_TRUE(QSqlDatabase::contains(name));
        QSqlQuery& q = tdb.Query("SELECT count(*) FROM CamProps");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 9);
    }
    EXPECT_FALSE(QSqlDatabase::contains(name));
}

TEST_F(ThreadDB, BadStatementAndMissingFileRaise) {
    TThreadDB tdb(path_);
    EXPECT_THROW(tdb.Query("SELECT * FROM NoSuchTable"), EDatabaseError);
    EXPECT_THROW(TThreadDB(path_ + ".missing"), EDatabaseError);
    // SQLite by default creates a database that does not exist, so raising is not enough: the
    // failed open must leave no file behind.
    EXPECT_FALSE(QFile::exists(path_ + ".missing"));
}
