/*
 * Builds recording paths from folder, camera and opening time, and reads them back; the parser
 * accepts just the stem layout recordingStem writes, so the two must change together.
 */
#include "uKvRecordingName.h"

#include <QFileInfo>
#include <QRegularExpression>

std::string recordingStem(int cameraNo, const QDateTime& time) {
    return (time.toString("yyyy-MM-dd") + QString("-[Kamera_%1]-").arg(cameraNo) + time.toString("HH-mm-ss"))
        .toStdString();
}

std::string joinRecordingPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const bool folderEnds = folder.back() == '/';
    const bool nameBegins = !name.empty() && name.front() == '/';
    // Folder "/rec/" and name "/a.wmv" give "/rec/a.wmv".
    if (folderEnds && nameBegins) return folder + name.substr(1);
    if (folderEnds || nameBegins) return folder + name;
    return folder + "/" + name;
}

std::string recordingFileName(const std::string& folder, int cameraNo, const QDateTime& time,
                              bool (*taken)(const std::string& path)) {
    auto exists = [taken](const std::string& path) {
        return taken ? taken(path) : QFileInfo::exists(QString::fromStdString(path));
    };
    QDateTime t = time;
    std::string path = joinRecordingPath(folder, recordingStem(cameraNo, t) + ".wmv");
    // Moves the time on by a second: with 14-07-09 taken, 14-07-10 is tried next. The bound ends
    // the search after an hour of names even if taken keeps answering true.
    for (int i = 0; i < 3600 && exists(path); ++i) {
        t = t.addSecs(1);
        path = joinRecordingPath(folder, recordingStem(cameraNo, t) + ".wmv");
    }
    return path;
}

bool parseRecordingFileName(const std::string& path, int* cameraNo, QDateTime* time) {
    static const QRegularExpression stem(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})-\[Kamera_(\d+)\]-(\d{2}-\d{2}-\d{2})$)"));
    const QRegularExpressionMatch m = stem.match(QFileInfo(QString::fromStdString(path)).completeBaseName());
    if (!m.hasMatch()) return false;
    const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(m.captured(3), QStringLiteral("HH-mm-ss"));
    bool ok = false;
    const int camera = m.captured(2).toInt(&ok);
    // The pattern checks digits, not ranges: 2024-13-01 matches but is no date, and a camera
    // number too large for int clears ok. The outputs are written only past this point.
    if (!date.isValid() || !clock.isValid() || !ok) return false;
    const QDateTime t(date, clock, Qt::LocalTime);
    *cameraNo = camera;
    *time = t;
    return true;
}
