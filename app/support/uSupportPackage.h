// The support package "KavroReport.zip": the report, a copy of the settings database with every
// secret blanked, the program's system-journal lines and the system-information text. Everything
// is built in a private folder of the program (owner-only access) that is removed with the
// object; the live database is only read.
//
// Thread: GUI thread (the database copy is opened through Qt SQL on the calling thread); the slow
// gathering runs on TSystemInfoJob's thread while Build keeps the caller's events flowing.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class TSystemInfoJob;

// Thrown by Build when the user cancelled ("Raport anulowany").
class EReportCancelled : public std::runtime_error {
public:
    EReportCancelled() : std::runtime_error("Raport anulowany") {}
};

// <user config folder>/support: the parent of every package's private folder.
QString supportPrivateRoot();

// The columns the package copy blanks: table and column.
struct TSecretColumn {
    const char* table;
    const char* column;
};
extern const TSecretColumn kSecretColumns[4];

// Copies the database at source to target and blanks every secret column in the copy (securely:
// freed pages are overwritten and the file is vacuumed). Throws std::runtime_error with a Polish
// message.
void CopyDatabaseWithoutSecrets(const QString& source, const QString& target);

// Writes the files into a ZIP archive at archive (maximum compression), each under its bare file
// name with ".bak" replaced by ".db". Files that do not exist are skipped. Throws
// std::runtime_error with the library's message; no archive is left then.
void PackFiles(const QStringList& files, const QString& archive);

// The name a file has inside the archive.
QString archiveEntryName(const QString& path);

class TSupportPackage {
public:
    // root: the private folder's parent (created owner-only when missing).
    explicit TSupportPackage(const QString& root = supportPrivateRoot());
    ~TSupportPackage();

    bool isValid() const { return dir_.isValid(); }
    QString folder() const { return dir_.path(); }

    // Saves the report text as "KavroReport.txt" (lines ending in "\r\n"); returns its path.
    QString WriteReportFile(const QString& text);

    // Progress 0..100 and the cancel question, both called on the caller's thread while Build
    // runs; processEvents lets the caller's window repaint and read keys.
    std::function<void(double)> progress;
    std::function<bool()> cancelled;
    std::function<void()> processEvents;
    // The system-information job's limits and, for tests, a hook to adjust its tools.
    std::chrono::milliseconds infoBound{std::chrono::seconds(90)};
    std::function<void(TSystemInfoJob&)> configureJob;

    // Builds "KavroReport.zip" in the private folder from the report file, the database backup
    // (copied without secrets) and what the system-information job gathered. Returns the
    // archive's path. Throws EReportCancelled or std::runtime_error.
    QString Build(const QString& reportFile, const QString& databaseBackup, const QString& programName);

    // The files the last Build packed (their paths in the private folder).
    const QStringList& packedFiles() const { return packed_; }

private:
    void step(double value);
    QTemporaryDir dir_;
    QStringList packed_;
};
