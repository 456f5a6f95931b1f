/*
 * Shows a flat list of property rows as a tree of two columns, caption and value, with an editor
 * opened in the value cell. The model keeps the rows and their tree order but no values: it
 * fetches and stores these through the read and write hooks. An editor's signal goes through
 * commitNow to the view, which calls setModelData; that calls the model's setData, which writes
 * and then reports the rows as changed, so an open editor is filled again by setEditorData.
 * setRows must come before any access by row number.
 */
#include "uPropertyGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>

namespace {

// The view knows only the wrapper widget as the editor. createEditor stores the actual control in
// it under this property, and setEditorData and setModelData fetch it from there.
constexpr char kControl[] = "propControl";
// The number of dots is fixed, so it does not show the length of the stored password.
const QString kDots = QString(8, QChar(0x2022));

bool sameValue(const QVariant& stored, const QVariant& choice) {
    const auto isNumber = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::Int || t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Bool ||
               t == QMetaType::UInt || t == QMetaType::ULongLong;
    };
    if (isNumber(choice)) {
        const double c = choice.toDouble();
        const double s = stored.isNull() ? 0.0 : stored.toDouble();
        return std::fabs(s - c) <= 1e-9 * std::max(1.0, std::fabs(c));
    }
    return stored.toString() == choice.toString();
}

// The number 0 is not empty, since its text is "0".
bool isEmptyValue(const QVariant& v) { return v.isNull() || v.toString().isEmpty(); }

// A list that may refill itself each time it drops down.
class TDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void(QComboBox*)> dropDown;
    void showPopup() override {
        if (dropDown) {
            // Refilling the list loses the selection, so it is looked up again by value, then by
            // caption. If neither is in the new list, the index is -1 and nothing is selected.
            const QVariant keep = currentData();
            const QString keepText = currentText();
            dropDown(this);
            int at = findData(keep);
            if (at < 0) at = findText(keepText);
            setCurrentIndex(at);
        }
        QComboBox::showPopup();
    }
};

}  // namespace

// --- model ------------------------------------------------------------------------------------------

TPropertyModel::TPropertyModel(QObject* parent) : QAbstractItemModel(parent) {}

void TPropertyModel::setRows(std::vector<TPropRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // One child list per row plus a last one for the top level. Three rows with parents -1, 0, 0
    // give children_[0] = {1, 2} and children_[3] = {0}. A parent must be negative or a valid
    // position in rows.
    children_.assign(rows_.size() + 1, {});
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int p = rows_[i].parent;
        children_[p < 0 ? rows_.size() : size_t(p)].push_back(int(i));
    }
    endResetModel();
}

// The internal id of an index is the position in rows_. The -1 for an invalid index leads the tree
// methods to the top-level list.
int TPropertyModel::rowOf(const QModelIndex& index) const { return index.isValid() ? int(index.internalId()) : -1; }

QModelIndex TPropertyModel::indexOfRow(int row, int column) const {
    if (row < 0 || row >= int(rows_.size())) return {};
    const int p = rows_[size_t(row)].parent;
    const auto& siblings = children_[p < 0 ? rows_.size() : size_t(p)];
    // Qt wants the position among the siblings, not the one in rows_. With parents -1, 0, 0, row 2
    // is the second child of row 0, so its index has row 1 and id 2.
    const auto pos = std::find(siblings.begin(), siblings.end(), row) - siblings.begin();
    return createIndex(int(pos), column, quintptr(row));
}

int TPropertyModel::findRow(const QString& fieldOrCaption) const {
    // Two passes, so that a match by field wins over an equal caption that stands earlier in the
    // list.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].field == fieldOrCaption) return int(i);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].caption == fieldOrCaption) return int(i);
    return -1;
}

QString TPropertyModel::text(int r) const {
    const TPropRow& row = rows_[size_t(r)];
    if (row.kind == TPropKind::Category || row.kind == TPropKind::Check) return {};
    const QVariant v = read ? read(row) : QVariant();
    if (displayText) {
        // A null string means that the hook leaves the text to the rules below; an empty string
        // that is not null is shown as a blank cell.
        const QString custom = displayText(row, v);
        if (!custom.isNull()) return custom;
    }
    if (row.kind == TPropKind::Password) return isEmptyValue(v) ? QString() : kDots;
    // Choices come before emptyText, so a choice that matches an unset value shows its own
    // caption.
    for (const TPropChoice& c : row.choices)
        if (sameValue(v, c.value)) return c.caption;
    if (isEmptyValue(v) && !row.emptyText.isEmpty()) return row.emptyText;
    return v.toString();
}

bool TPropertyModel::canEdit(int r) const { return editable ? editable(r) : true; }

void TPropertyModel::reload() {
    // Signals go out row by row because one dataChanged range may not span different parents.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const QModelIndex a = indexOfRow(int(i), 0), b = indexOfRow(int(i), 1);
        emit dataChanged(a, b);
    }
}

QModelIndex TPropertyModel::index(int r, int column, const QModelIndex& parent) const {
    const int p = rowOf(parent);
    // Before the first setRows there is not even a top-level list, so an empty one stands in and
    // the index comes out invalid.
    const auto& list = children_.empty() ? std::vector<int>() : children_[p < 0 ? rows_.size() : size_t(p)];
    if (r < 0 || r >= int(list.size()) || column < 0 || column > 1) return {};
    return createIndex(r, column, quintptr(list[size_t(r)]));
}

QModelIndex TPropertyModel::parent(const QModelIndex& child) const {
    const int r = rowOf(child);
    if (r < 0) return {};
    const int p = rows_[size_t(r)].parent;
    return p < 0 ? QModelIndex() : indexOfRow(p, 0);
}

int TPropertyModel::rowCount(const QModelIndex& parent) const {
    // Children hang under column 0 alone, in line with parent(), which returns column 0.
    if (children_.empty() || parent.column() > 0) return 0;
    const int p = rowOf(parent);
    return int(children_[p < 0 ? rows_.size() : size_t(p)].size());
}

int TPropertyModel::columnCount(const QModelIndex&) const { return 2; }

QVariant TPropertyModel::data(const QModelIndex& index, int role) const {
    const int r = rowOf(index);
    if (r < 0) return {};
    const TPropRow& row = rows_[size_t(r)];
    const bool value = index.column() == 1;
    switch (role) {
    case Qt::DisplayRole:
        return value ? QVariant(text(r)) : QVariant(row.caption);
    case Qt::EditRole:
        return read ? read(row) : QVariant();
    case Qt::CheckStateRole:
        if (value && row.kind == TPropKind::Check)
            return (read && read(row).toBool()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ToolTipRole:
        return row.hint.isEmpty() ? QVariant() : QVariant(row.hint);
    case Qt::FontRole:
        if (row.kind == TPropKind::Category) {
            QFont f = QApplication::font();
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole: {
        // Rows that may not be edited are grey; a check box with children keeps its heading.
        const bool grey = !canEdit(r) && !(row.kind == TPropKind::Check && !value && !children_[size_t(r)].empty());
        if (grey) return QColor(0x80, 0x80, 0x80);
        return {};
    }
    default:
        return {};
    }
}

bool TPropertyModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const int r = rowOf(index);
    if (r < 0 || index.column() != 1 || !canEdit(r)) return false;
    const TPropRow& row = rows_[size_t(r)];
    QVariant v = value;
    // The check state arrives as a number (Qt::Checked is 2) and is passed to write as true or
    // false.
    if (role == Qt::CheckStateRole)
        v = value.toInt() == Qt::Checked;
    else if (role != Qt::EditRole)
        return false;
    if (write) write(row, v);
    reload();  // other rows may have become (un)editable
    return true;
}

Qt::ItemFlags TPropertyModel::flags(const QModelIndex& index) const {
    const int r = rowOf(index);
    if (r < 0) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TPropRow& row = rows_[size_t(r)];
    if (index.column() == 1 && canEdit(r)) {
        // A check row is toggled in place and gets no editor. An Info row counts as editable only
        // when it has onButton, since its button exists only inside the editor.
        if (row.kind == TPropKind::Check)
            f |= Qt::ItemIsUserCheckable;
        else if (row.kind != TPropKind::Category && (row.kind != TPropKind::Info || row.onButton))
            f |= Qt::ItemIsEditable;
    }
    return f;
}

// --- delegate ------------------------------------------------------------------------------------------

TPropertyDelegate::TPropertyDelegate(TPropertyModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

void TPropertyDelegate::commitNow(QWidget* editor) const {
    // commitData is a signal and not const, while createEditor, whose connections lead here, is
    // const. The view answers the signal by calling setModelData for this editor.
    emit const_cast<TPropertyDelegate*>(this)->commitData(editor);
}

QWidget* TPropertyDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int r = model_->rowOf(index);
    if (r < 0 || index.column() != 1) return nullptr;
    TPropRow& row = model_->row(r);
    auto* box = new QWidget(parent);  // owned by the view until it closes the editor
    // Without a filled background the cell's own text would show through around the control.
    box->setAutoFillBackground(true);
    auto* lay = new QHBoxLayout(box);  // owned by box
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(1);
    QWidget* control = nullptr;
    const QString name = row.field;
    switch (row.kind) {
    case TPropKind::Text:
    case TPropKind::Password:
    case TPropKind::Folder: {
        auto* e = new QLineEdit(box);  // owned by box
        if (!row.pattern.isEmpty())
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(row.pattern), e));
        if (row.kind == TPropKind::Password) e->setEchoMode(QLineEdit::Password);
        connect(e, &QLineEdit::editingFinished, this, [this, box] { commitNow(box); });
        control = e;
        if (row.kind == TPropKind::Folder) {
            auto* b = new QToolButton(box);  // owned by box
            b->setText(QStringLiteral("..."));
            b->setObjectName(QStringLiteral("folderButton"));
            // setText does not emit editingFinished, so a chosen folder has to be committed here.
            // A cancelled dialog returns an empty string and leaves the field as it was.
            connect(b, &QToolButton::clicked, this, [this, box, e] {
                const QString chosen = QFileDialog::getExistingDirectory(box, QString(), e->text());
                if (chosen.isEmpty()) return;
                e->setText(chosen);
                commitNow(box);
            });
            lay->addWidget(e, 1);
            lay->addWidget(b);
        }
        break;
    }
    case TPropKind::Number: {
        auto* s = new QSpinBox(box);  // owned by box
        s->setRange(int(row.min), int(row.max));
        s->setSingleStep(int(row.step));
        // Typing 250 then reports one change at the end instead of 2, 25 and 250, each of which
        // would be written.
        s->setKeyboardTracking(false);
        connect(s, &QSpinBox::valueChanged, this, [this, box] { commitNow(box); });
        control = s;
        break;
    }
    case TPropKind::PickList:
    case TPropKind::EditList: {
        auto* c = new TDropDownCombo(box);  // owned by box
        c->dropDown = row.dropDown;
        c->setEditable(row.kind == TPropKind::EditList);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(14);
        if (row.kind == TPropKind::EditList) {
            if (!row.pattern.isEmpty())
                c->setValidator(new QRegularExpressionValidator(QRegularExpression(row.pattern), c));
            connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this, box] { commitNow(box); });
        }
        // activated comes from a choice by the user and not from setCurrentIndex, so filling or
        // refilling the list writes nothing.
        connect(c, &QComboBox::activated, this, [this, box] { commitNow(box); });
        control = c;
        break;
    }
    case TPropKind::Slider: {
        auto* s = new QSlider(Qt::Horizontal, box);  // owned by box
        s->setRange(int(row.min), int(row.max));
        s->setTickInterval(int(row.step));
        s->setTickPosition(QSlider::TicksBelow);
        s->setPageStep(int(row.step));
        connect(s, &QSlider::sliderReleased, this, [this, box] { commitNow(box); });
        // A drag is written once, on release. Steps by keyboard or wheel come while the slider is
        // not held down and are written at once.
        connect(s, &QSlider::valueChanged, this, [this, box, s] {
            if (!s->isSliderDown()) commitNow(box);
        });
        control = s;
        break;
    }
    case TPropKind::Info: {
        auto* l = new QLabel(box);  // owned by box
        l->setText(model_->text(r));
        control = l;
        break;
    }
    case TPropKind::Category:
    case TPropKind::Check:
        // These kinds have no editor, so the box made above must go. Check rows are handled in
        // editorEvent.
        delete box;
        return nullptr;
    }
    control->setObjectName(name.isEmpty() ? QStringLiteral("control") : name);
    box->setProperty(kControl, QVariant::fromValue(control));
    // The Folder case has already placed its control, together with the folder button.
    if (row.kind != TPropKind::Folder) lay->addWidget(control, 1);
    if (!row.buttonText.isEmpty() && row.onButton) {
        auto* b = new QToolButton(box);  // owned by box
        b->setText(row.buttonText);
        b->setObjectName(QStringLiteral("rowButton"));
        if (!row.hint.isEmpty()) b->setToolTip(row.hint);
        // The value is committed first, so the button's action works with what was just entered.
        // The lambda keeps the row number, and the function is copied before the call, so it stays
        // alive even if the action replaces the rows.
        connect(b, &QToolButton::clicked, this, [this, box, r] {
            commitNow(box);
            if (auto fn = model_->row(r).onButton) fn();
        });
        lay->addWidget(b);
    }
    // The view gives the focus to the box, which passes it on so that typing reaches the control
    // at once.
    box->setFocusProxy(control);
    return box;
}

void TPropertyDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const int r = model_->rowOf(index);
    if (r < 0) return;
    const TPropRow& row = model_->row(r);
    QWidget* control = editor->property(kControl).value<QWidget*>();
    const QVariant v = model_->read ? model_->read(row) : QVariant();
    if (auto* e = qobject_cast<QLineEdit*>(control)) {
        // A write to another row also refills this editor and would otherwise wipe the unfinished
        // text.
        if (e->hasFocus() && e->isModified()) return;  // the user is typing
        // A hashed value is not shown: the field stays blank, and setModelData takes a blank field
        // as no change.
        e->setText(row.hashed ? QString() : v.toString());
    } else if (auto* s = qobject_cast<QSpinBox*>(control)) {
        // Without the blocker setValue would emit valueChanged, which commits, so merely showing a
        // value could write it back.
        const QSignalBlocker block(s);
        s->setValue(v.toInt());
    } else if (auto* sl = qobject_cast<QSlider*>(control)) {
        // Setting the value during a drag would pull the handle from under the mouse.
        if (sl->isSliderDown()) return;
        const QSignalBlocker block(sl);
        sl->setValue(v.toInt());
    } else if (auto* c = qobject_cast<QComboBox*>(control)) {
        const QSignalBlocker block(c);
        // The list is filled on the first call only; later calls keep what the dropDown hook has
        // put in.
        if (c->count() == 0) {
            for (const TPropChoice& ch : row.choices) c->addItem(ch.caption, ch.value);
            // The stored value is always selectable, even when the list does not hold it.
            if (row.kind == TPropKind::PickList && !isEmptyValue(v)) {
                bool held = false;
                for (const TPropChoice& ch : row.choices) held = held || sameValue(v, ch.value);
                if (!held) c->addItem(v.toString(), v);
            }
        }
        int at = -1;
        for (int i = 0; i < c->count(); ++i)
            if (sameValue(v, c->itemData(i))) {
                at = i;
                break;
            }
        if (row.kind == TPropKind::EditList) {
            // The order matters: setCurrentIndex puts the item's caption into the edit field, and
            // setEditText then replaces it with the stored value.
            c->setCurrentIndex(at);
            c->setEditText(v.toString());
        } else {
            c->setCurrentIndex(at);
        }
    }
}

void TPropertyDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const int r = model_->rowOf(index);
    if (r < 0) return;
    const TPropRow& row = model_->row(r);
    QWidget* control = editor->property(kControl).value<QWidget*>();
    const QVariant old = model_->read ? model_->read(row) : QVariant();
    QVariant v;
    if (auto* e = qobject_cast<QLineEdit*>(control)) {
        // Text that the validator rejects is not written, and the model keeps its value.
        if (!e->hasAcceptableInput()) return;
        if (row.hashed && e->text().isEmpty()) return;  // an empty entry keeps the stored value
        v = e->text();
        // The entry is written without comparing it to the stored value. Clearing the field makes
        // a second commit of the same entry, for example when the editor closes, end at the empty
        // test above.
        if (row.hashed) {
            model->setData(index, v, Qt::EditRole);
            e->clear();
            return;
        }
    } else if (auto* s = qobject_cast<QSpinBox*>(control)) {
        v = s->value();
    } else if (auto* sl = qobject_cast<QSlider*>(control)) {
        v = sl->value();
    } else if (auto* c = qobject_cast<QComboBox*>(control)) {
        if (row.kind == TPropKind::EditList) {
            // A listed caption stores its value; any other text is stored as typed.
            v = c->currentText();
            for (const TPropChoice& ch : row.choices)
                if (ch.caption == c->currentText()) v = ch.value;
        } else {
            // With nothing selected there is no value to take, and an unset property stays unset.
            if (c->currentIndex() < 0) return;
            v = c->currentData();
        }
    } else {
        return;  // Info rows hold nothing to write
    }
    if (v == old && !old.isNull()) return;  // nothing changed: nothing is posted
    model->setData(index, v, Qt::EditRole);
}

void TPropertyDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

bool TPropertyDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const int r = model_->rowOf(index);
    if (r >= 0 && index.column() == 1 && model_->row(r).kind == TPropKind::Check) {
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            // A click anywhere in the value cell toggles, not just one on the box itself, as long
            // as the button is released inside the cell.
            toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            return true;
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        }
        if (!toggle) return false;
        // A locked row swallows the click or key without a change.
        if (!model_->canEdit(r)) return true;
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void TPropertyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int r = model_->rowOf(index);
    // Painted before the base class draws, so that the caption lies on top of the band.
    if (r >= 0 && model_->row(r).kind == TPropKind::Category)
        painter->fillRect(option.rect, option.palette.color(QPalette::AlternateBase));
    QStyledItemDelegate::paint(painter, option, index);
}

QSize TPropertyDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(s.height(), 24));
    return s;
}

// --- view --------------------------------------------------------------------------------------------

TPropertyGrid::TPropertyGrid(QWidget* parent)
    : QTreeView(parent), model_(new TPropertyModel(this)), delegate_(new TPropertyDelegate(model_, this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    // CurrentChanged opens the editor as soon as a value cell becomes current, so the arrow keys
    // are enough to reach it.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    header()->hide();
    setIndentation(12);
    // A reset collapses the tree, so it is expanded after each setRows. The connection is made
    // after setModel, so the view's own reset has run by then.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        expandAll();
        setFirstColumnSpanned(0, QModelIndex(), false);
    });
}

QWidget* TPropertyGrid::openEditor(int row) {
    const QModelIndex idx = model_->indexOfRow(row, 1);
    if (!idx.isValid()) return nullptr;
    scrollTo(idx);
    setCurrentIndex(idx);
    // setCurrentIndex may have opened the editor already through the CurrentChanged trigger. The
    // result is null for a row without an editor, such as a category, a check box or a locked row.
    if (!indexWidget(idx)) edit(idx);
    return indexWidget(idx);
}

QWidget* TPropertyGrid::currentEditor() const {
    // The current cell may be the caption, while editors sit in column 1.
    const QModelIndex idx = currentIndex().siblingAtColumn(1);
    return idx.isValid() ? indexWidget(idx) : nullptr;
}

void TPropertyGrid::commitPending() {
    if (QWidget* editor = currentEditor()) {
        // Text still being typed has not been committed by editingFinished, so it is written
        // before the editor closes. NoHint keeps the view from opening an editor in a neighbouring
        // cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}
