// The ribbon of the main window, built from Qt widgets: a tab widget whose pages are rows of
// captioned groups of tool buttons. Main tabs are always there; each contextual tab belongs to a
// tab group that stays hidden until it is opened, and at most one is visible at a time.
//
// Names: tabs, groups and buttons carry the component names of the form as object names
// (rtsPreview, bbClearEvt, ...), so that the rest of the window finds them by name.
#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QTabWidget>
#include <QToolButton>

class TRibbonGroup : public QFrame {
    Q_OBJECT
public:
    TRibbonGroup(const QString& name, const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return caption_->text(); }
    // Controls go in a row, one after the other, or at a given cell of the group's grid (small
    // buttons in two rows, as a ribbon stacks them).
    QToolButton* addButton(const QString& name, const QString& caption, bool checkable = false);
    QToolButton* addButtonAt(const QString& name, const QString& caption, bool checkable, int row, int column,
                             int columnSpan = 1);
    // Any other control (bars, labels, meters); the group takes ownership.
    void addControl(QWidget* w);
    void addControlAt(QWidget* w, int row, int column, int columnSpan = 1);

private:
    QToolButton* makeButton(const QString& name, const QString& caption, bool checkable);

    QGridLayout* grid_;  // owned by the group
    QLabel* caption_;    // owned by the group
    int nextColumn_ = 0;
};

class TMainRibbon : public QTabWidget {
    Q_OBJECT
public:
    explicit TMainRibbon(QWidget* parent = nullptr);

    // contextGroup empty: a main tab; else a contextual tab of that tab group (hidden at first).
    QWidget* addRibbonTab(const QString& name, const QString& caption, const QString& contextGroup = {});
    TRibbonGroup* addGroup(QWidget* tab, const QString& name, const QString& caption);
    // Moves a group to another tab, at position index among that tab's groups.
    void moveGroup(TRibbonGroup* group, QWidget* tab, int index);

    QWidget* tabByName(const QString& name) const;
    QString currentTabName() const;
    // Captions of the visible tabs, in order.
    QStringList visibleTabCaptions() const;
    // The caption of the contextual tab group a tab belongs to; empty for a main tab.
    static QString tabGroupOf(const QWidget* tab);

    // Makes the tab group of the named contextual tab visible (hiding any other) and activates it.
    void openContextTab(const QString& name);
    // Hides the visible tab group; the ribbon returns to a main tab.
    void closeContextTab();
    QString visibleContextTab() const;

    // Compact mode: only the tab headers; hidden headers: nothing but the pages' area.
    void setGroupsVisible(bool on);
    void setTabHeadersVisible(bool on);
    bool groupsVisible() const { return groupsVisible_; }

private:
    bool groupsVisible_ = true;
};
