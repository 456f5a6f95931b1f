/*
 * Runs a fixed list of command-line tools on a worker thread and saves their output as text files
 * in a given folder. The owner starts the job, polls finished, then joins it and asks for the
 * files. The worker handles the journal first, falls back to a system log if that yields nothing,
 * and then builds one system text from /etc, /proc and the tools. A cancel flag and a deadline,
 * both checked by timeLeft, end the work early. The file list passes between the threads under the
 * protection of the atomic finished_ flag.
 */
#include "uSystemInfoJob.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <QSaveFile>

namespace {

// Used both for the journalctl "-n" limit and for the fallback log tail.
constexpr int kSystemLogLines = 3000;

QString fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(nie można odczytać pliku)\n");
    return QString::fromUtf8(f.readAll());
}

// The last `lines` lines of a readable file; empty when it cannot be read.
QByteArray tailOf(const QString& path, int lines) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 window = 4 * 1024 * 1024;  // enough for the lines wanted, bounded for huge logs
    // With 4 MiB and 3000 lines, lines may average about 1398 bytes before the window becomes the
    // limit; the first line returned may then be cut.
    if (f.size() > window) f.seek(f.size() - window);
    const QByteArray data = f.readAll();
    int count = 0;
    // The final newline counts too, hence the "greater than" test. For "a\nb\nc\n" and 2 lines,
    // the third newline from the end is the one after "a", and "b\nc\n" is returned.
    for (qsizetype i = data.size() - 1; i >= 0; --i)
        if (data[i] == '\n' && ++count > lines) return data.mid(i + 1);
    return data;
}

// Writes data under name in folder through a temporary file, so the name appears only complete.
bool writeComplete(const QString& folder, const QString& name, const QByteArray& data) {
    QSaveFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(data);
    // QSaveFile remembers a failed write and then refuses to commit, so this one result covers the
    // write above as well.
    return f.commit();
}

}  // namespace

TSystemInfoJob::TSystemInfoJob(const QString& folder, const QString& programName, std::chrono::milliseconds bound,
                               std::chrono::milliseconds perCommand)
    : folder_(folder), bound_(bound), perCommand_(perCommand) {
    auto tool = [](const char* title, const char* program, QStringList args) {
        return Command{QString::fromUtf8(title), QString::fromUtf8(program), std::move(args)};
    };
    // The order here is the order of the sections in the system text.
    commands = {
        tool("System", "uname", {QStringLiteral("-a")}),
        tool("Procesor", "lscpu", {}),
        tool("Pamięć", "free", {QStringLiteral("-m")}),
        tool("Dyski", "lsblk", {QStringLiteral("-o"), QStringLiteral("NAME,SIZE,TYPE,FSTYPE,MOUNTPOINT,RM")}),
        tool("Systemy plików", "df", {QStringLiteral("-h")}),
        tool("Urządzenia PCI", "lspci", {}),
        tool("Urządzenia USB", "lsusb", {}),
        tool("Urządzenia wideo", "v4l2-ctl", {QStringLiteral("--list-devices")}),
        tool("Urządzenia dźwiękowe", "arecord", {QStringLiteral("-l")}),
        tool("Sieć", "ip", {QStringLiteral("-brief"), QStringLiteral("address")}),
    };
    // The kernel keeps at most 15 bytes of a process name in _COMM, so a longer name would match
    // nothing: "kavro-support-tool" is looked up as "kavro-support-t".
    journal = tool("Dziennik", "journalctl",
                   {QStringLiteral("--no-pager"), QStringLiteral("-q"), QStringLiteral("-o"),
                    QStringLiteral("short-iso"), QStringLiteral("-n"), QString::number(kSystemLogLines),
                    QStringLiteral("_COMM=") + programName.left(15)});
}

// Destroying a std::thread that is still joinable terminates the program. Cancelling first keeps
// the wait short.
TSystemInfoJob::~TSystemInfoJob() {
    cancel();
    join();
}

// Call this once per object: finished_ is not reset, and assigning to a thread that is still
// joinable terminates the program. The deadline is set before the thread exists, so the worker can
// read it without a lock.
void TSystemInfoJob::start() {
    deadline_ = std::chrono::steady_clock::now() + bound_;
    thread_ = std::thread([this] { run(); });
}

void TSystemInfoJob::cancel() { cancel_.store(true, std::memory_order_release); }

void TSystemInfoJob::join() {
    if (thread_.joinable()) thread_.join();
}

// The acquire load in finished pairs with the release store at the end of run, which makes files_
// readable here without a lock.
QStringList TSystemInfoJob::files() const { return finished() ? files_ : QStringList(); }

bool TSystemInfoJob::timeLeft() const {
    return !cancel_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline_;
}

QString TSystemInfoJob::runTool(const Command& c, bool* ok) {
    *ok = false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that tries to read input gets end-of-file at once instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(c.program, c.arguments);
    if (!p.waitForStarted(5000)) return QStringLiteral("(nie można uruchomić programu %1)\n").arg(c.program);
    QByteArray out;
    // The nearer limit wins: with 4 seconds of the job left, a tool gets 4 seconds, not its own
    // 15.
    const auto stop = std::min(deadline_, std::chrono::steady_clock::now() + perCommand_);
    // Short waits, so that a cancel or the bound is seen quickly.
    while (!p.waitForFinished(100)) {
        out += p.readAll();
        if (!timeLeft() || std::chrono::steady_clock::now() >= stop) {
            // The output collected so far is kept and marked as interrupted; ok stays false.
            p.kill();
            p.waitForFinished(2000);
            return QString::fromUtf8(out) + QStringLiteral("\n(przerwano po przekroczeniu czasu)\n");
        }
    }
    out += p.readAll();
    *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(out);
}

void TSystemInfoJob::run() {
    QStringList written;
    // The journal first: it is small and the most useful.
    bool ok = false;
    const QString journalText = runTool(journal, &ok);
    if (!timeLeft()) {
        // Every way out of run has to set this flag, or an owner polling finished would wait
        // forever.
        finished_.store(true, std::memory_order_release);
        return;
    }
    if (ok && !journalText.trimmed().isEmpty()) {
        if (writeComplete(folder_, QStringLiteral("journal.txt"), journalText.toUtf8()))
            written << QDir(folder_).filePath(QStringLiteral("journal.txt"));
    } else {
        for (const QString& log : systemLogs) {
            const QByteArray tail = tailOf(log, kSystemLogLines);
            if (tail.isEmpty()) continue;
            if (writeComplete(folder_, QStringLiteral("syslog.txt"), tail))
                written << QDir(folder_).filePath(QStringLiteral("syslog.txt"));
            // One log is enough, and a second would replace the same "syslog.txt".
            break;
        }
    }

    QString info;
    for (const QString& path : {QStringLiteral("/etc/os-release"), QStringLiteral("/proc/cpuinfo"),
                                QStringLiteral("/proc/meminfo")})
        info += QStringLiteral("==== %1 ====\n").arg(path) + fileText(path) + QLatin1Char('\n');
    for (const Command& c : commands) {
        if (!timeLeft()) break;
        bool toolOk = false;
        info += QStringLiteral("==== %1 (%2 %3) ====\n").arg(c.title, c.program, c.arguments.join(QLatin1Char(' ')));
        // The tool's success is not consulted: a missing or failing tool leaves its note or error
        // output in the section, and the next one still runs.
        info += runTool(c, &toolOk) + QLatin1Char('\n');
    }
    // Complete only when every tool had its turn; a cancelled or overrun job leaves no file.
    if (timeLeft() && writeComplete(folder_, sysInfoFileName(), info.toUtf8()))
        written << QDir(folder_).filePath(sysInfoFileName());
    // Must come before the flag below, which publishes the list to the owner's thread.
    files_ = written;
    finished_.store(true, std::memory_order_release);
}
