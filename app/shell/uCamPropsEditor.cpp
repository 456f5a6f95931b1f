/*
 * Fills and serves the property grid in which one camera's settings are edited. buildRows() lays
 * out the rows; after that the model calls back into read(), write() and vgCamPropsEditing(). An
 * edit is stored in the current CamProps row first and then announced to the camera slots by the
 * row's tag. Rows are looked up again by field name, so the lens and caption updates need
 * buildRows() to have run. While capture is on, editing is refused both by the cached flag
 * editingAllowed_ and by asking captureIsOn() again. The profile commands rewrite the current row
 * column by column, then refresh grid and slots.
 */
#include "uCamPropsEditor.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QRegularExpression>

#include "app/capture/TCameraControl.h"
#include "app/capture/uKvDevices.h"
#include "app/channel/uCameraChannel.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/notify/uNotifyWorkers.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbSchema.h"
#include "app/settings/uRecProfs.h"
#include "app/slots/uCameraSlots.h"
#include "app/ui/uMainMessageBox.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/MediaTypes.h"

namespace {

using K = TPropKind;

const QString kCaptureOnText = QStringLiteral("Trwa przechwytywanie. Nie można teraz zmienić ustawień.");
// Caption only: the value stored for a default format is the empty string, both in the row's first
// choice and in the list that fillVideoFormats() builds.
const QString kDefault = QStringLiteral("(Domyślny)");
// Letters, digits, dot, hyphen and underscore. It has no slash, so it also serves for the FTP file
// name; the FTP path has its own pattern, which adds the slash, ~ and !.
const QString kHostPattern = QStringLiteral(R"([a-zA-Z\d.\-_]+)");

// Colour values keep red in the lowest byte: 0x0000FF is red and 0xFF0000 is blue, the reverse of
// the usual RRGGBB order. Black is offered only on request. For a background list, silver
// (0xC0C0C0) is captioned as transparent, so that one value cannot be picked there as a plain
// colour.
QList<TPropChoice> colourChoices(bool withBlack, bool background) {
    QList<TPropChoice> list;
    if (withBlack) list.append({QStringLiteral("Czarny"), 0x000000});
    const struct {
        const char* caption;
        int value;
    } colours[] = {{"Kasztanowy", 0x000080}, {"Zielony", 0x008000},   {"Oliwkowy", 0x008080}, {"Granatowy", 0x800000},
                   {"Purpurowy", 0x800080},  {"Morski", 0x808000},    {"Szary", 0x808080},    {"Srebrny", 0xC0C0C0},
                   {"Czerwony", 0x0000FF},   {"Limonkowy", 0x00FF00}, {"Żółty", 0x00FFFF},    {"Niebieski", 0xFF0000},
                   {"Różowy", 0xFF00FF},     {"Akwamaryna", 0xFFFF00}, {"Biały", 0xFFFFFF}};
    for (const auto& c : colours)
        list.append({background && c.value == 0xC0C0C0 ? QStringLiteral("Przeźroczysty") : QString::fromUtf8(c.caption),
                     c.value});
    return list;
}

// The values stay doubles, which fractional settings need: a frame rate of 0.5, or a sending
// interval of 0.5 minutes. Whole-number columns use intChoices() instead, so that their variants
// hold an int.
QList<TPropChoice> choices(std::initializer_list<std::pair<const char*, double>> items) {
    QList<TPropChoice> list;
    for (const auto& [caption, value] : items) list.append({QString::fromUtf8(caption), value});
    return list;
}

QList<TPropChoice> intChoices(std::initializer_list<std::pair<const char*, int>> items) {
    QList<TPropChoice> list;
    for (const auto& [caption, value] : items) list.append({QString::fromUtf8(caption), value});
    return list;
}

// Caption and stored value are the same text. A non-empty emptyCaption adds a first entry that
// stores the empty string.
QList<TPropChoice> nameChoices(const QStringList& names, const QString& emptyCaption) {
    QList<TPropChoice> list;
    if (!emptyCaption.isEmpty()) list.append({emptyCaption, QString()});
    for (const QString& n : names) list.append({n, n});
    return list;
}

// Lens properties in the order of their rows.
constexpr int kLensProps[3] = {CameraControl_Exposure, CameraControl_Iris, CameraControl_Focus};

}  // namespace

// The grid and database are kept as plain pointers and must outlive the editor's use of them. The
// callbacks capture this, so the model must not call them once the editor is gone. cameraSlots may
// be null: the code that uses it checks first, and the grid then edits only the database.
TCamPropsEditor::TCamPropsEditor(TPropertyGrid* grid, TSettingsDatabase* db, TCameraSlots* cameraSlots, QObject* parent)
    : QObject(parent), grid_(grid), db_(db), slots_(cameraSlots) {
    TPropertyModel* m = model();
    m->read = [this](const TPropRow& row) { return read(row); };
    m->write = [this](const TPropRow& row, const QVariant& v) { write(row, v); };
    m->editable = [this](int row) { return vgCamPropsEditing(row); };
    // Captions for values that have no text of their own. The result for a missing recording
    // quality is empty but not null, unlike the null string returned at the end for rows without a
    // special text.
    m->displayText = [](const TPropRow& row, const QVariant& v) -> QString {
        if (row.field == camcol::VideoSource && v.toString().isEmpty()) return QStringLiteral("(Wybierz)");
        if ((row.field == camcol::TimeCodeFontColor || row.field == camcol::TimeCodeBGColor) && v.isNull())
            return QStringLiteral("Brak");
        if (row.field == camcol::RecordingQuality && v.isNull()) return QString("");
        return {};
    };
    // Mouse presses arrive at the viewport and not at the grid itself, so the filter that blocks
    // clicks during capture has to sit there.
    grid_->viewport()->installEventFilter(this);
}

// The table's current row is the camera being edited. Callers check hasCurrent() before they rely
// on it.
TSettingsTable& TCamPropsEditor::cams() const { return db_->CamProps(); }

void TCamPropsEditor::buildRows() {
    std::vector<TPropRow> rows;
    // Returns the index of the new row, which later rows take as their parent. A parent is
    // therefore added before its children.
    auto add = [&rows](TPropRow r) {
        rows.push_back(std::move(r));
        return int(rows.size()) - 1;
    };
    auto category = [&](const char* caption) {
        TPropRow r;
        r.caption = QString::fromUtf8(caption);
        r.kind = K::Category;
        return add(r);
    };
    // The tag says what an edit sets off. write() passes it to RowTagChanged(), except for 3,
    // which marks the lens control switch and is handled in write() itself; a negative tag makes
    // the row not editable. The parent decides which check box unlocks the row, see
    // vgCamPropsEditing().
    auto row = [&](int parent, const char* caption, const QString& field, K kind, int tag) {
        TPropRow r;
        r.caption = QString::fromUtf8(caption);
        r.field = field;
        r.kind = kind;
        r.tag = tag;
        r.parent = parent;
        return add(r);
    };
    // The reference is good only until the next row is added, because the vector may then move its
    // elements. Look the row up again after each add, as the code below does.
    auto at = [&rows](int i) -> TPropRow& { return rows[size_t(i)]; };

    const int profile = category("Profil kamery nr");
    // The leading # marks a row without a database column: read() returns nothing for it, while
    // rowOf() can still find it when ShowCameraProfileCaption() sets the number.
    at(profile).field = QStringLiteral("#profile");
    row(-1, "Kamera aktywna", camcol::Enabled, K::Check, 0);

    category("Źródło sygnału");
    const int source = int(rows.size()) - 1;
    const int video = row(source, "Wideo", camcol::VideoEnabled, K::Check, 0);
    int r = row(video, "Urządzenie", camcol::VideoSource, K::PickList, 0);
    // The device names are taken once, while the rows are built. Without slots the list is empty.
    at(r).choices = nameChoices(slots_ ? slots_->videoDeviceNames() : QStringList(), {});
    at(r).buttonText = QStringLiteral("...");
    at(r).onButton = [this] {
        if (showVideoDeviceSettings) showVideoDeviceSettings();
    };
    r = row(video, "Format", camcol::VideoFormat, K::PickList, 0);
    // Until the list is opened the row knows only the default. The formats depend on the camera,
    // so fillVideoFormats() asks for them each time the box drops down.
    at(r).choices = {{kDefault, QString()}};
    at(r).emptyText = kDefault;
    at(r).dropDown = [this](QComboBox* box) { fillVideoFormats(box); };
    r = row(video, "FPS", camcol::FPS, K::PickList, 0);
    at(r).choices = choices({{"30 (TV NTSC)", 30}, {"25 (TV PAL)", 25}, {"20", 20}, {"15 (CCTV HIGH)", 15},
                             {"10 (CCTV NORMAL)", 10}, {"5 (CCTV LOW)", 5}, {"2", 2}, {"1", 1}, {"0.5", 0.5},
                             {"(Domyślny)", 0}});
    r = row(video, "System TV", camcol::AnalogVideoStandard, K::PickList, 0);
    at(r).choices = intChoices({{"(Domyślny)", 0},
                                {"NTSC-M", AnalogVideo_NTSC_M},
                                {"NTSC-J", AnalogVideo_NTSC_M_J},
                                {"NTSC 4.33", AnalogVideo_NTSC_433},
                                {"PAL B/G", AnalogVideo_PAL_B},
                                {"PAL D/K", AnalogVideo_PAL_D},
                                {"PAL-I", AnalogVideo_PAL_I},
                                {"PAL-M", AnalogVideo_PAL_M},
                                {"PAL-N", AnalogVideo_PAL_N},
                                {"SECAM B", AnalogVideo_SECAM_B},
                                {"SECAM D", AnalogVideo_SECAM_D},
                                {"SECAM G", AnalogVideo_SECAM_G},
                                {"SECAM H", AnalogVideo_SECAM_H},
                                {"SECAM K", AnalogVideo_SECAM_K}});
    const int audio = row(source, "Audio", camcol::AudioEnabled, K::Check, 0);
    r = row(audio, "Urządzenie", camcol::AudioSource, K::PickList, 0);
    at(r).choices = nameChoices(slots_ ? slots_->audioDeviceNames() : QStringList(), {});
    at(r).buttonText = QStringLiteral("...");
    at(r).onButton = [this] {
        if (showAudioDeviceSettings) showAudioDeviceSettings();
    };
    r = row(audio, "Format", camcol::AudioFormat, K::PickList, 0);
    at(r).choices = {{kDefault, QString()}};
    at(r).emptyText = kDefault;

    const int preview = category("Podgląd i odsłuch");
    const int picture = row(preview, "Obraz", camcol::VideoPreview, K::Check, 0);
    r = row(picture, "Proporcje", camcol::AspectRatio, K::PickList, 1);
    at(r).choices = choices({{"(Auto)", 0}, {"Standard 4:3", 1.333333}, {"Widescreen 16:9", 1.77}});
    const int sound = row(preview, "Dźwięk", camcol::AudioPreview, K::Check, 0);
    r = row(sound, "Głośność", camcol::AudioPreviewLevel, K::Slider, 1);
    at(r).min = -10000, at(r).max = 0, at(r).step = 1000;
    const int remote = row(preview, "Zdalny", camcol::Streaming, K::Check, 0);
    r = row(remote, "Port połączenia", QStringLiteral("MMSURL"), K::Info, 2);
    at(r).buttonText = QStringLiteral("Test");
    at(r).hint = QStringLiteral("Sprawdź połączenie");
    at(r).onButton = [this] { ShowRemotePreviewInfo(); };

    const int capture = category("Przechwytywanie");
    const int storing = row(capture, "Zapis na dysku", camcol::Storing, K::Check, 2);
    row(storing, "Ścieżka", camcol::RecordingOutput, K::Folder, 2);
    // The row stores the integer ID of the recording profile; the name is only its caption, so
    // renaming a profile does not change what the camera refers to.
    r = row(storing, "Jakość", camcol::RecordingQuality, K::PickList, 2);
    {
        QSqlQuery& q = db_->OpenQuery(QStringLiteral("SELECT \"ID\", \"Name\" FROM \"RecProfs\" ORDER BY \"ID\""));
        while (q.next()) at(r).choices.append({profileDisplayName(q.value(1).toString()), q.value(0).toInt()});
    }
    const int ftp = row(capture, "Wysyłanie na FTP", camcol::FTPUpload, K::Check, 2);
    r = row(ftp, "Połączenie", QStringLiteral("FTPUploadSummary"), K::Info, 2);
    at(r).buttonText = QStringLiteral("Test");
    at(r).onButton = [this] { testConnection(false); };
    at(row(ftp, "Serwer FTP", camcol::FTPUploadHost, K::Text, 2)).pattern = kHostPattern;
    at(row(ftp, "Ścieżka", camcol::FTPUploadPath, K::Text, 2)).pattern = QStringLiteral(R"([a-zA-Z\d.\-_\/~!]+)");
    at(row(ftp, "Nazwa pliku", camcol::FTPUploadFile, K::Text, 2)).pattern = kHostPattern;
    row(ftp, "Użytkownik", camcol::FTPUploadUser, K::Text, 2);
    row(ftp, "Hasło", camcol::FTPUploadPass, K::Password, 2);
    // Intervals are in minutes, with fractions for seconds: 0.166666666666667 times 60 is 10
    // seconds, 0.0833333333333333 times 60 is 5 seconds. The e-mail interval below uses the same
    // unit, where 0.25 is 15 seconds.
    at(row(ftp, "Częstotliwość", camcol::FTPUploadFreq, K::PickList, 2)).choices =
        choices({{"Co 3 godziny", 180}, {"Co 1 godzinę", 60}, {"Co 30 minut", 30}, {"Co 10 minut", 10},
                 {"Co 5 minut", 5}, {"Co 1 minutę", 1}, {"Co 30 sekund", 0.5}, {"Co 10 sekund", 0.166666666666667},
                 {"Co 5 sekund", 0.0833333333333333}});
    r = row(ftp, "Archiwizacja", camcol::FTPUploadBack, K::PickList, 2);
    at(r).choices = intChoices({{"(Wyłącz)", 0}, {"Pozostaw 10 zdjęć", 10}, {"Pozostaw 100 zdjęć", 100},
                                {"Pozostaw 500 zdjęć", 500}, {"Pozostaw 1000 zdjęć", 1000}});
    at(r).hint = QStringLiteral("Pozostawia określoną liczbę kopii zdjęć na serwerze FTP");
    const int mail = row(capture, "Wysyłanie na e-mail", camcol::EMailSend, K::Check, 2);
    r = row(mail, "Połączenie", QStringLiteral("EMailSendSummary"), K::Info, 2);
    at(r).buttonText = QStringLiteral("Test");
    at(r).onButton = [this] { testConnection(true); };
    row(mail, "Adres E-mail", camcol::EMailSendEmail, K::Text, 2);
    at(row(mail, "Serwer SMTP", camcol::EMailSendHost, K::Text, 2)).pattern = kHostPattern;
    r = row(mail, "Port", camcol::EMailSendPort, K::Number, 2);
    at(r).min = 1, at(r).max = 10000;
    row(mail, "Użytkownik", camcol::EMailSendUser, K::Text, 2);
    row(mail, "Hasło", camcol::EMailSendPass, K::Password, 2);
    at(row(mail, "Częstotliwość", camcol::EMailSendFreq, K::PickList, 2)).choices =
        choices({{"Co 12 godzin", 720}, {"Co 6 godzin", 360}, {"Co 3 godziny", 180}, {"Co 1 godzinę", 60},
                 {"Co 30 minut", 30}, {"Co 10 minut", 10}, {"Co 5 minut", 5}, {"Co 1 minutę", 1},
                 {"Co 30 sekund", 0.5}, {"Co 15 sekund", 0.25}});
    at(row(mail, "Agregacja", camcol::EMailSendAgre, K::PickList, 2)).choices =
        intChoices({{"(Wyłącz)", 0}, {"Wysyłaj po 5 zdjęć", 5}, {"Wysyłaj po 10 zdjęć", 10},
                    {"Wysyłaj po 25 zdjęć", 25}, {"Wysyłaj po 50 zdjęć", 50}, {"Wysyłaj po 100 zdjęć", 100},
                    {"Wysyłaj po 200 zdjęć", 200}});

    const int detection = category("Detekcja i alarm");
    const int motion = row(detection, "Detekcja ruchu", camcol::MotionDetection, K::Check, 1);
    r = row(motion, "Czułość", camcol::MotionDetectionLevel, K::Slider, 1);
    at(r).min = 0, at(r).max = 255, at(r).step = 26;
    at(r).hint = QStringLiteral("Wysoka - Niska");
    const int voice = row(detection, "Detekcja dźwięku", camcol::VoiceDetection, K::Check, 1);
    r = row(voice, "Czułość", camcol::VoiceDetectionLevel, K::Slider, 1);
    at(r).min = 0, at(r).max = 255, at(r).step = 26;
    const int visual = row(detection, "Alarm wizualny", camcol::DetSignalVisual, K::Check, 2);
    at(row(visual, "Kolor ramki", camcol::DetSignalVisualColor, K::PickList, 2)).choices = colourChoices(false, false);
    const int alarm = row(detection, "Alarm dźwiękowy", camcol::DetSignalAudio, K::Check, 2);
    at(row(alarm, "Dźwięk WAV", camcol::DetSignalAudioSound, K::EditList, 2)).choices =
        nameChoices(alarmSoundNames, {});

    const int display = category("Wyświetlanie");
    const int timeCode = row(display, "Znacznik czasu", camcol::TimeCode, K::Check, 1);
    r = row(timeCode, "Położenie X", camcol::TimeCodePosX, K::Number, 1);
    at(r).min = 1, at(r).max = 2040, at(r).step = 4;
    r = row(timeCode, "Położenie Y", camcol::TimeCodePosY, K::Number, 1);
    at(r).min = 1, at(r).max = 2048, at(r).step = 4;
    const int font = row(timeCode, "Czcionka", camcol::TimeCodeFontName, K::PickList, 1);
    at(font).choices = nameChoices(QFontDatabase::families(), {});
    r = row(font, "Rozmiar", camcol::TimeCodeFontSize, K::Number, 1);
    at(r).min = 0, at(r).max = 200;
    at(row(font, "Kolor", camcol::TimeCodeFontColor, K::PickList, 1)).choices = colourChoices(true, false);
    at(row(font, "Kolor tła", camcol::TimeCodeBGColor, K::PickList, 1)).choices = colourChoices(true, true);
    r = row(timeCode, "Opis widoku", camcol::Description, K::Text, 1);
    at(r).buttonText = QStringLiteral("Odśwież");
    at(r).onButton = [] {};  // the button commits the text (the grid commits before it calls)

    const int control = category("Sterowanie kamerą");
    // Tag 3 sends this switch down its own branch in write(), which also restores automatic lens
    // control and reloads the lens rows.
    const int lens = row(control, "Regulacja obiektywu", camcol::ControlLens, K::Check, 3);
    const struct {
        const char* caption;
        const QString& value;
        const QString& automatic;
    } lensRows[3] = {{"Ekspozycja     [Auto]", camcol::ControlExposure, camcol::ControlExposureAuto},
                     {"Przysłona       [Auto]", camcol::ControlIris, camcol::ControlIrisAuto},
                     {"Ogniskowa     [Auto]", camcol::ControlFocus, camcol::ControlFocusAuto}};
    // The three sliders start locked, with tag -1 and an empty range, until
    // UpdateCameraControlRows() has read real limits from the camera. Each "(Auto)" check box must
    // directly follow its slider, because that method reaches it as the slider's index plus one.
    for (const auto& l : lensRows) {
        const int s = row(lens, l.caption, l.value, K::Slider, -1);
        at(s).min = 0, at(s).max = 0;
        row(s, "(Auto)", l.automatic, K::Check, -1);
    }
    // The values add up: 1 is analogue, 2 is digital and 3 is both.
    at(row(control, "Sterowanie PTZ", camcol::ControlPTZ, K::PickList, 1)).choices =
        intChoices({{"(Wyłącz)", 0}, {"Tylko analogowe", 1}, {"Tylko cyfrowe", 2}, {"Analogowe + cyfrowe", 3}});

    // The rows must be in the model before the caption call, which finds the profile row and the
    // lens rows by field name.
    model()->setRows(std::move(rows));
    grid_->setCaptionWidth(150);
    ShowCameraProfileCaption();
}

// An invalid variant stands for "no value": the database is closed, no camera is current, or the
// row is a heading or a # row.
QVariant TCamPropsEditor::read(const TPropRow& row) const {
    if (!db_->isOpen() || !cams().hasCurrent() || row.field.isEmpty() || row.field.startsWith('#')) return {};
    return cams().fieldValue(row.field);
}

// The value is stored before anyone is told, so that the slots and the window can read the new
// state. An exception from the slots is logged under the camera's number, and the stored value
// stays.
void TCamPropsEditor::write(const TPropRow& row, const QVariant& value) {
    if (!db_->isOpen() || !cams().hasCurrent()) return;
    db_->SetFieldValue(cams(), row.field, value);
    if (row.tag == 3) {
        // Lens control switched off: the camera returns to automatic lens control.
        if (!value.toBool()) {
            // All three automatic flags are stored before the slots are told, so one call with tag
            // 1 covers them together.
            for (const QString& f : {camcol::ControlExposureAuto, camcol::ControlIrisAuto, camcol::ControlFocusAuto})
                db_->SetFieldValue(cams(), f, true);
            if (slots_) slots_->RowTagChanged(1);
        }
        // Switching lens control on unlocks the sliders the camera supports; switching it off
        // locks them again.
        UpdateCameraControlRows();
        return;
    }
    if (rowValuesChanged) rowValuesChanged();
    if (!slots_) return;
    try {
        slots_->RowTagChanged(row.tag);
    } catch (const std::exception& e) {
        LogEvent(cams()[camcol::Id].toInt(), kEvtError, QString::fromUtf8(e.what()));
    }
}

// Goes through the model's value column like an edit made by the user, not straight to the table.
// Returns false when the field has no row or the model refuses the value.
bool TCamPropsEditor::setRowValue(const QString& field, const QVariant& value) {
    const int r = rowOf(field);
    return r >= 0 && model()->setData(model()->indexOfRow(r, 1), value, Qt::EditRole);
}

// Decides whether a row can be edited now. Capture must be off, the camera active and the tag not
// negative; then the nearest check box above the row has the last word. The font size, for
// example, sits under the font list, which is no check box, so the search goes on up to the time
// stamp switch and uses its value. A row with no check box above it is editable.
bool TCamPropsEditor::vgCamPropsEditing(int r) const {
    if (!editingAllowed_ || !db_->isOpen() || !cams().hasCurrent()) return false;
    if (captureIsOn && captureIsOn()) return false;  // capture may have started since the tab was entered
    const TPropertyModel* m = model();
    const TPropRow& row = m->rows()[size_t(r)];
    // Tested before the camera's active state, since otherwise an inactive camera could never be
    // switched on again.
    if (row.field == camcol::Enabled) return true;
    if (!cams()[camcol::Enabled].toBool()) return false;
    if (row.tag < 0) return false;
    for (int p = row.parent; p >= 0; p = m->rows()[size_t(p)].parent) {
        const TPropRow& up = m->rows()[size_t(p)];
        if (up.kind == K::Check) return cams()[up.field].toBool();
    }
    return true;
}

// Call this when the tab is entered: it renews editingAllowed_, which eventFilter() clears once a
// click meets a running capture. Without it the grid would stay locked after capture has ended.
void TCamPropsEditor::TabShown() {
    editingAllowed_ = !(captureIsOn && captureIsOn());
    ShowCameraProfileCaption();
}

void TCamPropsEditor::CommitPending() { grid_->commitPending(); }

// Brings the grid in line with the current camera. An open edit is committed first, so that it
// passes through write() before the rows are reloaded.
void TCamPropsEditor::ShowCameraProfileCaption() {
    grid_->commitPending();
    const int r = rowOf(QStringLiteral("#profile"));
    if (r >= 0 && db_->isOpen() && cams().hasCurrent())
        model()->row(r).caption = QStringLiteral("Profil kamery nr %1").arg(cams()[camcol::Id].toInt());
    UpdateCameraControlRows();
    if (rowValuesChanged) rowValuesChanged();
}

// Returns 1 when the last UpdateCameraControlRows() got a range for this property from the camera,
// and -1 otherwise, also for a property that has no row.
int TCamPropsEditor::lensTag(int prop) const {
    for (int i = 0; i < 3; ++i)
        if (kLensProps[i] == prop) return lensTags_[i];
    return -1;
}

// Unlocks the lens rows the camera really supports. All tags fall back to -1 first, so limits read
// from an earlier camera cannot leave a row editable. Each property is queried in its own try
// block: a camera that fails on iris can still offer exposure and focus.
void TCamPropsEditor::UpdateCameraControlRows() {
    const QString fields[3] = {camcol::ControlExposure, camcol::ControlIris, camcol::ControlFocus};
    for (int i = 0; i < 3; ++i) lensTags_[i] = -1;
    if (slots_ && db_->isOpen() && cams().hasCurrent() && cams()[camcol::ControlLens].toBool()) {
        for (int i = 0; i < 3; ++i) {
            try {
                TCameraChannel& channel = slots_->CurrentChannel();
                const TCameraProp p = channel.query<TCameraProp>(
                    [prop = kLensProps[i]](TKvAsfCap& cap) { return cap.GetCameraControl()->GetCameraProperty(prop); });
                // No capability flags means that the camera offers neither manual nor automatic
                // control of this property, so its row stays locked.
                if (p.CapsFlags == 0) continue;
                const int s = rowOf(fields[i]);
                model()->row(s).min = p.Min;
                model()->row(s).max = p.Max;
                // A step of 0 reported by the camera becomes 1, so the slider can still move.
                model()->row(s).step = std::max(1, p.Step);
                // Tag 1 both unlocks the row and is what write() later hands to RowTagChanged()
                // when the slider moves.
                lensTags_[i] = 1;
            } catch (const std::exception&) {
                // no camera or no camera control: the row stays not editable
            }
        }
    }
    // Runs even when no camera was asked, so that switching lens control off locks the rows again.
    for (int i = 0; i < 3; ++i) {
        const int s = rowOf(fields[i]);
        if (s < 0) continue;
        model()->row(s).tag = lensTags_[i];
        model()->row(s + 1).tag = lensTags_[i];  // its "(Auto)" check box
    }
    model()->reload();
    grid_->viewport()->update();
}

// The default entry is added before the camera is asked, so the list is usable even if the query
// fails; the failure is only logged as a warning. Each format is both the caption and the stored
// value.
void TCamPropsEditor::fillVideoFormats(QComboBox* box) {
    box->clear();
    box->addItem(kDefault, QString());
    if (!slots_) return;
    try {
        TCameraChannel& channel = slots_->CurrentChannel();
        const std::string text = channel.query<std::string>(
            [](TKvAsfCap& cap) { return cap.ListVideoFormats(PIN_CATEGORY_CAPTURE, true, std::string()); });
        for (const QString& f : splitCommaText(text)) box->addItem(f, f);
    } catch (const std::exception& e) {
        LogEvent(cams()[camcol::Id].toInt(), kEvtWarning, QString::fromUtf8(e.what()));
    }
}

// Runs the e-mail test when mail is true, otherwise the FTP test. The camera's settings are copied
// into a map by column name, so the test works on a snapshot of the row. The channel is null
// without slots. An empty result text shows no message.
void TCamPropsEditor::testConnection(bool mail) {
    const int camNo = cams()[camcol::Id].toInt();
    QVariantMap row;
    for (const QString& c : cams().columns()) row.insert(c, cams()[c]);
    TCameraChannel* channel = slots_ ? slots_->channels().channel(camNo) : nullptr;
    const TConnectionTestResult result =
        mail ? TestMailConnection(camNo, channel, row) : TestFtpConnection(camNo, channel, row);
    const int icon = result.Kind == kEvtError     ? mb::kIconError
                     : result.Kind == kEvtWarning ? mb::kIconWarning
                                                  : mb::kIconInformation;
    if (!result.Text.isEmpty()) MainMessageBox(result.Text, mb::kOk | icon);
}

// Swallows mouse presses on the grid while capture runs and shows why. The first such press also
// clears editingAllowed_, commits the edit that was still open and reloads the model; later
// presses only repeat the message. With no captureIsOn supplied, capture counts as off.
bool TCamPropsEditor::eventFilter(QObject* watched, QEvent* e) {
    if (watched == grid_->viewport() && e->type() == QEvent::MouseButtonPress && captureIsOn && captureIsOn()) {
        if (editingAllowed_) {
            editingAllowed_ = false;
            grid_->commitPending();
            model()->reload();
        }
        MainMessageBox(kCaptureOnText, mb::kOk | mb::kIconInformation);
        return true;
    }
    return QObject::eventFilter(watched, e);
}

// --- profile commands ----------------------------------------------------------------------------------

void TCamPropsEditor::CamProfileResetClick() {
    grid_->commitPending();
    TSettingsTable& t = cams();
    if (!t.hasCurrent()) return;
    // Read before the loop overwrites the column; it is needed further down to choose the profile
    // the camera keeps.
    const QVariant quality = t[camcol::RecordingQuality];
    // Every setting goes back to its declared default (a column without one to NULL), so that the
    // camera can record and its workers keep their pauses; the camera stays inactive until the
    // user switches it on.
    for (const QString& c : t.columns()) {
        // The row keeps its identity and these two columns. Names are compared without regard to
        // case, as the table supplies them in its own spelling.
        if (c.compare(camcol::Id, Qt::CaseInsensitive) == 0 || c.compare(camcol::FeASF, Qt::CaseInsensitive) == 0 ||
            c.compare(camcol::FeAsfPla, Qt::CaseInsensitive) == 0)
            continue;
        QVariant v;
        // The declared default is SQL text, so the database evaluates it: a default of 0.5 runs as
        // SELECT 0.5 and comes back as a typed value.
        if (const dbschema::Column* col = dbschema::findColumn(QStringLiteral("CamProps"), c); col && col->defaultSql)
            v = db_->OpenQuery(QStringLiteral("SELECT ") + QString::fromLatin1(col->defaultSql)).next()
                    ? db_->MainQuery().value(0)
                    : QVariant();
        db_->SetFieldValue(t, c, v);
    }
    // This and the recording folder must follow the loop, which would otherwise replace them with
    // the declared defaults.
    db_->SetFieldValue(t, camcol::Enabled, false);
    db_->SetFieldValue(t, camcol::RecordingOutput, defaultRecordingFolder);
    // A camera without a quality would be unable to record: it keeps its profile while that exists,
    // else it takes the first one.
    QSqlQuery& q = db_->OpenQuery(
        QStringLiteral("SELECT COALESCE((SELECT \"ID\" FROM \"RecProfs\" WHERE \"ID\" = ?), "
                       "(SELECT MIN(\"ID\") FROM \"RecProfs\"))"),
        {quality.isNull() ? QVariant(-1) : quality});
    // With profiles 1, 2 and 3, a stored 2 stays 2, while a stored 7 finds no match and becomes 1.
    // If there are no profiles at all the result is NULL, and the column keeps what the loop gave
    // it.
    if (q.next() && !q.value(0).isNull()) db_->SetFieldValue(t, camcol::RecordingQuality, q.value(0).toInt());
    model()->reload();
    UpdateCameraControlRows();
    if (rowValuesChanged) rowValuesChanged();
    if (slots_) slots_->RowTagChanged(0);
}

// Keeps the columns and their values in two lists matched by index, held in the editor and not on
// the system clipboard. The values are copies, so the paste can go to another camera after the
// current row has changed. All columns are taken; the paste does the filtering.
void TCamPropsEditor::CamProfileCopyClick() {
    grid_->commitPending();
    TSettingsTable& t = cams();
    if (!t.hasCurrent()) return;
    clipboardColumns_ = t.columns();
    clipboardRow_.clear();
    for (const QString& c : clipboardColumns_) clipboardRow_.append(t[c]);
    if (pasteEnabledChanged) pasteEnabledChanged(true);
}

// Writes the copied values into the current camera and does nothing if no copy was made. The row's
// own Id and the same two columns that a reset leaves alone are skipped. The camera's active state
// is pasted like the other settings.
void TCamPropsEditor::CamProfilePasteClick() {
    grid_->commitPending();
    TSettingsTable& t = cams();
    if (!t.hasCurrent() || clipboardRow_.isEmpty()) return;
    for (int i = 0; i < clipboardColumns_.size(); ++i) {
        const QString& c = clipboardColumns_[i];
        if (c.compare(camcol::Id, Qt::CaseInsensitive) == 0 || c.compare(camcol::FeASF, Qt::CaseInsensitive) == 0 ||
            c.compare(camcol::FeAsfPla, Qt::CaseInsensitive) == 0)
            continue;
        // A device serves only one camera.
        const bool device = c.compare(camcol::VideoSource, Qt::CaseInsensitive) == 0 ||
                            c.compare(camcol::AudioSource, Qt::CaseInsensitive) == 0;
        // The device columns are emptied, not left as they were, so the target camera loses its
        // own devices too and its video row then asks the user to choose one.
        db_->SetFieldValue(t, c, device ? QVariant(QString()) : clipboardRow_[i]);
    }
    model()->reload();
    UpdateCameraControlRows();
    if (rowValuesChanged) rowValuesChanged();
    if (slots_) slots_->RowTagChanged(0);
}

// --- remote preview -----------------------------------------------------------------------------------

QString TCamPropsEditor::RemotePreviewText(int camNo, const QString& localAddresses, const QString& streamUrlTemplate) {
    // Each camera has its own port: camera 1 gets 8081, camera 3 gets 8083.
    const int port = camNo + 8080;
    QString urls = streamUrlTemplate;
    // The line break is added right after the port, so the template should end each address with
    // [PORT]; anything behind it would begin a new line.
    urls.replace(QStringLiteral("[PORT]"), QString::number(port) + QStringLiteral("\r"));
    return QStringLiteral("Strumieniowanie umożliwia zdalną obserwację obrazu z kamery na innym komputerze "
                          "podłączonym do sieci lokalnej lub do internetu.\r\rAdres(y) IP tego komputera to: ") +
           localAddresses + QStringLiteral("\r\r") +
           QStringLiteral("Strumień z kamery nr %1 dostępny jest na porcie TCP %2.").arg(camNo).arg(port) +
           QStringLiteral("\r\r") +
           QStringLiteral("Aby uzyskać dostęp do strumienia z tej kamery, uruchom odtwarzacz multimedialny (np. "
                          "Windows Media Player lub VLC) i otwórz jeden z poniższych adresów URL:") +
           QStringLiteral("\r\r") + urls + QStringLiteral("\r") +
           QStringLiteral("Więcej o strumieniowaniu mówi rozdział 6 \"Podgląd zdalny (strumieniowanie)\" "
                          "podręcznika (Narzędzia → Pomoc → Plik pomocy).");
}

// The order matters. Escaping comes first, so that characters such as < in the text show as text
// and the tags added afterwards stay intact. The URL pattern stops at white space, so a carriage
// return ends an address before it is turned into a line break.
QString TCamPropsEditor::LinkedHtml(const QString& text) {
    static const QRegularExpression url(QStringLiteral(R"(\b((?:mms|https?)://[^\s<>"]+))"));
    QString html = text.toHtmlEscaped();
    html.replace(url, QStringLiteral("<a href=\"\\1\">\\1</a>"));
    html.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>");
}

// The three callbacks are optional: a missing address or template source gives an empty text, and
// without showInfoWindow nothing is shown.
void TCamPropsEditor::ShowRemotePreviewInfo() {
    const QString text = RemotePreviewText(cams()[camcol::Id].toInt(), localAddresses ? localAddresses() : QString(),
                                           streamUrlTemplate ? streamUrlTemplate() : QString());
    if (showInfoWindow) showInfoWindow(QStringLiteral("Podgląd zdalny"), LinkedHtml(text));
}
