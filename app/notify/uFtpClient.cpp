/*
 * Turns folder listings, uploads, renames and deletions into libcurl transfers on one reused easy
 * handle. Each operation passes run() a function that calls reset() and then sets its own options;
 * run() performs the transfer and repeats it when TLS or active mode turns out not to work. What
 * was learnt that way stays in clearText_, passive_ and mlsdRefused_, which outlive the session,
 * so later operations start with the form that works. The two parsers turn the listing text into
 * entries and need no connection.
 */
#include "uFtpClient.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace {

using TSlist = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

size_t collect(char* data, size_t size, size_t count, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(data, qsizetype(size * count));
    // libcurl takes any count other than the one it passed as a write error and aborts the
    // transfer.
    return size * count;
}

// Failures of an active-mode data connection that passive mode may not have. A time-out counts:
// it is what a server that cannot connect back looks like, and libcurl 7.88 reports its own
// failure to open an active data connection under TLS as one.
bool activeModeFailed(const ENotifyTransfer& e, const QByteArray& refusal) {
    return e.Code == CURLE_FTP_PORT_FAILED || e.Code == CURLE_FTP_ACCEPT_FAILED ||
           e.Code == CURLE_FTP_ACCEPT_TIMEOUT || e.Code == CURLE_OPERATION_TIMEDOUT || refusal.startsWith("425") ||
           refusal.startsWith("426");
}

// Replies for a command the server does not know or implement, or whose parameters it rejects.
// Other refusals, such as a 550 for the folder, would meet LIST as well and are not taken for a
// missing MLSD.
bool commandUnknown(const QByteArray& refusal) {
    return refusal.startsWith("500") || refusal.startsWith("501") || refusal.startsWith("502") ||
           refusal.startsWith("504");
}

}  // namespace

TFtpClient::TFtpClient(const TFtpSettings& settings) : settings_(settings) { openSession(); }

TFtpClient::~TFtpClient() = default;

// Replaces the session, and with it the connection and its login. CURLUSESSL_CONTROL makes a
// transfer fail with CURLE_USE_SSL_FAILED when the server offers no TLS, and run() depends on that
// code to switch to clear text.
void TFtpClient::openSession() {
    session_ = std::make_unique<TCurlSession>();
    // Looks up the member at each call, so a function assigned after the constructor, or changed
    // later, also reaches sessions opened before. While none is set the answer is false.
    session_->cancelled = [this] { return cancelled && cancelled(); };
    session_->setCommon(settings_.User, settings_.Pass, settings_.ConnectTimeoutMs, settings_.ReadTimeoutMs,
                        settings_.Port == 990);
    CURL* curl = session_->handle();
    // TLS on the control connection, which carries the login; the pictures go on clear data
    // connections (libcurl 7.88 opens TLS data connections in a way common servers reset).
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(clearText_ ? CURLUSESSL_NONE : CURLUSESSL_CONTROL));
    // One CWD into the whole folder path, remembered for the life of the connection.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, long(settings_.ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // Must follow setCommon, whose login these two options replace.
    if (settings_.User.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, "anonymous");
        curl_easy_setopt(curl, CURLOPT_PASSWORD, "kavro@");
    }
}

// Path "/pics/" and file "a.jpg" give "%2Fpics%2Fa.jpg", which libcurl decodes to a change into
// "/pics" and the name "a.jpg". An empty file leaves the slash at the end, so the URL names the
// folder itself, as listings and bare commands need.
QByteArray TFtpClient::url(const QString& file) const {
    QString folder = settings_.Path;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // Every character encoded: libcurl decodes the path and changes into everything before the
    // last "/" with one CWD.
    const QByteArray path = QUrl::toPercentEncoding(folder + QLatin1Char('/') + file);
    const char* scheme = settings_.Port == 990 ? "ftps://" : "ftp://";
    QByteArray host = QUrl::toAce(settings_.Host);
    // toAce returns an empty result for a name it cannot convert; the name is then passed on as
    // typed.
    if (host.isEmpty()) host = settings_.Host.toUtf8();
    return scheme + host + ":" + QByteArray::number(settings_.Port) + "/" + path;
}

// Options stay on the handle from one transfer to the next, so each operation starts by undoing
// what the others set; without this a listing after an upload would still be an upload. An option
// newly used by one operation has to be cleared here too.
void TFtpClient::reset(const QString& file) {
    if (settings_.Host.isEmpty()) throw ENotifyTransfer("Nie podano serwera FTP.", CURLE_URL_MALFORMAT);
    CURL* curl = session_->handle();
    curl_easy_setopt(curl, CURLOPT_URL, url(file).constData());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
}

// prepare runs again for each attempt because openSession may have put a new handle in place,
// without the options set before. It stands outside the try block, so an error of its own, such as
// an empty host, goes straight to the caller.
void TFtpClient::run(bool dataConnection, const std::function<void()>& prepare) {
    for (int attempt = 0;; ++attempt) {
        prepare();
        // "-" asks for active mode with the machine's default address; null means passive mode.
        curl_easy_setopt(session_->handle(), CURLOPT_FTPPORT, passive_ ? nullptr : "-");
        try {
            session_->perform();
            return;
        } catch (const ENotifyTransfer& e) {
            if (e.Code == CURLE_USE_SSL_FAILED && !clearText_ && settings_.Port != 990) {
                // The server offers no TLS: the login goes in the clear, as such a server expects.
                clearText_ = true;
                openSession();
                // Cancels the loop's increment, so the change to clear text does not use up the
                // passive retry: attempt goes from 0 to -1 and back to 0, and a 425 in that round
                // can still lead to passive mode in round 1.
                --attempt;
                continue;
            }
            if (!dataConnection || passive_ || attempt > 0 || !activeModeFailed(e, session_->lastRefusal())) throw;
            passive_ = true;
            // After a time-out the replies of the old connection may be out of step: a new one.
            if (e.Code == CURLE_OPERATION_TIMEDOUT) openSession();
        }
    }
}

// Sends raw commands with no data connection. They go as POSTQUOTE because libcurl runs those
// after the change into the folder, so plain file names are found there; QUOTE commands would run
// before it.
void TFtpClient::commands(const QStringList& lines) {
    TSlist list(nullptr, &curl_slist_free_all);
    // curl_slist_append copies the text but returns the head of the list, so ownership is released
    // to it and taken back with the result.
    for (const QString& line : lines) list.reset(curl_slist_append(list.release(), line.toUtf8().constData()));
    run(false, [&] {
        reset({});
        curl_easy_setopt(session_->handle(), CURLOPT_NOBODY, 1L);
        curl_easy_setopt(session_->handle(), CURLOPT_POSTQUOTE, list.get());
    });
    // libcurl keeps only the pointer, and the list is freed on return. When run() throws, the next
    // reset() clears the option before another transfer.
    curl_easy_setopt(session_->handle(), CURLOPT_POSTQUOTE, nullptr);
}

std::vector<TFtpEntry> TFtpClient::List() {
    QByteArray text;
    auto listWith = [&](const char* command) {
        run(true, [&] {
            // A failed active attempt may have left part of a listing, whose entries would
            // otherwise appear twice after the retry.
            text.clear();
            reset({});
            curl_easy_setopt(session_->handle(), CURLOPT_CUSTOMREQUEST, command);
            curl_easy_setopt(session_->handle(), CURLOPT_WRITEFUNCTION, &collect);
            curl_easy_setopt(session_->handle(), CURLOPT_WRITEDATA, &text);
        });
    };
    if (!mlsdRefused_) {
        try {
            listWith("MLSD");
            return parseMlsd(text);
        } catch (const ENotifyTransfer&) {
            // run() throws without opening another session, so the refusal read here is still that
            // of the MLSD just tried.
            if (!commandUnknown(session_->lastRefusal())) throw;
            mlsdRefused_ = true;
        }
    }
    listWith("LIST");
    return parseUnixList(text);
}

void TFtpClient::Store(const QByteArray& data, const QString& name) {
    run(true, [&] {
        reset(name);
        session_->setUpload(data);
    });
}

void TFtpClient::Rename(const QString& from, const QString& to) {
    // RNTO has to follow RNFR directly on the same connection, hence one list for both; libcurl
    // stops at a refused RNFR.
    commands({QStringLiteral("RNFR ") + from, QStringLiteral("RNTO ") + to});
}

void TFtpClient::Delete(const QString& name) { commands({QStringLiteral("DELE ") + name}); }

std::vector<TFtpEntry> parseMlsd(const QByteArray& text) {
    std::vector<TFtpEntry> out;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        const qsizetype space = line.indexOf(' ');
        // Only the first space separates facts from name, so "type=file;size=9; a b.jpg" gives the
        // name "a b.jpg". Lines with no facts, and the empty piece after the last line end, are
        // skipped.
        if (space <= 0) continue;
        TFtpEntry entry;
        entry.Name = QString::fromUtf8(line.mid(space + 1));
        bool isFile = false;
        for (const QByteArray& fact : line.left(space).split(';')) {
            const qsizetype eq = fact.indexOf('=');
            if (eq <= 0) continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            if (key == "type") isFile = value.toLower() == "file";
            if (key == "modify") {
                // The first 14 digits are the time to the second; a fraction after them is cut
                // off. They are read as local time first, then relabelled as UTC without shifting
                // the digits, and only then converted.
                QDateTime t = QDateTime::fromString(QString::fromLatin1(value.left(14)), QStringLiteral("yyyyMMddHHmmss"));
                t.setTimeSpec(Qt::UTC);
                entry.Modified = t.toLocalTime();
            }
        }
        // Folders, including the entries for the folder itself and its parent, have another type
        // and are dropped.
        if (isFile && !entry.Name.isEmpty()) out.push_back(entry);
    }
    return out;
}

// The leading "-" admits regular files only, so folders and links give no entry. A single space is
// taken before the name, which keeps further leading spaces as part of it.
std::vector<TFtpEntry> parseUnixList(const QByteArray& text, const QDateTime& now) {
    // "-rw-r--r--   1 owner group   12345 Mar  7 13:05 name" or "... Mar  7  2023 name"
    static const QRegularExpression form(QStringLiteral(
        R"(^-\S{9}\S?\s+\d+\s+\S+\s+\S+\s+\d+\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}:\d{2}|\d{4})\s(.+)$)"));
    std::vector<TFtpEntry> out;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine);
        const QRegularExpressionMatch m = form.match(line);
        if (!m.hasMatch()) continue;
        static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // An unknown month name gives index -1 and so 0, and its line is skipped.
        const int month = int(months.indexOf(m.captured(1))) + 1;
        if (month <= 0) continue;
        const int day = m.captured(2).toInt();
        QDateTime t;
        if (m.captured(3).contains(QLatin1Char(':'))) {
            const QTime time = QTime::fromString(m.captured(3), QStringLiteral("H:mm"));
            // The current year is assumed first: "Dec 31 23:50" read on January 1 lands almost a
            // year ahead and is moved back one year. The day of tolerance below covers a server
            // whose clock or zone is ahead.
            t = QDateTime(QDate(now.date().year(), month, day), time);
            // Without a year the date is within the last twelve months.
            if (t > now.addDays(1)) t = t.addYears(-1);
        } else {
            t = QDateTime(QDate(m.captured(3).toInt(), month, day), QTime(0, 0));
        }
        out.push_back({m.captured(4), t});
    }
    return out;
}
