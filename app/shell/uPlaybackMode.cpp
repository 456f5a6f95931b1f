/*
 * Runs the playback mode of the main window: it builds the ribbon controls, prepares one player
 * per camera for a chosen time range, and moves all players together. A change of the range
 * restarts a short timer, whose end rebuilds the players through the camera slots' panel
 * operation. The seek bar counts tenths of a second; moving it only records a request, which the
 * next refresh tick carries out on each player. Camera 1 is the master for the clock, the bar and
 * the synchronization. Snapshots are saved as picture files, shown in a second viewer per panel,
 * and can then be copied, printed or opened.
 */
#include "uPlaybackMode.h"

#include <QActionGroup>
#include <QBuffer>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <map>

#include "app/capture/uKvDib.h"
#include "app/channel/uCameraChannels.h"
#include "app/journal/uEventLog.h"
#include "app/notify/uPictureFiles.h"
#include "app/playback/uKvAsfPla.h"
#include "app/settings/TThreadDB.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/slots/uCameraSlots.h"
#include "app/ui/uMainMessageBox.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"

namespace {

constexpr int64_t kBarStep = 1000000;       // one seek-bar step: 0.1 s
constexpr int64_t kEventBucket = 60000000;  // 6 s
// Positions are in units of 100 ns, so this is 5.0001 ms: a jump lands just past a marker and not
// on it.
constexpr int64_t kPastRecordingStart = 50001;
constexpr int64_t kStartLead = 2000000;  // 200 ms: time enough to start nine graphs
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTime dayStart(const QDate& d) { return QDateTime(d, QTime(0, 0)); }
QDateTime dayEnd(const QDate& d) { return QDateTime(d, QTime(23, 59, 59, 999)); }
// dayOfWeek is 1 for Monday to 7 for Sunday: a Wednesday (3) goes back 2 days, a Monday stays.
QDate mondayOf(const QDate& d) { return d.addDays(1 - d.dayOfWeek()); }

// The editors start at their minimum, which stands for "not chosen yet"; ModeChanged replaces only
// such values with defaults.
bool isUnset(const QDateTimeEdit* e) { return e->dateTime() <= e->minimumDateTime(); }

}  // namespace

// --- pure parts ------------------------------------------------------------------------------------

std::vector<TPlaybackEvent> GroupPlaybackEvents(const std::vector<TPlaybackEvent>& markers) {
    std::map<int64_t, TPlaybackEvent> buckets;  // ordered by number: chronological
    // emplace keeps the first marker of each bucket and drops the later ones, so the order of the
    // input decides which camera is named. Markers 61000000 and 119000000 share bucket 1, while
    // 120000000 opens bucket 2. The buckets are a fixed grid, so two markers close together on
    // either side of a boundary stay separate entries.
    for (const TPlaybackEvent& m : markers) buckets.emplace(m.Marker / kEventBucket, m);
    std::vector<TPlaybackEvent> out;
    for (auto& [bucket, e] : buckets) out.push_back(e);
    return out;
}

// Gives a window of the wanted width around pos, shifted inward at the ends of the timeline. With
// total 1000 and width 600, pos 100 first gives 0 to 400 and is extended to 0 to 600; pos 950
// first gives 650 to 1000 and is extended down to 400 to 1000. A timeline shorter than the width
// is returned whole, and a negative width asks for the full range.
std::pair<int, int> SeekWindow(int total, int pos, int width) {
    if (width < 0) return {0, total};
    int lo = std::max(pos - width / 2, 0);
    int hi = std::min(total, pos + width / 2);
    if (hi - lo < width) hi = std::min(total, hi + width - (hi - lo));
    if (hi - lo < width) lo = std::max(hi - width, 0);
    return {lo, hi};
}

// Works only from its arguments, with the current time passed in. A preset for one end returns the
// other end as it came, and an unknown name returns both unchanged.
std::pair<QDateTime, QDateTime> RangePreset(const QString& b, const QDateTime& start, const QDateTime& stop,
                                            const QDateTime& now) {
    const QDate today = now.date();
    if (b == "bbPlayStartTimeToday") return {dayStart(today), stop};
    if (b == "bbPlayStartTimeYesterday") return {dayStart(today.addDays(-1)), stop};
    if (b == "bbPlayStartTimeWeekStart") return {dayStart(mondayOf(today)), stop};
    if (b == "bbPlayEndTimeNow") return {start, now};
    // The range ends at the midnight that begins today, so nothing of today is included; the next
    // preset ends one day earlier in the same way.
    if (b == "bbPlayEndTimeToday") return {start, dayStart(today)};
    if (b == "bbPlayEndTimeYesterday") return {start, dayStart(today.addDays(-1))};
    if (b == "bbPlayStartStopTimeToday") return {dayStart(today), now};
    if (b == "bbPlayStartStopTimeYesterday") return {dayStart(today.addDays(-1)), dayStart(today)};
    if (b == "bbPlayStartStopTimeUpToday") return {dayStart(today.addDays(-1)), now};
    if (b == "bbPlayStartStopTimeThisWeek") return {dayStart(mondayOf(today)), now};
    if (b == "bbPlayStartStopTimeLastWeek") {
        // On a Wednesday, 7 days back is last week's Wednesday and its Monday lies 2 days before
        // that; 6 days on is the Sunday, taken to its last millisecond.
        const QDate monday = mondayOf(today.addDays(-7));
        return {dayStart(monday), dayEnd(monday.addDays(6))};
    }
    if (b == "bbPlayStartStopTimeThisMounth") return {dayStart(QDate(today.year(), today.month(), 1)), now};
    if (b == "bbPlayStartStopTimeLastMounth") {
        // Going to the first of the month before subtracting a month avoids days that the shorter
        // month lacks, and January leads to December of the year before.
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        return {dayStart(first), dayEnd(first.addDays(first.daysInMonth() - 1))};
    }
    return {start, stop};
}

QString FreeCopyName(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    if (!dir.exists(fileName)) return fileName;
    const QFileInfo info(fileName);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
        if (!dir.exists(candidate)) return candidate;
    }
}

// The jump is counted in seek-bar steps of 0.1 s: 5x has 40 steps, which is 4 s skipped for each
// second played. The names become the object names of the menu actions, and PlayRateSelect finds
// the actions by them.
const std::vector<TPlaybackMode::Rate>& TPlaybackMode::Rates() {
    // Each pulse adds (rate - 1) s to one second of normal playing.
    static const std::vector<Rate> rates = {
        {"bbPlayRateNormal", "Normalna", 0},
        {"bbPlayRate2", "2x - dwa razy szybciej", 10},
        {"bbPlayRate3", "3x - trzy razy szybciej", 20},
        {"bbPlayRate5", "5x - pięć razy szybciej", 40},
        {"bbPlayRate10", "10x - dziesięć razy szybciej", 90},
        {"bbPlayRate100", "100x - sto razy szybciej", 990},
    };
    return rates;
}

// --- creation --------------------------------------------------------------------------------------

TPlaybackMode::TPlaybackMode(TfKavroCCTV* window, TCameraSlots* cameraSlots, const QString& databasePath)
    : QObject(window), window_(window), slots_(cameraSlots), databasePath_(databasePath) {
    // TimPlaRender is a delay, stopped by its own handler; the other two timers keep ticking while
    // playback mode needs them.
    TimPlaRender.setInterval(400);
    TimPlaRefresh.setInterval(133);
    TimFastForward.setInterval(1000);
    connect(&TimPlaRender, &QTimer::timeout, this, [this] { TimPlaRenderTimer(); });
    connect(&TimPlaRefresh, &QTimer::timeout, this, [this] { TimPlaRefreshTimer(); });
    connect(&TimFastForward, &QTimer::timeout, this, [this] { TimFastForwardTimer(); });
    // The clock, the folder dialog and the start of programs are held as callables, and the rest
    // of the class reaches them only through these members.
    now = [] { return QDateTime::currentDateTime(); };
    chooseFolder = [this](const QString& title) { return QFileDialog::getExistingDirectory(window_, title); };
    startProgram = [](const QString& program, const QStringList& args) {
        // A program that is not on the search path is reported as false before any start is tried.
        // True means that the process was started, not that it did its work.
        if (QStandardPaths::findExecutable(program).isEmpty()) return false;
        return QProcess::startDetached(program, args);
    };
    // Closes the loop of preparation: PreparePlayback hands operation 2 to the slots, and they
    // call back here for the panels.
    slots_->panelOperation = [this](TDisplayPanel* panel, int operation, const QVariantList& args) {
        RunPanelOperation(panel, operation, args);
    };
    // Only sets a flag; a running BuildRange polls it through the callback it was given.
    slots_->panelOperationsCancelled = [this] { cancelPrepare_ = true; };
}

TPlaybackMode::~TPlaybackMode() = default;

// Gives each panel a range player and a snapshot viewer, both owned by the panel. An exception is
// logged for its camera and the loop goes on, so a panel may end up with no player, or with a
// player but no viewer; later code has to check for null.
void TPlaybackMode::CreatePlayers(const std::string& noRecordFile, bool restrictFilters, bool preferVMR9) {
    TPanelCursor c;
    for (bool ok = slots_->FirstPanel(c); ok; ok = slots_->NextPanel(c)) {
        TDisplayPanel* p = c.Panel;
        const int camNo = p->number();
        auto onLog = [](TKvAsfBase* sender, int level, const std::string& msg) {
            LogEvent(sender->CameraNo, level, QString::fromStdString(msg));
        };
        try {
            auto pla = makeKvAsf<TKvAsfPla>(camNo, restrictFilters, preferVMR9);
            pla->NoRecordFile = noRecordFile;
            pla->SetOnLog(onLog);
            p->Pla.reset(pla.release());
            auto shot = makeKvAsf<TKvAsfSimplePla>(camNo, restrictFilters, preferVMR9);
            shot->SetOnLog(onLog);
            p->Shot.reset(shot.release());
        } catch (const std::exception& e) {
            LogEvent(camNo, 5000, QString::fromUtf8(e.what()));
        }
    }
}

// The cast relies on CreatePlayers putting nothing but a TKvAsfPla into Pla. The result is null
// when the number has no panel or the player could not be made.
TKvAsfPla* TPlaybackMode::Player(int camera) const {
    TDisplayPanel* p = slots_->panel(camera);
    return p ? static_cast<TKvAsfPla*>(p->Pla.get()) : nullptr;
}

TKvAsfSimplePla* TPlaybackMode::ShotViewer(int camera) const {
    TDisplayPanel* p = slots_->panel(camera);
    return p ? static_cast<TKvAsfSimplePla*>(p->Shot.get()) : nullptr;
}

// --- ribbon ------------------------------------------------------------------------------------------

void TPlaybackMode::BuildRibbon(TRibbonGroup* g, QWidget* shotTab) {
    // The group is laid out in three rows of small buttons, so that the whole ribbon of playback
    // mode fits a window 1280 pixels wide: Start / Stop / Zdjęcie; the seek bar over the range
    // galleries and the position; precision / fine seek / rate; previous and next recording (icons,
    // their captions as hints) over the events list.
    bPlayStart_ = g->addButtonAt(QStringLiteral("bPlayStart"), QStringLiteral("  Start "), true, 0, 0);
    bPlayStart_->setToolTip(QStringLiteral("Uruchom odtwarzanie"));
    bPlayStop_ = g->addButtonAt(QStringLiteral("bPlayStop"), QStringLiteral(" Stop "), true, 1, 0);
    bPlayStop_->setToolTip(QStringLiteral("Zatrzymaj odtwarzanie"));
    // Both buttons are checkable and mirror each other by hand: StartClick and StopClick set the
    // two states, and StartDown and pressStop read them.
    bPlayStop_->setChecked(true);
    connect(bPlayStart_, &QToolButton::clicked, this, [this] { StartClick(); });
    connect(bPlayStop_, &QToolButton::clicked, this, [this] { StopClick(); });

    tbPlaySeek_ = new QSlider(Qt::Horizontal);
    tbPlaySeek_->setObjectName(QStringLiteral("tbPlaySeek"));
    tbPlaySeek_->setMinimumWidth(240);
    tbPlaySeek_->setRange(0, 1);
    g->addControlAt(tbPlaySeek_, 0, 1, 2);
    // The bar also moves when the program sets it. The refresh tick and PreparePlayback stop
    // TimPlaRefresh before they move it, so their changes raise no request here; a move made while
    // the timer runs counts as a seek.
    connect(tbPlaySeek_, &QSlider::valueChanged, this, [this] {
        if (TimPlaRefresh.isActive()) seekRequested_ = true;
    });

    // The range galleries: presets and the exact editors.
    auto editor = [](const char* name) {
        auto* e = new QDateTimeEdit();
        e->setObjectName(QLatin1String(name));
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
        e->setMinimumDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        // Starting at the minimum marks the editor as unset for isUnset.
        e->setDateTime(e->minimumDateTime());
        return e;
    };
    auto addEditor = [](QMenu* menu, const QString& caption, QWidget* edit, QWidget* extra = nullptr) {
        auto* box = new QWidget(menu);
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(6, 2, 6, 2);
        l->addWidget(new QLabel(caption, box));
        l->addWidget(edit);
        if (extra) l->addWidget(extra);
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(box);
        menu->addAction(action);
    };
    const struct Preset {
        const char* name;
        const char* caption;
        int galleries;  // 1 start, 2 stop, 4 position (whole range)
    } presets[] = {
        {"bbPlayStartTimeToday", "Od dzisiaj", 1},
        {"bbPlayStartTimeYesterday", "Od wczoraj", 1},
        {"bbPlayStartTimeWeekStart", "Od początku tygodnia", 1},
        {"bbPlayEndTimeNow", "Do teraz", 2},
        {"bbPlayEndTimeToday", "Do dzisiaj", 2},
        {"bbPlayEndTimeYesterday", "Do wczoraj", 2},
        {"bbPlayStartStopTimeToday", "Dzisiaj", 7},
        {"bbPlayStartStopTimeYesterday", "Wczoraj", 7},
        {"bbPlayStartStopTimeUpToday", "Od wczoraj", 7},
        {"bbPlayStartStopTimeThisWeek", "Ten tydzień", 7},
        {"bbPlayStartStopTimeLastWeek", "Poprzedni tydzień", 7},
        {"bbPlayStartStopTimeThisMounth", "Ten miesiąc", 7},
        {"bbPlayStartStopTimeLastMounth", "Poprzedni miesiąc", 7},
    };
    // Builds one drop-down from the presets whose bit is in "which": a preset with 7 (1 + 2 + 4)
    // appears in all three galleries, one with 2 only in the stop gallery.
    auto gallery = [&](const char* name, const char* hint, int which, int row, int column, int span) {
        auto* b = g->addButtonAt(QLatin1String(name), QString(), false, row, column, span);
        b->setToolTip(QString::fromUtf8(hint));
        b->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(b);
        menu->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
        for (const Preset& p : presets) {
            if (!(p.galleries & which)) continue;
            QAction* a = menu->addAction(QString::fromUtf8(p.caption));
            // The gallery's number is appended because the same preset can stand in three menus,
            // for example bbPlayStartStopTimeToday1, 2 and 4.
            a->setObjectName(QString::fromLatin1(p.name) + QString::number(which));
            const QString button = QString::fromLatin1(p.name);
            connect(a, &QAction::triggered, this, [this, button] { ApplyPreset(button); });
        }
        b->setMenu(menu);
        // Playback is paused as soon as a gallery opens, so the position holds still while a time
        // is being chosen.
        connect(menu, &QMenu::aboutToShow, this, [this] { pressStop(); });
        return b;
    };
    rgPlayStartTime_ = gallery("rgPlayStartTime", "Początek odtwarzania", 1, 1, 1, 1);
    rgPlayStopTime_ = gallery("rgPlayStopTime", "Koniec odtwarzania", 2, 1, 2, 1);
    bePlayStartTime_ = editor("bePlayStartTime");
    bePlayStartTime_->setToolTip(QStringLiteral("Początek"));
    addEditor(rgPlayStartTime_->menu(), QStringLiteral("Dokładnie"), bePlayStartTime_);
    bePlayStopTime_ = editor("bePlayStopTime");
    auto* nowButton = new QPushButton(QStringLiteral("Teraz"));
    nowButton->setObjectName(QStringLiteral("bePlayStopTimeNow"));
    connect(nowButton, &QPushButton::clicked, this, [this] { bePlayStopTime_->setDateTime(now()); });
    addEditor(rgPlayStopTime_->menu(), QStringLiteral("Koniec"), bePlayStopTime_, nowButton);
    // Connected after the editors have received their first value, so building the ribbon does not
    // set off a preparation.
    connect(bePlayStartTime_, &QDateTimeEdit::dateTimeChanged, this, [this] { rangeChanged(); });
    connect(bePlayStopTime_, &QDateTimeEdit::dateTimeChanged, this, [this] { rangeChanged(); });

    // The position gallery: the clock, steps, whole-range presets and the exact time.
    rgPlayPosition_ = gallery("rgPlayPosition", "Bieżąca pozycja", 4, 2, 1, 2);
    QMenu* pm = rgPlayPosition_->menu();
    pm->addSeparator()->setText(QStringLiteral("Ustaw bieżącą pozycję"));
    const struct Step {
        const char* caption;
        int seconds;
        QKeySequence key;
    } steps[] = {
        {"Godzinę wcześniej", -3600, {}},
        {"Godzinę później", 3600, {}},
        {"Minutę wcześniej", -60, QKeySequence(Qt::SHIFT | Qt::Key_P)},
        {"Minutę później", 60, QKeySequence(Qt::SHIFT | Qt::Key_F)},
        {"Sekundę wcześniej", -1, QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Sekundę później", 1, QKeySequence(Qt::CTRL | Qt::Key_F)},
    };
    for (const Step& s : steps) {
        QAction* a = pm->addAction(QString::fromUtf8(s.caption));
        a->setObjectName(QStringLiteral("bPlayStep%1").arg(s.seconds));
        if (!s.key.isEmpty()) {
            a->setShortcut(s.key);
            a->setShortcutContext(Qt::ApplicationShortcut);
            window_->addAction(a);  // the keys work while the menu is closed
        }
        const int seconds = s.seconds;
        connect(a, &QAction::triggered, this, [this, seconds] { StepPosition(seconds); });
    }
    bePlayCurrentTime_ = editor("bePlayCurrentTime");
    addEditor(pm, QStringLiteral("Dokładnie"), bePlayCurrentTime_);
    // Runs after the gallery's own handler for this signal, so playback is already paused. It
    // copies camera 1's time into the editor and then brings every player to that time. Without an
    // opened player for camera 1 the editor keeps its old value.
    connect(pm, &QMenu::aboutToShow, this, [this] {
        TKvAsfPla* p = Player(1);
        if (!p || !p->Opened()) return;
        // Keeps the change below from being taken for the user's and seeking through
        // dateTimeChanged; the loop that follows seeks in any case, even when the value did not
        // change and no signal came.
        editing_ = true;
        bePlayCurrentTime_->setDateTime(p->GetCurrentTime());
        editing_ = false;
        for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam)
            if (TKvAsfPla* q = Player(cam)) q->SeekToTime(bePlayCurrentTime_->dateTime());
    });
    // An exact time goes straight to the players and not through the bar, so the width of the seek
    // window does not limit it.
    connect(bePlayCurrentTime_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
        if (editing_) return;
        for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam)
            if (TKvAsfPla* q = Player(cam)) q->SeekToTime(t);
    });

    // Precision and fine seek.
    auto* prec = g->addButtonAt(QStringLiteral("rgPlaySeekPrec"), QStringLiteral("Precyzja przewijania"), false, 0, 3);
    prec->setPopupMode(QToolButton::InstantPopup);
    auto* precMenu = new QMenu(prec);
    precision_ = new QActionGroup(this);
    const struct {
        const char* caption;
        // In seek-bar steps of 0.1 s: 864000 steps are 86400 s, one day. The value -1 selects the
        // full range in SeekWindow.
        int width;
    } widths[] = {{"Najmniejsza (Pełny zakres)", -1},
                  {"Mała (Doba)", 864000},
                  {"Średnia (Godzina)", 36000},
                  {"Wysoka (Minuta)", 600},
                  {"Najwyższa (10 sekund)", 100}};
    for (const auto& w : widths) {
        QAction* a = precMenu->addAction(QString::fromUtf8(w.caption));
        a->setCheckable(true);
        a->setData(w.width);
        precision_->addAction(a);
        const int width = w.width;
        connect(a, &QAction::triggered, this, [this, width] {
            pressStop();
            ApplySeekPrecision(width);
        });
    }
    // The full range has to stay the first entry, because PreparePlayback also resets the
    // precision by checking the front action.
    precision_->actions().front()->setChecked(true);
    prec->setMenu(precMenu);

    auto* fine = g->addButtonAt(QStringLiteral("bPlaySeekPrec"), QStringLiteral("Przewijanie precyzyjne"), false, 1, 3);
    fine->setPopupMode(QToolButton::InstantPopup);
    auto* fineMenu = new QMenu(fine);
    const struct {
        const char* caption;
        // The unit is in seek-bar steps, so the minutes slider covers 60 times 600 steps to either
        // side.
        int range, unit;
    } fines[] = {{"Doby", 28, 864000}, {"Godziny ", 24, 36000}, {"Minuty   ", 60, 600}, {"Sekundy", 60, 10}};
    for (const auto& f : fines) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(-f.range, f.range);
        slider->setProperty("unit", f.unit);
        slider->setObjectName(QStringLiteral("fine%1").arg(f.unit));
        slider->setMinimumWidth(240);
        fineSliders_.push_back(slider);
        addEditor(fineMenu, QString::fromUtf8(f.caption), slider);
        // The position is the sum of all sliders on top of the base taken when the menu opened:
        // hours at 2 and seconds at -5 give 2 * 36000 - 5 * 10 = 71950 steps from the base. The
        // bar cuts the result to its current window.
        connect(slider, &QSlider::valueChanged, this, [this] {
            int pos = fineBase_;
            for (QSlider* s : fineSliders_) pos += s->value() * s->property("unit").toInt();
            tbPlaySeek_->setValue(pos);
        });
    }
    connect(fineMenu, &QMenu::aboutToShow, this, [this] {
        pressStop();
        fineBase_ = tbPlaySeek_->value();
        const int window = tbPlaySeek_->maximum() - tbPlaySeek_->minimum();
        for (QSlider* s : fineSliders_) {
            // With signals on, setting one slider to zero would add the old values of the others
            // to the new base and move the bar.
            QSignalBlocker block(s);
            s->setValue(0);
            // A slider is of use only when the window holds at least two of its units: in a window
            // of one hour (36000 steps) the hours slider gives 1 and is disabled, the minutes
            // slider gives 60 and is enabled.
            s->setEnabled(window > 0 && window / s->property("unit").toInt() > 1);
        }
    });
    fine->setMenu(fineMenu);

    // Recordings: previous, next, the list.
    auto* prev = g->addButtonAt(QStringLiteral("dxBarButton5"), QStringLiteral("Poprzednie zdarzenie"), false, 0, 4);
    auto* next = g->addButtonAt(QStringLiteral("dxBarButton4"), QStringLiteral("Następne zdarzenie"), false, 0, 5);
    const struct {
        QToolButton* button;
        QStyle::StandardPixmap icon;
    } jumps[] = {{prev, QStyle::SP_MediaSkipBackward}, {next, QStyle::SP_MediaSkipForward}};
    for (const auto& j : jumps) {
        j.button->setIcon(j.button->style()->standardIcon(j.icon));
        j.button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Only the icon is shown, so the caption stays reachable as the hint.
        j.button->setToolTip(j.button->text());
    }
    connect(prev, &QToolButton::clicked, this, [this] { JumpToRecording(false); });
    connect(next, &QToolButton::clicked, this, [this] { JumpToRecording(true); });
    auto* events = g->addButtonAt(QStringLiteral("bPlayEvents"), QStringLiteral("Zdarzenia"), false, 1, 4, 2);
    events->setPopupMode(QToolButton::InstantPopup);
    auto* eventsMenu = new QMenu(events);
    eventsMenu->setObjectName(QStringLiteral("bPlayEventsPopup"));
    // The list depends on the prepared range, so it is filled again at each opening.
    connect(eventsMenu, &QMenu::aboutToShow, this, [this, eventsMenu] { FillEventsMenu(eventsMenu); });
    events->setMenu(eventsMenu);

    // Rates: one checked item of the group "Szybkość odtwarzania".
    auto* rateButton = g->addButtonAt(QStringLiteral("sPlayRate"), QStringLiteral("Szybkość odtwarzania"), false, 2, 3);
    rateButton->setPopupMode(QToolButton::InstantPopup);
    auto* rateMenu = new QMenu(rateButton);
    auto* rates = new QActionGroup(this);
    for (const Rate& r : Rates()) {
        QAction* a = rateMenu->addAction(QString::fromUtf8(r.caption));
        a->setObjectName(QLatin1String(r.name));
        a->setCheckable(true);
        a->setChecked(r.jump == 0);
        rates->addAction(a);
        if (r.jump == 0) {
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
            a->setShortcutContext(Qt::ApplicationShortcut);
            // Adding the action to the window as well lets Ctrl+0 work while the menu is closed.
            window_->addAction(a);
        }
        const int jump = r.jump;
        connect(a, &QAction::triggered, this, [this, jump] { PlayRateSelect(jump); });
    }
    rateButton->setMenu(rateMenu);
    rateButton_ = rateButton;

    auto* shot = g->addButtonAt(QStringLiteral("bbPlayShot"), QStringLiteral("Zdjęcie"), false, 2, 0);
    connect(shot, &QToolButton::clicked, this, [this] { TakeSnapshots(true); });

    // The snapshot tab's commands and the per-camera menu.
    auto* ribbon = window_->ribbon();
    TRibbonGroup* sg = ribbon->addGroup(shotTab, QStringLiteral("gShot"), QStringLiteral("Zdjęcie"));
    ribbon->moveGroup(sg, shotTab, 0);
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
    } commands[] = {
        {"bbShotSave", "Zapisz", "Zapisuje zdjęcia do wybranego katalogu"},
        {"bbShotPrint", "Drukuj", "Otwiera zdjęcia w domyślnym edytorze obrazów i wywołuje polecenie drukowania"},
        {"bbShotEdit", "Edytuj", "Otwiera zdjęcia w domyślnym edytorze obrazów"},
    };
    // The index doubles as the command number of ShotOperation (0 save, 1 print, 2 edit), so the
    // order of the table matters. A click on the button itself takes the snapshots of all cameras,
    // its menu a selection.
    for (int i = 0; i < 3; ++i) {
        auto* b = sg->addButton(QLatin1String(commands[i].name), QString::fromUtf8(commands[i].caption));
        b->setToolTip(QString::fromUtf8(commands[i].hint));
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setMenu(SelectionMenu(b, i));
        connect(b, &QToolButton::clicked, this, [this, i] { ShotOperation(i, -1); });
    }
    RefreshRangeCaptions();
}

// The selection is -1 for all cameras, 0 for those whose panel is visible, and otherwise the
// camera's number, as ShotOperation reads it.
QMenu* TPlaybackMode::SelectionMenu(QWidget* parent, int command) {
    auto* m = new QMenu(parent);
    auto add = [&](const QString& caption, int selection) {
        connect(m->addAction(caption), &QAction::triggered, this,
                [this, command, selection] { ShotOperation(command, selection); });
    };
    add(QStringLiteral("Wszystkie"), -1);
    add(QStringLiteral("Aktualnie wyświetlane"), 0);
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam) add(QStringLiteral("Kamera %1").arg(cam), cam);
    return m;
}

// The button takes new snapshots from the live picture, while its menu saves those already taken
// (command 0) and takes none.
void TPlaybackMode::AttachSurveillanceShot(QToolButton* survShot) {
    survShot->setToolTip(QStringLiteral("Wykonaj zdjęcie"));
    survShot->setPopupMode(QToolButton::MenuButtonPopup);
    survShot->setMenu(SelectionMenu(survShot, 0));
    connect(survShot, &QToolButton::clicked, this, [this] { TakeSnapshots(false); });
}

// --- mode ------------------------------------------------------------------------------------------

void TPlaybackMode::ModeChanged(int mode) {
    if (mode == 1) {
        // Setting an unset end raises rangeChanged, which leads to the first preparation 400 ms
        // later. When both ends are already chosen, the players stay as they were and only the
        // refresh starts again.
        if (isUnset(bePlayStopTime_)) bePlayStopTime_->setDateTime(now());
        if (isUnset(bePlayStartTime_)) bePlayStartTime_->setDateTime(dayStart(now().date().addDays(-1)));
        TimPlaRefresh.start();
    } else {
        pressStop();
        TimPlaRefresh.stop();
        TimFastForward.stop();
    }
}

// Stops the timers first, so that no tick seeks or rebuilds a player after its pause. Exceptions
// are caught per camera, and a failing player does not keep the others running.
void TPlaybackMode::Leave() {
    TimPlaRender.stop();
    TimPlaRefresh.stop();
    TimFastForward.stop();
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam) {
        try {
            if (TKvAsfPla* p = Player(cam)) p->Pause();
        } catch (const std::exception& e) {
            LogEvent(cam, 3000, QString::fromUtf8(e.what()));
        }
    }
}

void TPlaybackMode::RefreshRangeCaptions() {
    // Until BuildRibbon has run there are no captions to set.
    if (!rgPlayStartTime_) return;
    rgPlayStartTime_->setText(bePlayStartTime_->dateTime().toString(kTimeFormat));
    rgPlayStopTime_->setText(bePlayStopTime_->dateTime().toString(kTimeFormat));
}

bool TPlaybackMode::StartDown() const { return bPlayStart_ && bPlayStart_->isChecked(); }

// Does nothing while Stop is already down, so it can be called before any action that needs
// playback paused, without pausing twice.
void TPlaybackMode::pressStop() {
    if (bPlayStop_ && !bPlayStop_->isChecked()) StopClick();
}

// Goes through the slider's valueChanged: with the refresh timer running this becomes a seek of
// all players, and with the timer stopped it only moves the bar.
void TPlaybackMode::setBar(int position) { tbPlaySeek_->setValue(position); }

void TPlaybackMode::StartClick() {
    // A click toggles a checkable button, so a second click on Start would release it; setting
    // both states keeps the pair consistent.
    bPlayStart_->setChecked(true);
    bPlayStop_->setChecked(false);
    // All players start at one moment of the (shared, monotonic) reference clock, so that they
    // run in step however long the nine starts take.
    int64_t runAt = 0;
    // The first opened player with a non-zero time supplies the reference. If there is none, runAt
    // stays 0 and the lead is not added.
    for (int cam = 1; cam <= TCameraSlots::kSlotCount && runAt == 0; ++cam)
        if (TKvAsfPla* p = Player(cam); p && p->Opened()) runAt = p->ReferenceTime();
    if (runAt) runAt += kStartLead;
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam) {
        TKvAsfPla* p = Player(cam);
        if (!p) continue;
        try {
            p->PlayAt(runAt);
        } catch (const std::exception& e) {
            LogEvent(cam, 3000, QString::fromUtf8(e.what()));
        }
    }
}

void TPlaybackMode::StopClick() {
    bPlayStart_->setChecked(false);
    bPlayStop_->setChecked(true);
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam)
        if (TKvAsfPla* p = Player(cam)) p->Pause();
}

void TPlaybackMode::rangeChanged() {
    RefreshRangeCaptions();
    // Starting a running timer begins its 400 ms anew, so several changes in a row, such as both
    // ends set by a preset, lead to a single preparation.
    TimPlaRender.start();
}

void TPlaybackMode::ApplyPreset(const QString& button) {
    // Both ends are worked out before either editor changes, so the second does not depend on the
    // first one's new value.
    const auto [start, stop] = RangePreset(button, bePlayStartTime_->dateTime(), bePlayStopTime_->dateTime(), now());
    bePlayStartTime_->setDateTime(start);
    bePlayStopTime_->setDateTime(stop);
}

void TPlaybackMode::TimPlaRenderTimer() {
    // The timer repeats by itself; without this stop it would prepare the players again every 400
    // ms.
    TimPlaRender.stop();
    const QDateTime start = bePlayStartTime_->dateTime(), stop = bePlayStopTime_->dateTime();
    // Only a range with its start before its stop is prepared. Otherwise the stop moves to one day
    // after the start, which raises rangeChanged and brings control back here with a valid range.
    if (start < stop)
        PreparePlayback();
    else
        bePlayStopTime_->setDateTime(start.addDays(1));
}

// --- preparing -------------------------------------------------------------------------------------

void TPlaybackMode::PreparePlayback() {
    // With the refresh stopped, no tick touches the players while they are rebuilt, and the later
    // setBar(0) is not taken for a seek.
    TimPlaRefresh.stop();
    LogEvent(0, 1000, QStringLiteral("Przygotowywanie odtwarzania..."));
    // Cleared before the work begins, or an earlier cancellation would also end this preparation.
    cancelPrepare_ = false;
    try {
        // The order of the arguments is fixed: RunPanelOperation reads the start at index 0 and
        // the stop at index 1.
        slots_->RunOnAllPanels(2, {bePlayStartTime_->dateTime(), bePlayStopTime_->dateTime()});
    } catch (const EAbort&) {
        // cancelled: the players built so far are shown
    }
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam) {
        TKvAsfPla* p = Player(cam);
        if (!p) continue;
        try {
            p->ShowTimeline();
        } catch (const std::exception& e) {
            LogEvent(cam, 5000, QString::fromUtf8(e.what()));
        }
    }
    LogEvent(0, 1000, QStringLiteral("Odtwarzanie przygotowane."));
    ++prepareCount_;
    // Checking an action by program does not emit triggered, so the precision has to be applied as
    // well. The full range comes before the move to 0, since a narrow window left from before
    // could begin above 0 and hold the bar there.
    precision_->actions().front()->setChecked(true);
    ApplySeekPrecision(-1);
    setBar(0);
    // The mode may have changed since the range was edited; the refresh must not run outside
    // playback mode.
    if (window_->mode() == 1) TimPlaRefresh.start();
}

void TPlaybackMode::RunPanelOperation(TDisplayPanel* panel, int operation, const QVariantList& args) {
    // This class handles only the preparing operation and ignores the other numbers.
    if (operation != 2) return;
    const int camNo = panel->number();
    auto* pla = static_cast<TKvAsfPla*>(panel->Pla.get());
    if (!pla) return;
    try {
        TThreadDB db(databasePath_);
        QSqlQuery& q = db.Query(QStringLiteral("select * from CamProps where ID = ?"), {camNo});
        // A camera without a row in CamProps has no folder to search, so its player is left as it
        // is.
        if (!q.next()) return;
        const std::string folder = q.value(camcol::RecordingOutput).toString().toStdString();
        pla->BuildRange(folder, RecordingFileMask(camNo), args.value(0).toDateTime(), args.value(1).toDateTime(),
                        [this] { return cancelPrepare_.load(); });
    } catch (const EKvAsfPlaCancelled&) {
        pla->GetDebugText(true);  // stopped by the user: the window logs the cancelled operation once
    } catch (const std::exception& e) {
        // The error ends here, so the other panels can still be prepared. The trace receives the
        // message with the player's debug text, the event log the message alone.
        const QString message = QString::fromUtf8(e.what());
        LogTrace(camNo, message + "\n\r\n\r" + QString::fromStdString(pla->GetDebugText(true)));
        LogEvent(camNo, 5000, message);
    }
}

// --- the clock -------------------------------------------------------------------------------------

void TPlaybackMode::TimPlaRefreshTimer() {
    // The timer is stopped for the whole tick, so bar moves made here raise no seek request. The
    // Restart object starts it again on every way out, including an exception, and the interval
    // counts from the end of the work.
    TimPlaRefresh.stop();
    struct Restart {
        QTimer& t;
        ~Restart() { t.start(); }
    } restart{TimPlaRefresh};
    try {
        const bool seek = seekRequested_;
        if (seek) {
            // While playing, the rate's jump is added to the bar: at 1200 with rate 5x the target
            // is 1240 steps, or 124 s. A paused seek goes exactly to the bar.
            const int64_t pos = int64_t(tbPlaySeek_->value() + (StartDown() ? rateJump_ : 0)) * kBarStep;
            for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam)
                if (TKvAsfPla* p = Player(cam)) p->SetPosition(pos);
            // Cleared only after all players were moved; if one throws, the request remains and
            // the next tick tries again.
            seekRequested_ = false;
            // A tick that seeks skips the bar update from camera 1 below, so after a jump the bar
            // is moved here. The next jump would otherwise start from the old place.
            if (rateJump_ > 0) setBar(int(pos / kBarStep));
        }
        TKvAsfPla* first = Player(1);
        if (rgPlayPosition_ && first)
            rgPlayPosition_->setText(QStringLiteral("    %1    ").arg(first->GetCurrentTime().toString(kTimeFormat)));
        // Without a seek the bar follows camera 1. Reading it back right after a seek is left to
        // the next tick.
        if (!seek && first) {
            setBar(int(first->GetPosition() / kBarStep));
            SynchronizePlayers();
        }
    } catch (const std::exception& e) {
        LogEvent(0, 3000, QString::fromUtf8(e.what()));
    }
}

void TPlaybackMode::TimFastForwardTimer() {
    // Only asks for a seek; the next refresh tick adds rateJump_ and moves the players. Outside
    // playback mode or while paused the pulse has no effect.
    if (TimPlaRefresh.isActive() && StartDown()) seekRequested_ = true;
}

void TPlaybackMode::PlayRateSelect(int jump) {
    rateJump_ = jump;
    // Matches the menu to the jump, so a rate set from code is shown too. setChecked does not emit
    // triggered, so this does not call itself again.
    for (const Rate& r : Rates()) {
        auto* a = window_->findChild<QAction*>(QLatin1String(r.name));
        if (a) a->setChecked(r.jump == jump);
        if (a && r.jump == jump && rateButton_)
            rateButton_->setToolTip(QStringLiteral("Szybkość odtwarzania: ") + a->text());
    }
    if (jump > 0)
        TimFastForward.start();
    else
        TimFastForward.stop();
}

// Brings the other cameras back to the position of camera 1. It is called on refresh ticks but
// works at most once per SyncIntervalMs unless forced.
void TPlaybackMode::SynchronizePlayers(bool force) {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    if (!force && clock.elapsed() - lastSync_ < SyncIntervalMs) return;
    TKvAsfPla* first = Player(1);
    if (first && first->Opened()) {
        const int64_t master = first->GetPosition();
        for (int cam = 2; cam <= TCameraSlots::kSlotCount; ++cam) {
            TKvAsfPla* p = Player(cam);
            if (!p || !p->Opened()) continue;
            // Positive when the camera lags behind camera 1. The threshold is 1.9 s: a difference
            // of 25000000 is corrected and logged as 2500 ms, while one of 1 s is left alone,
            // which avoids a visible jump for small drifts.
            const int64_t diff = master - p->GetPosition();
            if (std::llabs(diff) <= 19000000) continue;
            p->SetPosition(master);
            LogEvent(cam, 1000, QStringLiteral("Synchronizacja odtwarzacza. Jitter [ms]: %1").arg(diff / 10000));
        }
    }
    // Recorded even when camera 1 is not open, so the next attempt also waits for the full
    // interval.
    lastSync_ = clock.elapsed();
}

void TPlaybackMode::ApplySeekPrecision(int width) {
    pressStop();
    TKvAsfPla* first = Player(1);
    // Timeline length in bar steps, so a prepared day gives 864000. Without a player for camera 1
    // the bar keeps a minimal range of 0 to 1.
    const int total = first ? int(first->GetTimelineLength() / kBarStep) : 1;
    const auto [lo, hi] = SeekWindow(total, tbPlaySeek_->value(), width);
    // Narrowing the range can shift the bar's value; with signals blocked, that shift does not
    // seek the players.
    QSignalBlocker block(tbPlaySeek_);
    tbPlaySeek_->setRange(lo, hi);
}

// One second is 10 steps, so an hour back is -36000. The bar stops at the edge of its current
// window, so a high precision also shortens the step.
void TPlaybackMode::StepPosition(int seconds) { setBar(tbPlaySeek_->value() + seconds * 10); }

void TPlaybackMode::JumpToRecording(bool next) {
    // Start values for the search: the smallest marker is wanted going forward, the largest going
    // back. Going back with nothing earlier leaves 0, the beginning of the range.
    int64_t target = next ? TKvAsfPla::kNoMarker : 0;
    bool any = false;
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam) {
        TKvAsfPla* p = Player(cam);
        if (!p || !p->Opened()) continue;
        // Needed because 0 is a valid target going back and so cannot show that no player was
        // open.
        any = true;
        const int64_t pos = p->GetPosition();
        // If the next recording begins at 50 s on one camera and at 42 s on another, all go to 42
        // s; the cameras always move together.
        target = next ? std::min(target, p->NextMarker(pos)) : std::max(target, p->PrevMarker(pos));
    }
    // No later recording on any camera: nothing to jump to.
    if (!any || target == TKvAsfPla::kNoMarker) return;
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam)
        if (TKvAsfPla* p = Player(cam)) p->SetPosition(target + kPastRecordingStart);
}

void TPlaybackMode::FillEventsMenu(QMenu* menu) {
    // Pausing first keeps the position still while the user reads the list.
    pressStop();
    menu->clear();
    menu->addAction(QStringLiteral("Lista zarejestrowanych zdarzeń"))->setEnabled(false);
    std::vector<TPlaybackEvent> markers;
    for (int cam = 1; cam <= TCameraSlots::kSlotCount; ++cam) {
        TKvAsfPla* p = Player(cam);
        if (!p || !p->Opened()) continue;
        for (int i = 0; i < p->SeekList().Count(); ++i) {
            const int64_t m = p->SeekList()[i].Position;
            // Markers are collected camera by camera, so when several fall into one 6 s bucket the
            // lowest camera number supplies the entry's time and hint.
            markers.push_back({cam, int(m / kBarStep), p->PositionToTime(m), m});
        }
    }
    const std::vector<TPlaybackEvent> entries = GroupPlaybackEvents(markers);
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    int n = 0;
    for (const TPlaybackEvent& e : entries) {
        QAction* a = menu->addAction(
            QStringLiteral("%1) %2 %3")
                .arg(++n)
                .arg(polish.toString(e.Time.date(), QLocale::LongFormat), e.Time.toString(QStringLiteral("HH:mm:ss"))));
        const QString hint = QStringLiteral("Źródło zdarzenia: Kamera nr %1").arg(e.Camera);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        // Half a second past the marker, so the bar lands inside the recording although the
        // division rounded down: marker 123456789 gives step 123 and target 128, which is 12.8 s
        // against 12.35 s.
        const int bar = e.BarPosition + 5;
        connect(a, &QAction::triggered, this, [this, bar] { setBar(bar); });
    }
    if (entries.empty()) menu->addAction(QStringLiteral("Brak nagrań w wybranym okresie czasu"))->setEnabled(false);
}

// --- snapshots ---------------------------------------------------------------------------------------

QString TPlaybackMode::snapshotOf(TDisplayPanel* panel, IBaseFilter* renderer) {
    // An empty result means "no picture" for each failure in this function, and the caller then
    // leaves the viewer alone.
    if (!renderer) return {};
    ComPtr<IBasicVideo> video;
    if (FAILED(renderer->QueryInterface(IID_IBasicVideo, video.putVoid())) || !video) return {};
    long size = 0;
    // The first call passes no buffer and only asks for the size; the second one fills the buffer.
    if (FAILED(video->GetCurrentImage(&size, nullptr)) || size <= 0) return {};
    // Rounds up to whole elements, so the buffer is never shorter than the image: 10 bytes with an
    // 8-byte long give 2 elements, 16 bytes.
    std::vector<long> buffer((size_t(size) + sizeof(long) - 1) / sizeof(long));
    if (FAILED(video->GetCurrentImage(&size, buffer.data()))) return {};
    const QImage image = dibTo24BitImage(reinterpret_cast<const uint8_t*>(buffer.data()), size_t(size));
    if (image.isNull()) return {};
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "JPG", 95)) return {};
    return savePictureFile(privatePictureFolder(), panel->number(), now(), jpeg);
}

void TPlaybackMode::showShot(TDisplayPanel* panel, const QString& file) {
    auto* shot = static_cast<TKvAsfSimplePla*>(panel->Shot.get());
    // The viewer goes to state 0 before its file changes and to 1 afterwards. A state other than 0
    // is also how ShotOperation recognises a panel that has a snapshot.
    shot->SetState(0);
    shot->SetFileName(file.toStdString());
    shot->SetState(1);
}

void TPlaybackMode::TakeSnapshots(bool fromPlayback) {
    LogEvent(0, 1000,
             fromPlayback ? QStringLiteral("Wykonywanie zdjęć (P)...") : QStringLiteral("Wykonywanie zdjęć (S)..."));
    TPanelCursor c;
    for (bool ok = slots_->FirstPanel(c); ok; ok = slots_->NextPanel(c)) {
        TDisplayPanel* p = c.Panel;
        if (!p->Shot) continue;
        try {
            IBaseFilter* renderer = nullptr;
            if (fromPlayback) {
                if (p->Pla) renderer = p->Pla->Renderer().get();
            } else {
                TCameraChannel* channel = slots_->channels().channel(p->number());
                // A live picture is taken only from a channel in state 2; for the rest the
                // renderer stays null and snapshotOf returns an empty name.
                if (channel && channel->status().State == 2) renderer = p->LiveVideo.get();
            }
            const QString file = snapshotOf(p, renderer);
            // A panel that gave no picture keeps showing its earlier snapshot, which the save,
            // print and edit commands will still use.
            if (!file.isEmpty()) showShot(p, file);
        } catch (const std::exception& e) {
            LogEvent(p->number(), 5000, QString::fromUtf8(e.what()));
        }
    }
    // The snapshot tab opens even if no camera delivered a picture.
    window_->ribbon()->openContextTab(QStringLiteral("rtsShot"));
    LogEvent(0, 1000, QStringLiteral("Zdjęcia wykonane"));
}

void TPlaybackMode::ShotOperation(int command, int selection) {
    QString folder;
    if (command == 0) {
        // Asked once for all cameras, before the loop; closing the dialog without a folder ends
        // the whole command.
        folder = chooseFolder(QStringLiteral("Zapisz zdjęcia..."));
        if (folder.isEmpty()) return;
    }
    TPanelCursor c;
    for (bool ok = slots_->FirstPanel(c); ok; ok = slots_->NextPanel(c)) {
        TDisplayPanel* p = c.Panel;
        auto* shot = static_cast<TKvAsfSimplePla*>(p->Shot.get());
        // Skips panels without a viewer and those whose viewer shows nothing.
        if (!shot || shot->State() == 0) continue;
        if (selection == 0 && !p->isVisible()) continue;
        if (selection > 0 && p->number() != selection) continue;
        const QString file = QString::fromStdString(shot->FileName());
        if (command == 0) {
            // The free name is looked up after the previous copy was made, so files with equal
            // names do not collide. QFile::copy does not overwrite, and a failed copy is logged
            // while the others go on.
            const QString name = FreeCopyName(folder, QFileInfo(file).fileName());
            if (!QFile::copy(file, QDir(folder).filePath(name)))
                LogEvent(p->number(), 3000,
                         QStringLiteral("Nie można zapisać zdjęcia %1.").arg(QDir(folder).filePath(name)));
            continue;
        }
        const bool started = command == 1 ? startProgram(QStringLiteral("lp"), {file})
                                          : startProgram(QStringLiteral("xdg-open"), {file});
        // The same program would be missing for the remaining cameras too, so the loop ends and
        // the message appears once.
        if (!started) {
            MainMessageBox(
                QStringLiteral("W systemie nie ma zdefiniowanego domyślnego programu do wykonania tej operacji."),
                mb::kIconWarning);
            return;
        }
    }
}
