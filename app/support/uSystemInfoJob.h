// Gathers the package's slow attachments off the GUI thread: the system-information text (the
// output of a few system tools and /proc files) and the program's lines of the system journal (or
// the tail of the system log). Each tool runs with its own time limit and the whole job with a
// bound, so the wait of the support window is bounded; a file appears under its final name only
// when it is complete.
//
// Thread: start, cancel, finished and the destructor on the owner's thread; the work runs on a
// private std::thread.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <thread>

class TSystemInfoJob {
public:
    struct Command {
        QString title;
        QString program;
        QStringList arguments;
    };

    // folder: where "SysInfo.txt" and "journal.txt" are written. programName: the process name
    // whose journal lines are taken (_COMM of journalctl).
    TSystemInfoJob(const QString& folder, const QString& programName,
                   std::chrono::milliseconds bound = std::chrono::seconds(90),
                   std::chrono::milliseconds perCommand = std::chrono::seconds(15));
    ~TSystemInfoJob();  // cancels and joins
    TSystemInfoJob(const TSystemInfoJob&) = delete;
    TSystemInfoJob& operator=(const TSystemInfoJob&) = delete;

    void start();
    // Asks the job to stop: the running tool is killed, nothing more is written.
    void cancel();
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Waits for the job's thread (after finished() or cancel()).
    void join();

    // The complete files written (absolute paths); valid after finished().
    QStringList files() const;

    // The tools run for the system-information text (tests replace them).
    QList<Command> commands;
    // The journal command; its output is "journal.txt". When it fails or prints nothing, the last
    // lines of the first readable system log file are taken instead ("syslog.txt").
    Command journal;
    QStringList systemLogs{QStringLiteral("/var/log/syslog"), QStringLiteral("/var/log/messages")};

    static QString sysInfoFileName() { return QStringLiteral("SysInfo.txt"); }

private:
    void run();
    // Runs one command; its standard output and error, or a Polish note when it could not run.
    QString runTool(const Command& c, bool* ok);
    bool timeLeft() const;

    const QString folder_;
    const std::chrono::milliseconds bound_, perCommand_;
    std::chrono::steady_clock::time_point deadline_{};
    std::atomic<bool> cancel_{false}, finished_{false};
    QStringList files_;  // written by the job before finished_ is set
    std::thread thread_;
};
