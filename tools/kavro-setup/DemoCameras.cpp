#include "DemoCameras.h"

#include <QVariantList>

#include "app/settings/uDatabase.h"

namespace {

struct DemoCamera {
    int id;
    const char* video;
    const char* audio;  // empty: no sound
    bool motionDetection;
    const char* description;
};

// Camera 4 watches a still picture with motion detection on: it records nothing until something
// moves, which shows the difference between continuous and detection recording.
constexpr DemoCamera kDemoCameras[] = {
    {1, "Kavro Test Pattern", "Kavro Test Tone", false, "Demo 1"},
    {2, "Kavro Test Pattern #No.2", "", true, "Demo 2"},
    {3, "Kavro Test Pattern #No.3", "", false, "Demo 3"},
    {4, "Kavro Still Pattern", "", true, "Demo 4"},
};

// The synthetic devices offer 160x120, 320x240 and 640x480; the demonstration shows the largest.
constexpr const char* kDemoVideoFormat = "640x480";

}  // namespace

int configureDemoCameras(const QString& path) {
    TSettingsDatabase db;
    db.OpenSettingsDatabase(path);
    QSqlQuery& q = db.OpenQuery(
        QStringLiteral("SELECT count(*) FROM CamProps WHERE ifnull(VideoSource, '') <> '' OR "
                       "ifnull(AudioSource, '') <> ''"));
    if (q.next() && q.value(0).toInt() > 0) return 0;
    int configured = 0;
    for (const DemoCamera& c : kDemoCameras) {
        const QString audio = QString::fromUtf8(c.audio);
        db.ExecStatement(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, VideoSource = ?, "
                                        "VideoFormat = ?, AudioEnabled = ?, AudioSource = ?, VideoPreview = 1, "
                                        "Storing = 1, MotionDetection = ?, TimeCode = 1, Description = ? WHERE Id = ?"),
                         {QString::fromUtf8(c.video), QString::fromLatin1(kDemoVideoFormat), !audio.isEmpty(), audio,
                          c.motionDetection, QString::fromUtf8(c.description), c.id});
        ++configured;
    }
    db.Close();
    return configured;
}
