// TPropertyGrid: the program's property grid, a two-column tree (caption, value) whose rows edit
// settings one value each. A grid knows nothing of the database: its owner describes the rows
// (TPropRow) and gives the hooks that read a row's value, write it and say whether the row may be
// edited now. Every edit is handed to `write` as soon as the editor changes (a pick list chosen, a
// box checked, a slider released, a text finished), so the owner posts it at once.
//
// Row kinds and their editors (one delegate, one editor per kind):
//   Category   a folding heading, never edited
//   Check      a check box in the value cell; a click anywhere in the cell or Space toggles it
//   Text       a line edit; `pattern` (regular expression) limits what may be typed
//   Password   a line edit echoing dots; the cell shows dots, never the text. With `hashed` the
//              editor starts empty and an empty entry keeps the stored value
//   Number     a spin box between min and max, by step
//   PickList   a fixed list of choices (caption shown, value stored); `dropDown` may refill it each
//              time it opens
//   EditList   a list whose text may also be typed (any text is stored)
//   Slider     a slider between min and max, ticks every `step`
//   Folder     a line edit with a "..." button choosing a folder
//   Info       read-only text, optionally with a button (`buttonText`, `onButton`)
// Any row may have an extra button (`buttonText` + `onButton`) beside its editor.
//
// Thread: GUI thread.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVariant>
#include <functional>
#include <vector>

class QComboBox;

enum class TPropKind { Category, Check, Text, Password, Number, PickList, EditList, Slider, Folder, Info };

struct TPropChoice {
    QString caption;
    QVariant value;
};

struct TPropRow {
    QString caption;
    QString field;  // the value's name for the owner (a column); empty for a category
    TPropKind kind = TPropKind::Text;
    int tag = 0;
    int parent = -1;  // index of the parent row; -1 = top level
    QList<TPropChoice> choices;
    QString emptyText;  // shown when the value is NULL or empty (and matches no choice)
    QString pattern;    // Text / Password / EditList: accepted text (whole match)
    double min = 0, max = 0, step = 1;
    bool hashed = false;  // Password: start empty, an empty entry keeps the old value
    QString buttonText;   // an extra button beside the editor (Info: its only control)
    QString hint;
    std::function<void()> onButton;
    std::function<void(QComboBox* box)> dropDown;  // PickList: refills the list as it opens
};

class TPropertyModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TPropertyModel(QObject* parent = nullptr);

    // Replaces every row (parents must come before their children).
    void setRows(std::vector<TPropRow> rows);
    const std::vector<TPropRow>& rows() const { return rows_; }
    TPropRow& row(int i) { return rows_[size_t(i)]; }
    // The row index of an item; -1 for the root.
    int rowOf(const QModelIndex& index) const;
    QModelIndex indexOfRow(int row, int column = 1) const;
    // The first row with this field (or caption, for categories); -1 when none.
    int findRow(const QString& fieldOrCaption) const;

    std::function<QVariant(const TPropRow& row)> read;
    std::function<void(const TPropRow& row, const QVariant& value)> write;
    std::function<bool(int row)> editable;
    // Custom display text (null QString = the grid's own).
    std::function<QString(const TPropRow& row, const QVariant& value)> displayText;

    // What the value cell shows for a row.
    QString text(int row) const;
    bool canEdit(int row) const;
    // Re-reads every value (the bound record changed).
    void reload();

    QModelIndex index(int r, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<TPropRow> rows_;
    std::vector<std::vector<int>> children_;  // children of each row; the last entry is the root's
};

class TPropertyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPropertyDelegate(TPropertyModel* model, QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void commitNow(QWidget* editor) const;
    TPropertyModel* model_;
};

class TPropertyGrid : public QTreeView {
    Q_OBJECT
public:
    explicit TPropertyGrid(QWidget* parent = nullptr);
    TPropertyModel* propertyModel() const { return model_; }
    // Opens the editor of a row's value cell (as a click would); returns the editor or nullptr.
    QWidget* openEditor(int row);
    // The editor open now, or nullptr.
    QWidget* currentEditor() const;
    // Commits and closes the open editor (leaving the grid).
    void commitPending();
    // Width of the caption column.
    void setCaptionWidth(int width) { setColumnWidth(0, width); }

private:
    TPropertyModel* model_;        // owned by this view
    TPropertyDelegate* delegate_;  // owned by this view
};
