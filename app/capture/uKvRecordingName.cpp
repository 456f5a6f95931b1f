#include "uKvRecordingName.h"

#include <QFileInfo>

std::string recordingStem(int cameraNo, const QDateTime& time) {
    return (time.toString("yyyy-MM-dd") + QString("-[Kamera_%1]-").arg(cameraNo) + time.toString("HH-mm-ss"))
        .toStdString();
}

std::string joinRecordingPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const bool folderEnds = folder.back() == '/';
    const bool nameBegins = !name.empty() && name.front() == '/';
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
    for (int i = 0; i < 3600 && exists(path); ++i) {
        t = t.addSecs(1);
        path = joinRecordingPath(folder, recordingStem(cameraNo, t) + ".wmv");
    }
    return path;
}
