/*
 * A COM property page built from Qt widgets that edits a device's controls live. SetObjects reads
 * the control list into rows_ and the current values into saved_, so it has to come before
 * Activate, which builds the form from those rows. A user's change goes through write to the
 * device, and showValues then reads the device back into the widgets. Apply renews saved_, while
 * Deactivate writes it back if changes were not applied. The signal handlers index rows_, so its
 * entries must stay in place while the form exists.
 */
#include "DeviceControlsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cstring>

#include "platform/com/ComRuntime.h"

namespace {

constexpr int kRowHeight = 34;
constexpr int kWidth = 460;

// The comma expression runs both registrations during static initialisation and yields true; the
// variable exists just to trigger them.
[[maybe_unused]] const bool registered = (registerBuiltinClass(CLSID_KavroVideoDevicePage, "Kavro Video Device Page",
                                                               &CDeviceControlsPage::CreateVideoPage, "Kavro Software"),
                                          registerBuiltinClass(CLSID_KavroAudioDevicePage, "Kavro Audio Device Page",
                                                               &CDeviceControlsPage::CreateAudioPage, "Kavro Software"),
                                          true);

// The unsigned cast keeps a failure code, which is negative as an HRESULT, from printing with a
// minus sign.
QString hex(HRESULT hr) { return QStringLiteral("0x%1").arg(uint32_t(hr), 8, 16, QLatin1Char('0')); }

}  // namespace

// Passes no outer unknown: the page does not support aggregation, and the two creation functions
// ignore the one they receive.
CDeviceControlsPage::CDeviceControlsPage(Kind kind) : CUnknown(nullptr), kind_(kind) {}

CDeviceControlsPage::~CDeviceControlsPage() { delete form_.data(); }

CUnknown* CDeviceControlsPage::CreateVideoPage(IUnknown*, HRESULT* hr) {
    *hr = S_OK;
    return new CDeviceControlsPage(Kind::Video);  // owned by its reference count from the factory on
}

CUnknown* CDeviceControlsPage::CreateAudioPage(IUnknown*, HRESULT* hr) {
    *hr = S_OK;
    return new CDeviceControlsPage(Kind::Audio);
}

HRESULT CDeviceControlsPage::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IPropertyPage) return getInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

QString CDeviceControlsPage::title(Kind kind) {
    return kind == Kind::Video ? QStringLiteral("Regulacja obrazu") : QStringLiteral("Poziom nagrywania");
}

QString CDeviceControlsPage::noControlsText(Kind kind) {
    return kind == Kind::Video
               ? QStringLiteral("Urządzenie nie udostępnia regulacji obrazu.")
               : QStringLiteral("Karta dźwiękowa tego urządzenia nie ma regulacji głośności nagrywania.");
}

// A null site is accepted; setDirty then has nobody to notify.
HRESULT CDeviceControlsPage::SetPageSite(IPropertyPageSite* site) {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

// Uses the first object only; a count of 0 lets go of the device. The members change after the
// interface query has succeeded, so a refused object leaves the previous device and rows in place.
HRESULT CDeviceControlsPage::SetObjects(uint32_t count, IUnknown** objects) {
    if (count == 0) {
        controls_.reset();
        rows_.clear();
        saved_.clear();
        return S_OK;
    }
    if (!objects || !objects[0]) return E_POINTER;
    ComPtr<IKavroDeviceControls> controls;
    if (FAILED(objects[0]->QueryInterface(IID_IKavroDeviceControls, controls.putVoid())) || !controls)
        return E_NOINTERFACE;
    controls_ = controls;
    rows_.clear();
    long n = 0;
    controls_->GetControlCount(&n);
    for (long i = 0; i < n; ++i) {
        Row row;
        // A control whose description cannot be read is skipped, so a row's position may differ
        // from the device's index. Later calls therefore go by control id.
        if (SUCCEEDED(controls_->GetControl(i, &row.control))) rows_.push_back(row);
    }
    // The state that Deactivate returns to, taken before the user can change anything.
    saved_ = readAll();
    setDirty(false);
    return S_OK;
}

// The height follows the row count: 5 rows give 5 * 34 + 70 = 240, while 1 row gives 104 and is
// raised to 120. The zeroed structure and the size minus one keep the title terminated.
HRESULT CDeviceControlsPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    const QByteArray t = title(kind_).toUtf8();
    std::strncpy(info->Title, t.constData(), sizeof info->Title - 1);
    info->Width = kWidth;
    info->Height = std::max(120, int(rows_.size()) * kRowHeight + 70);
    return S_OK;
}

// The parent handle is a QWidget pointer in disguise. A width or height of 0 or less falls back to
// the size from GetPageInfo. Values are filled in before the form is shown.
HRESULT CDeviceControlsPage::Activate(OAHWND parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t) {
    auto* host = reinterpret_cast<QWidget*>(parent);
    buildForm(host);
    PROPPAGEINFO info{};
    GetPageInfo(&info);
    form_->setGeometry(x, y, width > 0 ? width : info.Width, height > 0 ? height : info.Height);
    showValues();
    form_->show();
    return S_OK;
}

// Needs the device still attached: once SetObjects has been called with 0, there is nothing to
// restore through. Clearing the flag afterwards keeps a second call from writing the old values
// again.
HRESULT CDeviceControlsPage::Deactivate() {
    // Closed without keeping the changes: the device gets its values back.
    if (dirty_ && controls_) restoreSaved();
    setDirty(false);
    delete form_.data();
    return S_OK;
}

HRESULT CDeviceControlsPage::Show(uint32_t show) {
    if (form_) form_->setVisible(show != 0);
    return S_OK;
}

HRESULT CDeviceControlsPage::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (form_) form_->setGeometry(x, y, width, height);
    return S_OK;
}

HRESULT CDeviceControlsPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

// Moves the point Deactivate goes back to: a value of 50 changed to 70 and applied, then changed
// to 90 and closed, ends at 70.
HRESULT CDeviceControlsPage::Apply() {
    // Every change is already on the device; applying keeps it.
    saved_ = readAll();
    setDirty(false);
    return S_OK;
}

// The site hears about the change to dirty, not about the return to clean.
void CDeviceControlsPage::setDirty(bool dirty) {
    dirty_ = dirty;
    if (dirty && site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

// A control that cannot be read is missing from the map instead of appearing as 0, so callers look
// it up with find.
std::map<uint32_t, long> CDeviceControlsPage::readAll() {
    std::map<uint32_t, long> values;
    if (!controls_) return values;
    for (const Row& row : rows_) {
        long v = 0;
        if (SUCCEEDED(controls_->GetValue(row.control.id, &v))) values[row.control.id] = v;
    }
    return values;
}

// Being a switch is not a property of the control itself: it is one when another row names its id
// in autoSwitch.
bool CDeviceControlsPage::isSwitch(uint32_t id) const {
    for (const Row& row : rows_)
        if (row.control.autoSwitch == id) return true;
    return false;
}

// An earlier form is deleted first, so activating twice does not leave two. The widgets are its
// children and go with it, which means the widget pointers in rows_ are valid only while the form
// exists.
void CDeviceControlsPage::buildForm(QWidget* parent) {
    delete form_.data();
    form_ = new QWidget(parent);  // owned by the frame's page area; freed by Deactivate
    form_->setObjectName(QStringLiteral("TDeviceControlsPage"));
    auto* lay = new QVBoxLayout(form_);  // owned by form_
    if (rows_.empty()) {
        auto* none = new QLabel(noControlsText(kind_), form_);
        none->setObjectName(QStringLiteral("lNoControls"));
        none->setWordWrap(true);
        lay->addWidget(none);
        lay->addStretch(1);
        // The page without controls has no status line, hence the null tests in write and
        // restoreDefaults.
        status_ = nullptr;
        return;
    }
    auto* grid = new QGridLayout;  // owned by lay
    grid->setColumnStretch(1, 1);
    for (size_t i = 0; i < rows_.size(); ++i) addRow(int(i), rows_[i], form_);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        grid->addWidget(r.caption, int(i), 0);
        if (r.slider) {
            grid->addWidget(r.slider, int(i), 1);
            grid->addWidget(r.value, int(i), 2);
        } else {
            // Check boxes and menus have no value label, so they span columns 1 and 2.
            grid->addWidget(r.check ? static_cast<QWidget*>(r.check) : r.combo, int(i), 1, 1, 2);
        }
    }
    lay->addLayout(grid);
    status_ = new QLabel(form_);
    status_->setObjectName(QStringLiteral("lStatus"));
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("color: #b00000"));
    lay->addWidget(status_);
    lay->addStretch(1);
    auto* defaults = new QPushButton(QStringLiteral("Przywróć domyślne"), form_);
    defaults->setObjectName(QStringLiteral("bDefaults"));
    // With form_ as context, the connection ends when the form is deleted; the handlers in addRow
    // use their parent the same way.
    QObject::connect(defaults, &QPushButton::clicked, form_, [this] { restoreDefaults(); });
    lay->addWidget(defaults, 0, Qt::AlignRight);
}

// Creates the widgets for one row and connects them; buildForm places them in the grid. Handlers
// capture the index and look the row up when the signal arrives.
void CDeviceControlsPage::addRow(int index, Row& row, QWidget* parent) {
    const KvDeviceControl& c = row.control;
    const QString name = QStringLiteral("ctl%1").arg(c.id);
    row.caption = new QLabel(QString::fromUtf8(c.caption), parent);  // owned by the form
    switch (c.kind) {
        case KvControl_Boolean:
            // The check box carries the caption itself, so the label is left empty.
            row.caption->clear();
            row.check = new QCheckBox(QString::fromUtf8(c.caption), parent);
            row.check->setObjectName(name);
            QObject::connect(row.check, &QCheckBox::toggled, parent,
                             [this, index](bool on) { write(rows_[size_t(index)], on ? 1 : 0); });
            break;
        case KvControl_Menu:
            row.combo = new QComboBox(parent);
            row.combo->setObjectName(name);
            // Values the device has no text for are left out, so list position and value can
            // differ: with 0 to 3 offered and 1 missing, position 1 means value 2. The value is
            // therefore stored as item data.
            for (long v = c.min; v <= c.max; ++v) {
                char text[64] = {};
                if (controls_->GetMenuItem(c.id, v, text, sizeof text) == S_OK)
                    row.combo->addItem(QString::fromUtf8(text), QVariant::fromValue<qlonglong>(v));
            }
            // activated reports a user's choice and not a change made by setCurrentIndex.
            QObject::connect(row.combo, &QComboBox::activated, parent, [this, index](int item) {
                const Row& r = rows_[size_t(index)];
                write(r, long(r.combo->itemData(item).toLongLong()));
            });
            break;
        default:
            row.slider = new QSlider(Qt::Horizontal, parent);
            row.slider->setObjectName(name);
            row.slider->setRange(c.min, c.max);
            row.slider->setSingleStep(c.step);
            // A tenth of the range but at least one step: 0 to 255 gives 25, while 0 to 5 with
            // step 1 gives 1.
            row.slider->setPageStep(std::max<int>(c.step, (c.max - c.min) / 10));
            row.value = new QLabel(parent);
            row.value->setObjectName(name + QStringLiteral("Value"));
            row.value->setMinimumWidth(48);
            // Connected after setRange on purpose: a range that excludes the slider's initial 0
            // moves it and emits valueChanged, which would write to the device while the form is
            // being built.
            QObject::connect(row.slider, &QSlider::valueChanged, parent,
                             [this, index](int v) { write(rows_[size_t(index)], v); });
            break;
    }
}

// Sends one change to the device. A refusal shows a message and does not mark the page dirty;
// success clears the message.
void CDeviceControlsPage::write(const Row& row, long value) {
    if (!controls_) return;
    const HRESULT hr = controls_->SetValue(row.control.id, value);
    if (status_) {
        status_->setText(FAILED(hr) ? QStringLiteral("Urządzenie nie przyjęło zmiany „%1” (%2).")
                                          .arg(QString::fromUtf8(row.control.caption), hex(hr))
                                    : QString());
    }
    if (SUCCEEDED(hr)) setDirty(true);
    // Runs after a failure too, pulling the widget back to the device's value. After a switch
    // change it also updates the rows that switch governs.
    showValues();
}

void CDeviceControlsPage::restoreDefaults() {
    if (!controls_) return;
    // Switches come before the values they govern, so a value is written after its switch.
    std::map<uint32_t, long> written;
    for (const Row& row : rows_) {
        const KvDeviceControl& c = row.control;
        const auto governing = written.find(c.autoSwitch);
        // With a switch default of 1 just written, the governed value is skipped; with 0, or if
        // writing the switch failed, it is written.
        if (c.autoSwitch != 0 && governing != written.end() && governing->second != 0) continue;  // the device's
        if (SUCCEEDED(controls_->SetValue(c.id, c.defaultValue))) written[c.id] = c.defaultValue;
    }
    if (status_) status_->clear();
    // Defaults count as a change, so closing without Apply brings the earlier values back.
    setDirty(true);
    showValues();
}

// Writes saved_ back in three passes. If a switch was saved as 0 and its value as 40, the switch
// goes off first and 40 follows. If the switch was saved as 1, the value is tried first and the
// switch goes on last. Controls without a saved value are left alone.
void CDeviceControlsPage::restoreSaved() {
    const auto savedOf = [this](uint32_t id, long* v) {
        const auto it = saved_.find(id);
        if (it == saved_.end()) return false;
        *v = it->second;
        return true;
    };
    long v = 0;
    for (const Row& row : rows_)  // switches that were off: off first, so the values can be written
        if (isSwitch(row.control.id) && savedOf(row.control.id, &v) && v == 0) controls_->SetValue(row.control.id, 0);
    // A value whose switch is on now is refused by the device, which sets it itself: no harm.
    for (const Row& row : rows_)
        if (!isSwitch(row.control.id) && savedOf(row.control.id, &v)) controls_->SetValue(row.control.id, v);
    // Last, because a switch turned on earlier would make the device refuse the values of the pass
    // before.
    for (const Row& row : rows_)
        if (isSwitch(row.control.id) && savedOf(row.control.id, &v) && v != 0) controls_->SetValue(row.control.id, v);
}

// Refreshes the widgets from one reading of the device. A row that cannot be read keeps what it
// shows. Rows whose switch is non-zero are greyed out; if the switch cannot be read, they stay
// enabled.
void CDeviceControlsPage::showValues() {
    const std::map<uint32_t, long> values = readAll();
    for (const Row& row : rows_) {
        const auto it = values.find(row.control.id);
        if (it != values.end()) showValue(row, it->second);
        bool deviceChooses = false;
        if (row.control.autoSwitch != 0) {
            const auto sw = values.find(row.control.autoSwitch);
            deviceChooses = sw != values.end() && sw->second != 0;
        }
        // A row has widgets for its own kind only, so the others are null here.
        for (QWidget* w : {static_cast<QWidget*>(row.slider), static_cast<QWidget*>(row.check),
                           static_cast<QWidget*>(row.combo), static_cast<QWidget*>(row.value)})
            if (w) w->setEnabled(!deviceChooses);
        if (row.caption) row.caption->setEnabled(!deviceChooses);
    }
}

void CDeviceControlsPage::showValue(const Row& row, long value) {
    if (row.slider) {
        // Without the blocker, setValue would emit valueChanged and send the value just read back
        // to the device through write, which calls showValues again.
        const QSignalBlocker block(row.slider);
        row.slider->setValue(int(value));
        // Taken from the value and not the slider, so a reading outside the slider's range still
        // appears as reported.
        row.value->setText(QString::number(value));
    } else if (row.check) {
        const QSignalBlocker block(row.check);
        row.check->setChecked(value != 0);
    } else if (row.combo) {
        const QSignalBlocker block(row.combo);
        // A value with no menu entry makes findData return -1, which leaves the box without a
        // selection.
        row.combo->setCurrentIndex(row.combo->findData(QVariant::fromValue<qlonglong>(value)));
    }
}
