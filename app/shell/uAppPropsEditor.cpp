/*
 * Presents the program's settings as a tree of grid rows and stores each edit at once in the
 * current AppProps row. The constructor ties the grid's model to read() and write(), and
 * buildRows() supplies rows that name the field they stand for. Capture start settings and the
 * password take their own paths; the other fields are stored as given. After storing, optional
 * callbacks pass some changes on to the program. The shortcut is not typed as text but taken from
 * key presses on its row, caught by the event filter.
 */
#include "uAppPropsEditor.h"

#include <QKeyEvent>

#include "app/settings/uAccessPassword.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uCaptureStartSettings.h"
#include "app/settings/uDatabase.h"
#include "app/ui/uMainMessageBox.h"
#include "uVirtualKeys.h"

namespace {
using K = TPropKind;
const QString kBadShortcut =
    QStringLiteral("Skrót klawiaturowy służący do przywoływania okna programu nie jest prawidłowy.");
const QString kRestartNeeded = QStringLiteral("Zmiana zostanie uwzględniona przy kolejnym uruchomieniu programu.");
}  // namespace

TAppPropsEditor::TAppPropsEditor(TPropertyGrid* grid, TSettingsDatabase* db, QObject* parent)
    : QObject(parent), grid_(grid), db_(db) {
    // The callbacks hold this editor's pointer, so the model must not call them after the editor
    // is gone.
    TPropertyModel* m = model();
    m->read = [this](const TPropRow& row) { return read(row); };
    m->write = [this](const TPropRow& row, const QVariant& v) { write(row, v); };
    m->editable = [](int) { return true; };
    m->displayText = [this](const TPropRow& row, const QVariant& v) -> QString {
        if (row.field == appcol::HideShortcut) {
            // Without a shortcutText callback the packed number itself is shown. A null text
            // becomes an empty one to differ from the null returned for the other rows.
            const QString text = shortcutText ? shortcutText(v.toInt()) : QString::number(v.toInt());
            return text.isNull() ? QStringLiteral("") : text;  // no shortcut: an empty cell
        }
        return {};
    };
    grid_->installEventFilter(this);
}

TSettingsTable& TAppPropsEditor::app() const { return db_->AppProps(); }

void TAppPropsEditor::buildRows() {
    std::vector<TPropRow> rows;
    // Returns the index of the new row, which its children pass as parent, so a parent must be
    // added before them. An index stays valid when the vector grows; a reference would not.
    auto add = [&rows](int parent, const char* caption, const QString& field, K kind) {
        TPropRow r;
        r.caption = QString::fromUtf8(caption);
        r.field = field;
        r.kind = kind;
        r.parent = parent;
        rows.push_back(r);
        return int(rows.size()) - 1;
    };
    auto number = [&](int parent, const char* caption, const QString& field, double min, double max, double step) {
        const int r = add(parent, caption, field, K::Number);
        rows[size_t(r)].min = min, rows[size_t(r)].max = max, rows[size_t(r)].step = step;
        return r;
    };
    // Categories have parent -1 and no field, so read() gives them no value.
    const int start = add(-1, "Uruchamianie", {}, K::Category);
    add(start, "Uruchamiaj program przy starcie systemu", appcol::Autostart, K::Check);
    const int hide = add(start, "Ukryj okno programu po uruchomieniu", appcol::HideOnStart, K::Check);
    // This row gets its value from vgAppPropsKeyDown, which recognises it by its field name.
    add(hide, "Przywołaj okno po naciśnięciu klawiszy", appcol::HideShortcut, K::Info);
    const int pwd = add(start, "Zabezpiecz dostęp do programu", appcol::PwdProtectionEnabled, K::Check);
    const int pass = add(pwd, "Hasło", appcol::PwdProtection, K::Password);
    rows[size_t(pass)].hashed = true;
    const int capture = add(-1, "Przechwytywanie", {}, K::Category);
    add(capture, "Włącz przechwytywanie po uruchomieniu programu", appcol::Autocap, K::Check);
    rows[size_t(add(capture, "Włączaj i wyłączaj przechwytywanie wg harmonogramu", appcol::SchedCap, K::Check))]
        .hint = QStringLiteral("Przechwytywanie będzie wykonywane wg ustalonego harmonogramu");
    const int time = add(capture, "Przełącz nagrywanie do nowego pliku po przekroczeniu limitu czasu",
                         appcol::TimeLimitEnabled, K::Check);
    number(time, "Maksymalna długość nagrania [minuta]", appcol::TimeLimit, 1, 9999, 1);
    const int size = add(capture, "Przełącz nagrywanie do nowego pliku po przekroczeniu rozmiaru pliku",
                         appcol::SizeLimitEnabled, K::Check);
    number(size, "Maksymalny rozmiar pliku [MB]", appcol::SizeLimit, 1, 9999, 1);
    const int upkeep = add(-1, "Konserwacja", {}, K::Category);
    add(upkeep, "Usuwaj najstarsze nagrania, gdy brakuje miejsca na dysku", appcol::AutoFree, K::Check);
    const int older = add(upkeep, "Usuwaj nagrania starsze niż", appcol::FreeOlderThanEnabled, K::Check);
    number(older, "Liczba dni", appcol::FreeOlderThan, 1, 9999, 1);
    number(upkeep, "Maksymalna liczba wpisów w Dzienniku zdarzeń", appcol::MaxLogRecords, 0, 999999, 100);
    const int look = add(-1, "Wygląd", {}, K::Category);
    add(look, "Rysuj okno programu przy zastosowaniu stylu Aero (jeśli dostępny)", appcol::ENABLEAERO, K::Check);
    const int advanced = add(-1, "Zaawansowane", {}, K::Category);
    add(advanced, "Włącz renderowanie kodeków innych firm (niezalecane)", appcol::USEEXTERNALCODECS, K::Check);
    add(advanced, "Wyłącz zaawansowane renderowanie obrazu (tryb awaryjny)", appcol::DISABLEVMR9, K::Check);
    model()->setRows(std::move(rows));
    grid_->setCaptionWidth(520);
}

QVariant TAppPropsEditor::read(const TPropRow& row) const {
    // The grid gets an empty value, not an exception, while the database is closed or the table
    // has no row.
    if (!db_->isOpen() || !app().hasCurrent() || row.field.isEmpty()) return {};
    // These two come from readCaptureStartSettings and are written through setCaptureStartSetting,
    // so both directions must stay paired.
    if (row.field == appcol::Autocap || row.field == appcol::SchedCap) {
        const TCaptureStartSettings s = readCaptureStartSettings(*db_);
        return row.field == appcol::Autocap ? s.Autocap : s.SchedCap;
    }
    // The password cell shows only whether one is set; the grid never receives its hash.
    if (row.field == appcol::PwdProtection)
        return app()[appcol::PwdProtection].toByteArray().isEmpty() ? QVariant() : QVariant(QStringLiteral("*"));
    return app()[row.field];
}

// Does nothing without an open database and a current row. The special fields return early, so the
// general store further down never sees them.
void TAppPropsEditor::write(const TPropRow& row, const QVariant& value) {
    if (!db_->isOpen() || !app().hasCurrent()) return;
    const QString& f = row.field;
    if (f == appcol::Autocap || f == appcol::SchedCap) {
        setCaptureStartSetting(*db_, f, value.toBool());  // AutocapChange / SchedCapChange
        return;
    }
    if (f == appcol::PwdProtection) {
        const QString typed = value.toString();
        if (typed.isEmpty()) return;  // an empty entry keeps the stored hash
        // Only the hash is stored; the typed text goes no further than this call.
        db_->SetFieldValue(app(), f, hashAccessPassword(typed));
        return;
    }
    // TimeLimitEnabledChange / SizeLimitEnabledChange: the two limits exclude each other.
    if (value.toBool() && f == appcol::TimeLimitEnabled) db_->SetFieldValue(app(), appcol::SizeLimitEnabled, false);
    // The other limit is switched off before this one is stored: with the size limit on, ticking
    // the time limit writes SizeLimitEnabled false, then TimeLimitEnabled true. Unticking a limit
    // leaves the other alone.
    if (value.toBool() && f == appcol::SizeLimitEnabled) db_->SetFieldValue(app(), appcol::TimeLimitEnabled, false);
    db_->SetFieldValue(app(), f, value);
    // The callbacks run after the store, so one that reads the table finds the new value. Each may
    // be unset and is then skipped.
    if (f == appcol::Autostart && autostartChange) autostartChange(value.toBool());
    if (f == appcol::HideOnStart && hideOnStartChange) hideOnStartChange(value.toBool());
    if (f == appcol::ENABLEAERO && enableAeroChange) enableAeroChange(value.toBool());
    // Shown for switching on as well as off.
    if (f == appcol::USEEXTERNALCODECS || f == appcol::DISABLEVMR9)  // editChangedRestartNeedWarning
        MainMessageBox(kRestartNeeded, mb::kOk | mb::kIconInformation);
}

// Returns true only when the key press became the new shortcut; on false the grid handles the key
// as usual.
bool TAppPropsEditor::vgAppPropsKeyDown(int qtKey, Qt::KeyboardModifiers modifiers) {
    const int r = model()->rowOf(grid_->currentIndex());
    // The sign test must come first, since a negative row would turn into a huge index.
    if (r < 0 || model()->rows()[size_t(r)].field != appcol::HideShortcut) return false;
    // Ctrl or Alt is required; Shift alone is not enough.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) return false;
    const int vk = virtualKeyOf(qtKey, Qt::NoModifier);
    // Codes up to 26 are turned away, so 27 is the lowest that can be stored.
    if (vk <= 26) return false;
    // The low byte holds the key code and the bits above it the modifiers: code 0x4B with Ctrl and
    // Shift gives 0x4B | 0x2000 | 0x4000 = 0x604B.
    int packed = vk & 0xFF;
    if (modifiers & Qt::ShiftModifier) packed |= 0x2000;
    if (modifiers & Qt::ControlModifier) packed |= 0x4000;
    if (modifiers & Qt::AltModifier) packed |= 0x8000;
    db_->SetFieldValue(app(), appcol::HideShortcut, packed);
    // The value was stored past the model, so the grid shows it only after a reload.
    model()->reload();
    // The callback takes no argument, so the new shortcut has to be stored before it is called. If
    // it reports failure, the message appears and the stored value stays.
    if (registerRestoreHotkey && !registerRestoreHotkey()) MainMessageBox(kBadShortcut, mb::kOk | mb::kIconError);
    return true;
}

// Returning true keeps an accepted shortcut from also acting as a key command in the grid.
bool TAppPropsEditor::eventFilter(QObject* watched, QEvent* e) {
    if (watched == grid_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (vgAppPropsKeyDown(k->key(), k->modifiers())) return true;
    }
    return QObject::eventFilter(watched, e);
}
