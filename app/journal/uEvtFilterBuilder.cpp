/*
 * Lets the user put together conditions for the event log and hands them back as a
 * TEvtLogBuilderFilter. The constructor builds the editors and fills them from the filter passed
 * in; the caller reads filter() after the dialog is accepted. An editor left at its neutral state,
 * the first list entry or an unticked date, yields no condition.
 */
#include "uEvtFilterBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uEventKinds.h"

TEvtFilterBuilder::TEvtFilterBuilder(const TEvtLogBuilderFilter& initial, QWidget* parent)
    : QDialog(parent),
      kind_(new QComboBox(this)),
      camera_(new QComboBox(this)),
      useFrom_(new QCheckBox(QStringLiteral("od"), this)),
      from_(new QDateEdit(this)),
      useTo_(new QCheckBox(QStringLiteral("do"), this)),
      to_(new QDateEdit(this)),
      text_(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("Filtruj"));
    kind_->setObjectName(QStringLiteral("cbKind"));
    camera_->setObjectName(QStringLiteral("cbCamera"));
    useFrom_->setObjectName(QStringLiteral("cbFrom"));
    from_->setObjectName(QStringLiteral("deFrom"));
    useTo_->setObjectName(QStringLiteral("cbTo"));
    to_->setObjectName(QStringLiteral("deTo"));
    text_->setObjectName(QStringLiteral("eText"));

    // The entry for no condition carries an invalid QVariant, not 0, because 0 is real data in the
    // camera list: it selects the station's own lines.
    kind_->addItem(QStringLiteral("(dowolny)"), QVariant());
    for (int k : kEvtKinds) kind_->addItem(eventKindCaption(k), k);
    camera_->addItem(QStringLiteral("(dowolna)"), QVariant());
    camera_->addItem(QStringLiteral("System -"), 0);
    for (int c = 1; c <= 9; ++c) camera_->addItem(QStringLiteral("Kamera %1").arg(c), c);
    for (QDateEdit* d : {from_, to_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Today is only a starting value; a date counts once its box is ticked.
        d->setDate(QDate::currentDate());
    }
    connect(useFrom_, &QCheckBox::toggled, from_, &QWidget::setEnabled);
    connect(useTo_, &QCheckBox::toggled, to_, &QWidget::setEnabled);

    // For a value that is not in the list findData gives -1, which selects nothing, and filter()
    // then returns no condition for it.
    if (initial.kind) kind_->setCurrentIndex(kind_->findData(*initial.kind));
    if (initial.camera) camera_->setCurrentIndex(camera_->findData(*initial.camera));
    useFrom_->setChecked(initial.fromDate.has_value());
    if (initial.fromDate) from_->setDate(*initial.fromDate);
    useTo_->setChecked(initial.toDate.has_value());
    if (initial.toDate) to_->setDate(*initial.toDate);
    // Set by hand because toggled is emitted only on a change: a box that starts unticked and
    // stays so emits nothing, and its date editor would remain enabled.
    from_->setEnabled(useFrom_->isChecked());
    to_->setEnabled(useTo_->isChecked());
    text_->setText(initial.textContains);

    auto* form = new QFormLayout;  // owned by the dialog's layout
    form->addRow(QStringLiteral("Rodzaj zdarzenia:"), kind_);
    form->addRow(QStringLiteral("Kamera:"), camera_);
    auto* dates = new QHBoxLayout;  // owned by the form
    dates->addWidget(useFrom_);
    dates->addWidget(from_);
    dates->addWidget(useTo_);
    dates->addWidget(to_);
    form->addRow(QStringLiteral("Czas:"), dates);
    form->addRow(QStringLiteral("Komunikat zawiera:"), text_);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    // The reset role neither accepts nor rejects, so the dialog stays open after clearing.
    QPushButton* clear = buttons->addButton(QStringLiteral("Wyczyść warunki"), QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(clear, &QPushButton::clicked, this, &TEvtFilterBuilder::clearConditions);

    auto* lay = new QVBoxLayout(this);  // owned by the dialog
    lay->addLayout(form);
    lay->addWidget(buttons);
}

void TEvtFilterBuilder::clearConditions() {
    // Index 0 is the entry without a condition in both lists. The date editors keep their dates
    // and are disabled by the toggled signals of their boxes.
    kind_->setCurrentIndex(0);
    camera_->setCurrentIndex(0);
    useFrom_->setChecked(false);
    useTo_->setChecked(false);
    text_->clear();
}

TEvtLogBuilderFilter TEvtFilterBuilder::filter() const {
    TEvtLogBuilderFilter f;
    // Tests for valid data rather than for a non-zero number, so that choosing the station gives
    // camera 0 and not an absent condition.
    if (kind_->currentData().isValid()) f.kind = kind_->currentData().toInt();
    if (camera_->currentData().isValid()) f.camera = camera_->currentData().toInt();
    if (useFrom_->isChecked()) f.fromDate = from_->date();
    if (useTo_->isChecked()) f.toDate = to_->date();
    // Passed on as typed, with its spaces; empty when nothing was entered.
    f.textContains = text_->text();
    return f;
}
