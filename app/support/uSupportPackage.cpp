/*
 * Assembles the support archive in a private temporary folder while the caller's window stays
 * responsive. Build takes a report file that is already written, adds a blanked copy of the
 * database backup, polls a worker-thread job for the system texts and then zips everything.
 * Between the stages it calls step, which shows progress, pumps events and turns a cancel into an
 * exception. The archive lies in the temporary folder too, so it must be copied elsewhere before
 * the package object is destroyed.
 */
#include "uSupportPackage.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>

#include "platform/sys/Folders.h"
#include "uSystemInfoJob.h"

// The header repeats the size 4, so a new row means changing both. The names go straight into
// quoted SQL identifiers and must not contain a double quote.
const TSecretColumn kSecretColumns[4] = {
    {"CamProps", "IPCamPass"},
    {"CamProps", "FTPUploadPass"},
    {"CamProps", "EMailSendPass"},
    {"AppProps", "PwdProtection"},
};

QString supportPrivateRoot() {
    return QDir(QString::fromStdString(folders::userConfigFolder())).filePath(QStringLiteral("support"));
}

QString archiveEntryName(const QString& path) {
    // The suffix test ignores case: "Kamera.BAK" loses 4 characters and becomes "Kamera.db", while
    // "journal.txt" stays as it is.
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive)) name = name.left(name.size() - 4) + ".db";
    return name;
}

void CopyDatabaseWithoutSecrets(const QString& source, const QString& target) {
    // QFile::copy refuses to overwrite, so a leftover target has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        throw std::runtime_error(
            QStringLiteral("Nie można skopiować bazy danych \"%1\".").arg(source).toStdString());
    // The copy inherits the source's permissions. Setting them here keeps other users out and lets
    // the UPDATE statements write even if the source was read-only.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    const QString name = QStringLiteral("support-copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        // The handle and the query live in this inner block because Qt wants them destroyed before
        // removeDatabase is called for their connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(target);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // Freed pages are zeroed and the file rebuilt, so no old value survives in the copy.
            auto exec = [&](const QString& sql) {
                // The first error sticks: later statements are skipped, and the error is thrown
                // only after the connection has been removed.
                if (error.isEmpty() && !q.exec(sql)) error = q.lastError().text();
            };
            exec(QStringLiteral("PRAGMA secure_delete = ON"));
            for (const TSecretColumn& c : kSecretColumns) {
                const QString table = QString::fromLatin1(c.table), column = QString::fromLatin1(c.column);
                if (!db.record(table).contains(column)) continue;  // an older schema without it
                exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = %3")
                         .arg(table, column,
                              column == QLatin1String("PwdProtection") ? QStringLiteral("X''") : QStringLiteral("''")));
            }
            exec(QStringLiteral("VACUUM"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        QFile::remove(target);
        throw std::runtime_error(
            QStringLiteral("Nie można przygotować kopii bazy danych: %1").arg(error).toStdString());
    }
}

void PackFiles(const QStringList& files, const QString& archive) {
    QFile::remove(archive);
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw std::runtime_error(text);
    }
    // Always throws. The message is copied first because the text from zip_strerror belongs to the
    // archive that zip_discard frees.
    auto fail = [&](const char* message) {
        const std::string text = message ? message : zip_strerror(za);
        zip_discard(za);
        QFile::remove(archive);
        throw std::runtime_error(text);
    };
    for (const QString& path : files) {
        if (!QFileInfo(path).isFile()) continue;
        // This only names the file; libzip reads its contents in zip_close, so the files must stay
        // in place until then.
        zip_source_t* src = zip_source_file(za, QFile::encodeName(path).constData(), 0, 0);
        if (!src) fail(nullptr);
        // Two paths with the same entry name give one entry, the later file. On success the
        // archive owns src, so only the failure branch frees it.
        const zip_int64_t index =
            zip_file_add(za, archiveEntryName(path).toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            fail(nullptr);
        }
        if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0) fail(nullptr);
    }
    // A failed zip_close leaves the archive handle open, which is why fail can still discard it.
    if (zip_close(za) != 0) fail(nullptr);
}

// The parent folder must exist before QTemporaryDir is constructed, so the initializer creates it
// first. A failure does not throw here; isValid reports it and Build checks that.
TSupportPackage::TSupportPackage(const QString& root)
    : dir_([&] {
          QDir().mkpath(root);
          QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
          return QDir(root).filePath(QStringLiteral("pakiet-XXXXXX"));
      }()) {}

TSupportPackage::~TSupportPackage() = default;  // QTemporaryDir removes the folder and its files

QString TSupportPackage::WriteReportFile(const QString& text) {
    const QString path = QDir(folder()).filePath(QStringLiteral("KavroReport.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(
            QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(path, f.errorString()).toStdString());
    QString crlf = text;
    // Endings are first reduced to "\n"; otherwise an existing "\r\n" would become "\r\r\n".
    crlf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    f.write(crlf.toUtf8());
    return path;
}

void TSupportPackage::step(double value) {
    if (progress) progress(value);
    // Events are pumped before the cancel question, so a key press handled here already counts in
    // this same step.
    if (processEvents) processEvents();
    if (cancelled && cancelled()) throw EReportCancelled();
}

QString TSupportPackage::Build(const QString& reportFile, const QString& databaseBackup, const QString& programName) {
    if (!isValid()) throw std::runtime_error("Nie można utworzyć folderu roboczego raportu.");
    packed_.clear();
    step(0);
    QStringList files{reportFile};
    step(8);
    if (!databaseBackup.isEmpty()) {
        const QString copy = QDir(folder()).filePath(archiveEntryName(databaseBackup));
        CopyDatabaseWithoutSecrets(databaseBackup, copy);
        files << copy;
    }
    step(12);

    TSystemInfoJob job(folder(), programName, infoBound);
    // The hook must run before start, because the job's thread then reads the command lists
    // without a lock.
    if (configureJob) configureJob(job);
    job.start();
    // The job has its own bound; the progress creeps towards 95 while it works.
    double position = 12;
    while (!job.finished()) {
        // At 0.084 per 20 ms pass, the way from 12 to 95 takes about 988 passes, some 20 seconds;
        // after that the value rests at 95.
        position = std::min(95.0, position + 0.084);
        try {
            step(position);
        } catch (...) {
            // The job is stopped and joined before the exception leaves, so its thread no longer
            // writes into the folder.
            job.cancel();
            job.join();
            throw;
        }
        QThread::msleep(20);
    }
    job.join();
    files << job.files();
    step(96);

    const QString archive = QDir(folder()).filePath(QStringLiteral("KavroReport.zip"));
    try {
        PackFiles(files, archive);
    } catch (const std::exception& e) {
        throw std::runtime_error(QStringLiteral("Nie można zapisać pliku z powodu: %1")
                                     .arg(QString::fromLocal8Bit(e.what()))
                                     .toStdString());
    }
    // Set only after the archive is written; a build that fails earlier leaves the list empty.
    packed_ = files;
    step(100);
    return archive;
}
