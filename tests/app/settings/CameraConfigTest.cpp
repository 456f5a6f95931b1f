// The camera and recording settings as values: every CamProps column the capture side uses reaches
// its own member, NULL and absent values give the declared defaults, the detector settings, the
// recording limits and profile, and the column-name constants against the schema.
#include <QStringList>
#include <QVariantMap>
#include <vector>

#include "SettingsTestSupport.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uCameraConfig.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbSchema.h"
#include "app/settings/uRecProfs.h"

using namespace settingstest;

namespace {

class CameraConfig : public InstalledDb {
protected:
    void SetUp() override {
        // The inherited path_ is used on the next line, so the base set-up has to run first.
        InstalledDb::SetUp();
        db_.OpenSettingsDatabase(path_);
    }
    TSettingsDatabase db_;
};

// A column, a value for it that differs from the declared default, and the member it must reach.
struct MemberCase {
    // Name of the column in CamProps, used as the key of the appended row and in failure messages.
    QString column;
    // Held in the member's own type, so that it can be compared directly with what the reader
    // below returns.
    QVariant written;
    // Reads one member of any type as a QVariant, which lets flags, numbers and texts share one
    // list. The lambdas in MEMBER capture nothing, so they convert to this plain function pointer.
    QVariant (*member)(const TCameraConfig&);
};

// One name serves as the column constant, the member and its type, so the constant and the member
// must be spelled alike. MEMBER(FPS, 12.5) gives camcol::FPS, 12.5 converted to the type of
// TCameraConfig::FPS, and a lambda returning c.FPS. Without the conversion the written and the
// read QVariant could differ in type and the comparison would no longer be like with like.
#define MEMBER(name, value)                                                      \
    MemberCase {                                                                 \
        camcol::name, QVariant::fromValue(decltype(TCameraConfig::name)(value)), \
            [](const TCameraConfig& c) { return QVariant::fromValue(c.name); }   \
    }

// The list is built on the first call and shared by the tests below, so one new MEMBER line puts a
// setting under all of them. Each value has to differ from the member's default, which
// EveryColumnReadsIntoItsMember asserts. That is why some flags are written as false: VideoPreview
// is true by default, and writing true would prove nothing.
const std::vector<MemberCase>& memberCases() {
    static const std::vector<MemberCase> cases = {
        MEMBER(Id, 42),
        MEMBER(Enabled, true),
        MEMBER(VideoEnabled, true),
        MEMBER(AudioEnabled, true),
        MEMBER(VideoPreview, false),
        MEMBER(AudioPreview, true),
        MEMBER(Streaming, true),
        MEMBER(Storing, false),
        MEMBER(VideoSource, QStringLiteral("Kavro Test Pattern #No.7")),
        MEMBER(AudioSource, QStringLiteral("Mikrofon „Wejście 2”")),
        MEMBER(VideoFormat, QStringLiteral("YUY2 800x600")),
        MEMBER(FPS, 12.5),
        MEMBER(AnalogVideoStandard, 16),
        MEMBER(AspectRatio, 1.75),
        MEMBER(IPCamURL, QStringLiteral("http://10.1.2.3:8081/video.mjpg")),
        MEMBER(IPCamUser, QStringLiteral("operator")),
        MEMBER(IPCamPass, QStringLiteral("Tajne-Hasło")),
        MEMBER(IPCamMaxBitrate, 2048),
        MEMBER(TimeCode, true),
        MEMBER(TimeCodePosX, 17),
        MEMBER(TimeCodePosY, 23),
        MEMBER(TimeCodeFontName, QStringLiteral("DejaVu Serif")),
        MEMBER(TimeCodeFontSize, 14),
        MEMBER(TimeCodeFontColor, 0x00ABCDEFu),
        MEMBER(TimeCodeBGColor, 0x00102030u),
        MEMBER(Description, QStringLiteral("Brama wjazdowa – zażółć")),
        MEMBER(MotionDetection, true),
        MEMBER(MotionDetectionLevel, 41),
        MEMBER(VoiceDetection, true),
        MEMBER(VoiceDetectionLevel, 52),
        MEMBER(AudioPreviewLevel, -1234),
        MEMBER(ControlExposure, -6),
        MEMBER(ControlExposureAuto, false),
        MEMBER(ControlIris, 3),
        MEMBER(ControlIrisAuto, false),
        MEMBER(ControlFocus, 250),
        MEMBER(ControlFocusAuto, false),
        MEMBER(ControlPTZ, 2),
        MEMBER(RecordingOutput, QStringLiteral("/srv/nagrania/kamera 7/")),
        MEMBER(DetSignalVisual, false),
        MEMBER(DetSignalVisualColor, 0x000000FFu),
        MEMBER(DetSignalAudio, true),
        MEMBER(DetSignalAudioSound, QStringLiteral("/usr/share/sounds/alarm.oga")),
    };
    return cases;
}

#undef MEMBER

// Member by member, so that a failure names the column.
void expectSameMembers(const TCameraConfig& actual, const TCameraConfig& expected) {
    // EXPECT rather than ASSERT lets the loop go on, so one run reports every column that differs.
    for (const MemberCase& c : memberCases())
        EXPECT_TRUE(c.member(actual) == c.member(expected))
            << c.column.toStdString() << ": " << c.member(actual).toString().toStdString() << " instead of "
            << c.member(expected).toString().toStdString();
    // The loop knows just the listed members. If a member is added to TCameraConfig but not to the
    // list, this whole-object comparison is the one place here that could notice it.
    EXPECT_TRUE(actual == expected);
}

}  // namespace

// All values go into a single row, which shows that they are read together. Whether a value came
// from the right column is left to the next test.
TEST_F(CameraConfig, EveryColumnReadsIntoItsMember) {
    QVariantMap row;
    for (const MemberCase& c : memberCases()) {
        // If the written value equalled the default, the final check would pass even when the
        // column is never read, so such an entry stops the test before anything is stored.
        ASSERT_FALSE(c.member(TCameraConfig{}) == c.written) << c.column.toStdString() << " is written as its default";
        row[c.column] = c.written;
    }
    TSettingsTable& cams = db_.CamProps();
    // No locate follows, so the test relies on append leaving the cursor on the new row, which is
    // the row readCameraConfig reads. The Id of 42 stays clear of the nine installed cameras.
    cams.append(row);
    const TCameraConfig config = readCameraConfig(cams);
    for (const MemberCase& c : memberCases())
        EXPECT_TRUE(c.member(config) == c.written)
            << c.column.toStdString() << ": " << c.member(config).toString().toStdString();
}

// Written one at a time on a row of defaults, so that two columns of the same type and value
// cannot stand in for each other.
TEST_F(CameraConfig, EachColumnReachesOnlyItsMember) {
    TSettingsTable& cams = db_.CamProps();
    for (const MemberCase& c : memberCases()) {
        SCOPED_TRACE(c.column.toStdString());
        // A fresh default object for each column: apart from Id, the one written member is all
        // that may differ from it.
        TCameraConfig expected;
        // append returns the Id of the new row. For the Id entry that is the written 42; for the
        // other entries the row gets its Id from the table, so it has to be taken over before
        // comparing.
        expected.Id = int(cams.append({{c.column, c.written}}));
        const TCameraConfig config = readCameraConfig(cams);
        EXPECT_TRUE(c.member(config) == c.written);
        for (const MemberCase& other : memberCases()) {
            // The written column was checked above, and the rest must still hold their defaults.
            // With just FPS set to 12.5, for example, an AspectRatio of 12.5 would mean that it
            // reads the wrong column, which the single full row of the previous test could miss
            // for flags of equal value.
            if (other.column == c.column) continue;
            EXPECT_TRUE(other.member(config) == other.member(expected)) << other.column.toStdString();
        }
    }
}

TEST_F(CameraConfig, RowOfDefaultsEqualsDefaultConstructed) {
    TSettingsTable& cams = db_.CamProps();
    // A column left out of an INSERT gets its declared default, whereas an explicit NULL overrides
    // that default. The two therefore reach the reader differently, and both have to be tried.
    QVariantMap allNull;
    // Id is left out so that the table still assigns one.
    for (const QString& column : cams.columns())
        if (column != camcol::Id) allNull[column] = QVariant();
    // The first row tests that the schema defaults agree with the member initialisers of
    // TCameraConfig; the second tests that the reader falls back to the same values when it meets
    // NULL. A default changed in just one of these places makes a row fail.
    const std::pair<const char*, QVariantMap> rows[] = {
        {"declared defaults", {}},
        {"NULL in every column", allNull},
    };
    for (const auto& [name, values] : rows) {
        SCOPED_TRACE(name);
        TCameraConfig expected;
        expected.Id = int(cams.append(values));
        // The comparison names the column, and the trace above names which of the two rows it came
        // from.
        expectSameMembers(readCameraConfig(cams), expected);
    }
}

TEST(FilterSettings, FollowTheDetectionAndTimeStampSwitches) {
    struct Case {
        bool timeCode;
        int posX, posY;
        bool motion;
        int motionLevel;
        bool voice;
        int voiceLevel;
        // Members in the order MotionThreshold, TextX, TextY, SoundThreshold, RecordOnDetection.
        TFilterSettings expected;
    };
    // A detector that is off gives a threshold of -1 whatever level is stored, so 0 stays usable
    // as a real level, as the last case shows. A position of 0,0 goes with the time stamp being
    // off. When it is on, each coordinate is raised to at least 1 on its own: -5,30 becomes 1,30
    // and 30,-5 becomes 30,1. RecordOnDetection is true as soon as either detector is on; the time
    // stamp has no influence on it.
    const Case cases[] = {
        {false, 17, 23, false, 41, false, 52, {-1, 0, 0, -1, false}},
        {true, 17, 23, false, 41, false, 52, {-1, 17, 23, -1, false}},
        {true, 0, 0, false, 41, false, 52, {-1, 1, 1, -1, false}},
        {true, -5, 30, false, 41, false, 52, {-1, 1, 30, -1, false}},
        {true, 30, -5, false, 41, false, 52, {-1, 30, 1, -1, false}},
        {false, 0, 0, true, 41, false, 52, {41, 0, 0, -1, true}},
        {false, 0, 0, false, 41, true, 52, {-1, 0, 0, 52, true}},
        {false, 0, 0, true, 0, true, 0, {0, 0, 0, 0, true}},
    };
    for (const Case& c : cases) {
        TCameraConfig config;
        config.TimeCode = c.timeCode;
        config.TimeCodePosX = c.posX;
        config.TimeCodePosY = c.posY;
        config.MotionDetection = c.motion;
        config.MotionDetectionLevel = c.motionLevel;
        config.VoiceDetection = c.voice;
        config.VoiceDetectionLevel = c.voiceLevel;
        const TFilterSettings f = filterSettingsOf(config);
        // The trace spells out the inputs, because the cases have no names and a failed comparison
        // alone would not tell which one it was.
        SCOPED_TRACE(testing::Message() << "time code " << c.timeCode << " at " << c.posX << "," << c.posY
                                        << ", motion " << c.motion << "/" << c.motionLevel << ", voice " << c.voice
                                        << "/" << c.voiceLevel);
        EXPECT_EQ(f.MotionThreshold, c.expected.MotionThreshold);
        EXPECT_EQ(f.TextX, c.expected.TextX);
        EXPECT_EQ(f.TextY, c.expected.TextY);
        EXPECT_EQ(f.SoundThreshold, c.expected.SoundThreshold);
        EXPECT_EQ(f.RecordOnDetection, c.expected.RecordOnDetection);
    }
}

// Each limit has its own switch, and a limit that is switched off reads as 0 even though its
// stored number stays in the row.
TEST_F(CameraConfig, RecordingLimitsCountOnlyWhenEnabled) {
    struct Case {
        bool timeEnabled;
        int minutes;
        bool sizeEnabled;
        int mebibytes;
        int32_t seconds;
        // The size needs 64 bits: 9999 MiB is more than twice what 32 bits can count in bytes.
        int64_t bytes;
    };
    // Minutes become seconds and mebibytes become bytes: 15 * 60 = 900 and 9999 * 1048576 =
    // 10484711424. The multiplication itself must be done in 64 bits, since widening a 32-bit
    // product afterwards would be too late. The second case keeps the same numbers with both
    // switches off and gets 0 for both; the last two switch on one limit each.
    const Case cases[] = {
        {true, 15, true, 9999, 900, 10484711424},
        {false, 15, false, 9999, 0, 0},
        {true, 60, false, 100, 3600, 0},
        {false, 60, true, 1, 0, 1048576},
    };
    TSettingsTable& app = db_.AppProps();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " min " << c.timeEnabled << ", " << c.mebibytes << " MiB "
                                        << c.sizeEnabled);
        // The cases overwrite the same AppProps row, so each one has to write all four fields or
        // it would inherit values from the case before.
        db_.SetFieldValue(app, appcol::TimeLimitEnabled, c.timeEnabled);
        db_.SetFieldValue(app, appcol::TimeLimit, c.minutes);
        db_.SetFieldValue(app, appcol::SizeLimitEnabled, c.sizeEnabled);
        db_.SetFieldValue(app, appcol::SizeLimit, c.mebibytes);
        const TRecordingConfig r = readRecordingConfig(db_);
        EXPECT_EQ(r.TimeLimitSeconds, c.seconds);
        EXPECT_EQ(r.SizeLimitBytes, c.bytes);
    }
}

TEST_F(CameraConfig, ProfileTextIsTheOneTheCurrentCameraSelects) {
    const QString xml = QStringLiteral("<profile version=\"589824\" name=\"Próba – 7\"><streamconfig/></profile>");
    // The profile text is stored in the encoded form that the reader decodes. The returned Id is
    // what a camera's RecordingQuality refers to.
    const qint64 id = db_.RecProfs().append(
        {{"Name", QStringLiteral("Próba - test")}, {"Description", QString()}, {"Data", encodeProfileData(xml)}});
    // A number without a profile and a NULL both give an empty text instead of an error. The
    // expected text is UTF-8, which is what toStdString produces, so the Polish letters and the
    // dash are compared too.
    const std::pair<QVariant, std::string> cases[] = {
        {id, xml.toStdString()},
        {999, ""},
        {QVariant(), ""},
    };
    TSettingsTable& cams = db_.CamProps();
    // readRecordingConfig is given just the database and takes the camera from the CamProps
    // cursor. The cursor must therefore stand on a known row before RecordingQuality is written
    // and read back.
    ASSERT_TRUE(cams.locate(camcol::Id, 3));
    for (const auto& [quality, text] : cases) {
        SCOPED_TRACE(quality.toString().toStdString());
        db_.SetFieldValue(cams, camcol::RecordingQuality, quality);
        EXPECT_EQ(readRecordingConfig(db_).ProfileText, text);
    }
}

TEST(ColumnNames, AreTheSchemaColumnsInStoredOrder) {
    using namespace camcol;
    // The order counts as much as the names. A column added to the schema needs its constant here
    // at the same position, otherwise the joined texts at the end differ.
    const QStringList cam = {Id,
                             Enabled,
                             VideoEnabled,
                             VideoSource,
                             VideoFormat,
                             AudioEnabled,
                             AudioSource,
                             AudioFormat,
                             Recording,
                             RecordingQuality,
                             RecordingOutput,
                             MotionDetection,
                             MotionDetectionLevel,
                             Description,
                             FeASF,
                             TimeCode,
                             TimeCodePos,
                             TimeCodeFontName,
                             TimeCodeFontColor,
                             TimeCodeBGColor,
                             TimeCodeFontSize,
                             VoiceDetection,
                             VoiceDetectionLevel,
                             RecordingContinous,
                             IPCamURL,
                             IPCamUser,
                             IPCamPass,
                             IPCamMaxBitrate,
                             FPS,
                             Storing,
                             Streaming,
                             TimeCodePosX,
                             TimeCodePosY,
                             FeAsfPla,
                             AnalogVideoStandard,
                             FTPUpload,
                             FTPUploadHost,
                             FTPUploadPath,
                             FTPUploadFile,
                             FTPUploadUser,
                             FTPUploadPass,
                             FTPUploadFreq,
                             FTPUploadBack,
                             EMailSend,
                             EMailSendEmail,
                             EMailSendHost,
                             EMailSendUser,
                             EMailSendPass,
                             EMailSendPort,
                             EMailSendFreq,
                             EMailSendAgre,
                             VideoPreview,
                             AudioPreview,
                             AudioPreviewLevel,
                             DetSignalVisual,
                             DetSignalVisualColor,
                             DetSignalAudio,
                             DetSignalAudioSound,
                             ControlExposure,
                             ControlIris,
                             ControlFocus,
                             ControlExposureAuto,
                             ControlIrisAuto,
                             ControlFocusAuto,
                             ControlLens,
                             ControlPTZ,
                             AspectRatio};
    // These stay qualified because the using directive above opens camcol, and Recording exists in
    // both namespaces: unqualified it would mean the camera column.
    const QStringList app = {appcol::Autostart,
                             appcol::Autocap,
                             appcol::LimitEnabled,
                             appcol::TimeLimitEnabled,
                             appcol::TimeLimit,
                             appcol::SizeLimitEnabled,
                             appcol::SizeLimit,
                             appcol::AutoFree,
                             appcol::HideOnStart,
                             appcol::HideShortcut,
                             appcol::PwdProtectionEnabled,
                             appcol::PwdProtection,
                             appcol::Recording,
                             appcol::FreeOlderThanEnabled,
                             appcol::FreeOlderThan,
                             appcol::MaxLogRecords,
                             appcol::LastSetCam,
                             appcol::LastView,
                             appcol::PosX,
                             appcol::PosY,
                             appcol::PosW,
                             appcol::PosH,
                             appcol::STAYONTOP,
                             appcol::COMPACTSTYLE,
                             appcol::ENABLEAERO,
                             appcol::DISABLEVMR9,
                             appcol::SchedCap,
                             appcol::DISABLEAudioPrev,
                             appcol::USEEXTERNALCODECS,
                             appcol::DBProgVer,
                             appcol::PlayVideoFormat};
    // Pointers to the two lists avoid copying them into the array.
    const std::pair<const char*, const QStringList*> tables[] = {{dbschema::kCamProps, &cam},
                                                                 {dbschema::kAppProps, &app}};
    for (const auto& [table, names] : tables) {
        QStringList schema;
        for (const dbschema::Column& c : dbschema::findTable(table)->columns) schema << QString::fromLatin1(c.name);
        // Joining turns each list into one text, so a missing, extra, misspelled or swapped name
        // fails in a single comparison and the message shows both sequences in full.
        EXPECT_EQ(names->join(' ').toStdString(), schema.join(' ').toStdString()) << table;
    }
}
