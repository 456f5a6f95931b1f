/*
 * Composes the plain-text system report, with fixed-width headings and indented items. BuildReport
 * appends to the caller's string: the application part comes first, then the system, graphics and
 * device sections that the flags select. Facts come from /proc, /etc/os-release, uname, statvfs,
 * sysfs and Qt, and a value that cannot be read mostly turns into a placeholder, so that one gap
 * does not end the report. Sections and items each begin with a line break, so the text ends
 * without one.
 */
#include "uSystemReport.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QStorageInfo>
#include <QTextStream>
#include <memory>
#include <sstream>

#include "platform/com/ComRuntime.h"
#include "platform/media/inspect/Inspect.h"
#include "platform/sys/Folders.h"

namespace {

const QString kIndent = QStringLiteral("   ");

// A word already as long as the length or longer comes back unchanged.
QString padHeading(const QString& word, int length) {
    QString h = word;
    while (h.size() < length) h += QLatin1Char('_');
    return h;
}

// "key : value" of /proc/cpuinfo, first occurrence; empty when absent.
QString cpuInfoValue(const QString& cpuinfo, const QString& key) {
    for (const QString& line : cpuinfo.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // Keys are padded with tabs before the colon, hence the trim. Only the first colon splits
        // the line, so a value may contain more of them. With several processors the first one's
        // value is returned.
        if (colon > 0 && line.left(colon).trimmed() == key) return line.mid(colon + 1).trimmed();
    }
    return {};
}

// "<key>: <n> kB" of /proc/meminfo in megabytes; -1 when absent.
qint64 memInfoMegabytes(const QString& meminfo, const QString& key) {
    for (const QString& line : meminfo.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key + QLatin1Char(':'))) continue;
        // For "MemTotal:       16303428 kB" the part after the colon becomes "16303428 kB"; its
        // first word divided by 1024 gives 15921. A line without a number gives -1, like a missing
        // key.
        const QStringList parts = line.mid(key.size() + 1).simplified().split(QLatin1Char(' '));
        bool ok = false;
        const qint64 kb = parts.value(0).toLongLong(&ok);
        return ok ? kb / 1024 : -1;
    }
    return -1;
}

// A file that cannot be opened and an empty one look the same to callers: both give an empty
// string.
QString readTextFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Files under /proc report a size of 0, so the text is read to its end instead of by size.
    return QString::fromUtf8(f.readAll());
}

QString osReleaseName() {
    const QString text = readTextFile(QStringLiteral("/etc/os-release"));
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("PRETTY_NAME=")))
            return line.mid(12).remove(QLatin1Char('"')).trimmed();
    return {};
}

// Decides by file system type first, then by the device's removable flag. The returned words are
// also compared in driveReportLine, which gives sizes only for "STAŁY", so both places must change
// together.
QString driveKind(const QStorageInfo& info) {
    const QString fs = QString::fromLatin1(info.fileSystemType());
    static const QStringList network = {QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                        QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("sshfs"),
                                        QStringLiteral("fuse.sshfs"), QStringLiteral("9p")};
    if (network.contains(fs)) return QStringLiteral("SIECIOWY");
    if (fs == QLatin1String("tmpfs") || fs == QLatin1String("ramfs")) return QStringLiteral("RAMDYSK");
    if (fs == QLatin1String("iso9660") || fs == QLatin1String("udf")) return QStringLiteral("CD/DVD");
    // /dev/sdb1 -> /sys/class/block/sdb1/../removable (the whole disk's flag)
    const QString device = QString::fromLocal8Bit(info.device());
    if (device.startsWith(QLatin1String("/dev/"))) {
        const QString name = device.mid(5);
        QString flag = readTextFile(QStringLiteral("/sys/class/block/%1/removable").arg(name)).trimmed();
        // A partition has no flag of its own. The entry for sdb1 is a link into the folder of sdb,
        // so ".." leads to the whole disk, whose flag is then read.
        if (flag.isEmpty()) flag = readTextFile(QStringLiteral("/sys/class/block/%1/../removable").arg(name)).trimmed();
        if (flag == QLatin1String("1")) return QStringLiteral("WYMIENNY");
        // This also covers devices whose flag cannot be found, such as names under /dev/mapper.
        return QStringLiteral("STAŁY");
    }
    // Reached only when the device is not a /dev/ path, as with an overlay mount.
    if (fs == QLatin1String("overlay") || fs == QLatin1String("btrfs") || fs == QLatin1String("zfs"))
        return QStringLiteral("STAŁY");
    return QStringLiteral("Unknown");
}

QString modeText(const QScreen* screen) {
    return QStringLiteral("Rozdzielczość: %1x%2 [px], Częstotliwość odświeżania: %3 [Hz], Paleta kolorów: %4 [b]")
        .arg(screen->size().width())
        .arg(screen->size().height())
        .arg(qRound(screen->refreshRate()))
        .arg(screen->depth());
}

void appendGraphics(QString& text) {
    text += QLatin1Char('\n') + reportHeading(QStringLiteral("GRAFIKA"));
    // Screens and OpenGL contexts need a QGuiApplication. Without one, or with no application
    // object at all, the cast gives null and the section ends with a single error line.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        appendReportItem(text, QStringLiteral("Inicjalizacja grafiki:    Błąd!"));
        return;
    }
    appendReportItem(text, QStringLiteral("Inicjalizacja grafiki:    OK (%1)").arg(QGuiApplication::platformName()));
    QOpenGLContext context;
    QOffscreenSurface surface;
    // The surface takes the context's requested format so that the two are compatible when the
    // context is made current.
    surface.setFormat(context.format());
    surface.create();
    // The order matters: the context must exist and the surface be valid before makeCurrent, and
    // glGetString works only with a current context.
    if (context.create() && surface.isValid() && context.makeCurrent(&surface)) {
        QOpenGLFunctions* gl = context.functions();
        auto str = [gl](GLenum name) {
            const GLubyte* s = gl->glGetString(name);
            // glGetString may return null, which must not reach fromLatin1 as a driver text; "?"
            // stands in its place.
            return s ? QString::fromLatin1(reinterpret_cast<const char*>(s)) : QStringLiteral("?");
        };
        appendReportItem(text, QStringLiteral("Typ karty:                ") + str(GL_RENDERER));
        appendReportItem(text, QStringLiteral("Producent:                ") + str(GL_VENDOR));
        appendReportItem(text, QStringLiteral("Wersja sterownika:        ") + str(GL_VERSION));
        // Released here because the surface, declared last, is destroyed before the context.
        context.doneCurrent();
    } else {
        appendReportItem(text, QStringLiteral("Sterownik:                 Nie można pobrać danych"));
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        appendReportItem(text, QStringLiteral("Aktualny tryb graficzny:  ") + modeText(primary));
    else
        appendReportItem(text, QStringLiteral("Tryb graficzny:           Nie można pobrać danych"));
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) appendReportItem(text, QStringLiteral("Ekrany:                   Nie można pobrać danych"));
    // Numbers start at 1 and are padded to three digits, so the first screen is "001".
    for (int i = 0; i < screens.size(); ++i)
        appendReportItem(text, QStringLiteral("Ekran nr %1 (%2):    ")
                                   .arg(i + 1, 3, 10, QLatin1Char('0'))
                                   .arg(screens[i]->name()) +
                                   modeText(screens[i]));
}

void appendDevices(QString& text) {
    text += QLatin1Char('\n') + reportHeading(QStringLiteral("DIRECT SHOW"));
    // The print functions write to a stream, so their output is collected here, then split into
    // lines and indented like other items; blank lines are dropped.
    std::ostringstream out;
    printCategories(out);
    printFilters(out);
    printDevices(out);
    for (const QString& line : QString::fromStdString(out.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        appendReportItem(text, line);
}

}  // namespace

QString reportHeading(const QString& word) {
    // The length covers word and underscores together: "SYSTEM" gets 116 underscores, and
    // "GRAFIKA", with its length of 121, gets 114.
    int length = 122;
    if (word == QLatin1String("GRAFIKA")) length = 121;
    if (word == QStringLiteral("ZAŁĄCZNIKI")) length = 123;
    return padHeading(word, length);
}

// The line break goes before the item, so the caller's text needs no trailing one.
void appendReportItem(QString& text, const QString& item) { text += QLatin1Char('\n') + kIndent + item; }

QString gigabytesText(quint64 bytes) {
    // The Polish locale is fixed, whatever the user's settings: 1610612736 bytes always read "1,50
    // GB".
    QLocale pl(QLocale::Polish, QLocale::Poland);
    return pl.toString(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2) + QStringLiteral(" GB");
}

QString driveReportLine(const QString& folder) {
    const QStorageInfo info(folder);
    // For a folder that Qt cannot match to a mounted volume, the line shows the folder itself,
    // kind "Unknown" and " nd " in the other fields.
    const QString mount = info.isValid() ? info.rootPath() : folder;
    QString kind = QStringLiteral("Unknown"), fs = QStringLiteral(" nd "), size = QStringLiteral(" nd "),
            freeText = QStringLiteral(" nd ");
    if (info.isValid()) {
        kind = driveKind(info);
        struct statvfs vfs {};
        // Only fixed disks are queried for type and size; network, removable and memory drives
        // keep " nd ". If statvfs fails, the type is still shown.
        if (kind == QStringLiteral("STAŁY")) {
            fs = info.fileSystemType().isEmpty() ? QStringLiteral("Unknown FS") : QString::fromLatin1(info.fileSystemType());
            if (::statvfs(QFile::encodeName(mount).constData(), &vfs) == 0) {
                // Block counts are in units of f_frsize, not f_bsize. The cast comes before the
                // multiplication so that it runs in 64 bits even where the system types are
                // narrower.
                size = gigabytesText(quint64(vfs.f_blocks) * vfs.f_frsize);
                // f_bavail leaves out the blocks reserved for root, so this is the space an
                // ordinary user can fill.
                freeText = gigabytesText(quint64(vfs.f_bavail) * vfs.f_frsize);
            }
        }
    }
    // The five texts are inserted in one arg call, so a "%2" inside a mount path is not taken for
    // a placeholder.
    return QStringLiteral("Dysk logiczny %1:   Rodzaj: %2 / System: %3 / Rozmiar: %4 / Wolne: %5")
        .arg(mount, kind, fs, size, freeText);
}

QStringList systemReportItems(const QStringList& drives) {
    QStringList items;
    const QString cpuinfo = readTextFile(QStringLiteral("/proc/cpuinfo"));
    QString model = cpuInfoValue(cpuinfo, QStringLiteral("model name"));
    // Some ARM kernels give no "model name" and have a "Hardware" line instead.
    if (model.isEmpty()) model = cpuInfoValue(cpuinfo, QStringLiteral("Hardware"));
    if (model.isEmpty()) model = QStringLiteral("Nieznany");
    const QString mhz = cpuInfoValue(cpuinfo, QStringLiteral("cpu MHz"));
    // There is one such line per logical processor, so hardware threads are counted, not physical
    // cores. The tab and colon keep the word from matching elsewhere in the text.
    const int cores = cpuinfo.count(QStringLiteral("processor\t:"));
    items << QStringLiteral("Procesor:          %1 ~%2 [MHz], procesorów: %3")
                 .arg(model, mhz.isEmpty() ? QStringLiteral("?") : QString::number(qRound(mhz.toDouble())))
                 .arg(cores);
    const QString meminfo = readTextFile(QStringLiteral("/proc/meminfo"));
    items << QStringLiteral("RAM:               %1 [MB]").arg(memInfoMegabytes(meminfo, QStringLiteral("MemTotal")));
    items << QStringLiteral("RAM (dostępne):    %1 [MB]").arg(memInfoMegabytes(meminfo, QStringLiteral("MemAvailable")));
    struct utsname u {};
    if (uname(&u) == 0) {
        items << QStringLiteral("System operacyjny: %1 %2 %3 %4 %5")
                     .arg(osReleaseName(), QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release),
                          QString::fromLocal8Bit(u.version), QString::fromLocal8Bit(u.machine))
                     .simplified();
    } else {
        items << QStringLiteral("Nie można pobrać informacji na temat wersji systemu.");
    }
    items << QStringLiteral("Katalog danych:    ") + QString::fromStdString(folders::commonDataFolder());
    items << QStringLiteral("Katalog domowy:    ") + QDir::homePath();
    items << QStringLiteral("Katalog TEMP:      ") + QString::fromStdString(folders::tempFolder());
    QStringList seen;
    QStringList lines;
    for (const QString& d : drives) {
        const QStorageInfo info(d);
        // Folders are compared by mount point, so two folders on the same volume give one line. An
        // unknown volume is compared by the folder's own path.
        const QString key = info.isValid() ? info.rootPath() : d;
        if (seen.contains(key)) continue;
        seen << key;
        lines << driveReportLine(d);
    }
    // Sorting makes the report independent of the order in which the drives were passed.
    lines.sort();
    items << lines;
    return items;
}

void BuildReport(QString& text, bool system, bool graphics, bool devices, const TReportContext& context) {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    // The text is appended to, not cleared, so anything the caller already put there stays in
    // front.
    text += QStringLiteral("KAVRO SYSTEM REPORT");
    appendReportItem(text, QStringLiteral("Czas:             ") + locale.toString(now.date(), QLocale::ShortFormat) +
                               QLatin1Char(' ') + locale.toString(now.time(), QLocale::LongFormat));
    text += QLatin1Char('\n') + reportHeading(QStringLiteral("APLIKACJA"));
    appendReportItem(text, QStringLiteral("Nazwa:            ") + context.caption);
    appendReportItem(text, QStringLiteral("Plik wykonywalny: ") + context.executable);
    appendReportItem(text, QStringLiteral("Wersja:           ") +
                               (context.version.isEmpty() ? QStringLiteral("0.0") : context.version));
    if (system) {
        text += QLatin1Char('\n') + reportHeading(QStringLiteral("SYSTEM"));
        for (const QString& item : systemReportItems(context.drives)) appendReportItem(text, item);
    }
    CoInitialize(nullptr);
    // The destructor balances CoInitialize however the function is left, including by an exception
    // from the graphics or device section. It therefore has to be declared before both of them.
    struct ComScope {
        ~ComScope() { CoUninitialize(); }
    } com;
    if (graphics) appendGraphics(text);
    if (devices) appendDevices(text);
}
