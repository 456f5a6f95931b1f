/*
 * Builds the main window's ribbon as tab pages holding rows of captioned groups, and controls
 * which of the pages can be seen. Each page's layout ends in a stretch that groups are inserted in
 * front of, so a page has to come from addRibbonTab before groups are added or moved to it. The
 * context group of a page is kept as a dynamic property on the page itself, and opening, closing
 * and querying contextual tabs read that property instead of a separate list.
 */
#include "uMainRibbon.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const char* const kTabGroupProperty = "kavroTabGroup";
}

TRibbonGroup::TRibbonGroup(const QString& name, const QString& caption, QWidget* parent)
    : QFrame(parent), grid_(new QGridLayout), caption_(new QLabel(caption, this)) {
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    auto* lay = new QVBoxLayout(this);  // owned by the group
    lay->setContentsMargins(4, 2, 4, 2);
    lay->setSpacing(2);
    grid_->setHorizontalSpacing(2);
    grid_->setVerticalSpacing(1);
    lay->addLayout(grid_, 1);
    caption_->setObjectName(name + QStringLiteral("Caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setProperty("ribbonCaption", true);  // styled apart from the group's own labels
    lay->addWidget(caption_);
}

QToolButton* TRibbonGroup::makeButton(const QString& name, const QString& caption, bool checkable) {
    auto* b = new QToolButton(this);  // owned by the group
    b->setObjectName(name);
    b->setText(caption);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}

// Items added without a cell go to row 0 at nextColumn_. The methods that take a cell advance the
// same counter, so both ways can be mixed in one group.
QToolButton* TRibbonGroup::addButton(const QString& name, const QString& caption, bool checkable) {
    QToolButton* b = makeButton(name, caption, checkable);
    grid_->addWidget(b, 0, nextColumn_++);
    return b;
}

QToolButton* TRibbonGroup::addButtonAt(const QString& name, const QString& caption, bool checkable, int row, int column,
                                       int columnSpan) {
    QToolButton* b = makeButton(name, caption, checkable);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    grid_->addWidget(b, row, column, 1, columnSpan);
    // Column 1 with a span of 2 makes 3 the next free column; the maximum keeps an earlier
    // placement further right from being overlapped later.
    nextColumn_ = std::max(nextColumn_, column + columnSpan);
    return b;
}

void TRibbonGroup::addControl(QWidget* w) {
    w->setParent(this);
    grid_->addWidget(w, 0, nextColumn_++);
}

void TRibbonGroup::addControlAt(QWidget* w, int row, int column, int columnSpan) {
    w->setParent(this);
    grid_->addWidget(w, row, column, 1, columnSpan);
    nextColumn_ = std::max(nextColumn_, column + columnSpan);
}

TMainRibbon::TMainRibbon(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("Ribbon"));
    setDocumentMode(true);
    // The groups of a tab may be wider than the window: they are cut at the right edge rather than
    // forcing the window's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(200);
}

QWidget* TMainRibbon::addRibbonTab(const QString& name, const QString& caption, const QString& contextGroup) {
    auto* page = new QWidget;  // owned by the tab widget once added
    page->setObjectName(name);
    auto* lay = new QHBoxLayout(page);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(4);
    // A page never squeezes its groups below their size: in a narrow window the row is cut at the
    // right edge instead (the tab widget itself ignores the page's width).
    lay->setSizeConstraint(QLayout::SetMinimumSize);
    lay->addStretch(1);
    page->setProperty(kTabGroupProperty, contextGroup);
    const int i = addTab(page, caption);
    // Visibility is set by tab index, so this can only follow addTab.
    if (!contextGroup.isEmpty()) setTabVisible(i, false);
    return page;
}

TRibbonGroup* TMainRibbon::addGroup(QWidget* tab, const QString& name, const QString& caption) {
    auto* g = new TRibbonGroup(name, caption, tab);
    auto* lay = static_cast<QHBoxLayout*>(tab->layout());
    lay->insertWidget(lay->count() - 1, g);  // before the closing stretch
    return g;
}

void TMainRibbon::moveGroup(TRibbonGroup* group, QWidget* tab, int index) {
    // A group already on the target tab keeps its place; the index counts only for a change of
    // tab.
    if (!group || !tab || group->parentWidget() == tab) return;
    if (QWidget* old = group->parentWidget())
        if (old->layout()) old->layout()->removeWidget(group);
    auto* lay = static_cast<QHBoxLayout*>(tab->layout());
    // With two groups and the stretch the count is 3, so an index of 5 becomes 2, the last place
    // before the stretch.
    lay->insertWidget(std::min(index, lay->count() - 1), group);  // reparents; before the stretch
    group->show();
}

QWidget* TMainRibbon::tabByName(const QString& name) const {
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == name) return widget(i);
    return nullptr;
}

QString TMainRibbon::currentTabName() const { return currentWidget() ? currentWidget()->objectName() : QString(); }

QStringList TMainRibbon::visibleTabCaptions() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        if (isTabVisible(i)) out << tabText(i);
    return out;
}

QString TMainRibbon::tabGroupOf(const QWidget* tab) {
    return tab ? tab->property(kTabGroupProperty).toString() : QString();
}

void TMainRibbon::openContextTab(const QString& name) {
    QWidget* tab = tabByName(name);
    // Unknown names and main tabs are ignored, and a contextual tab that is open then stays open.
    if (!tab || tabGroupOf(tab).isEmpty()) return;
    // Hiding the other contextual tabs here is what keeps at most one of them visible.
    for (int i = 0; i < count(); ++i)
        if (!tabGroupOf(widget(i)).isEmpty() && widget(i) != tab) setTabVisible(i, false);
    setTabVisible(indexOf(tab), true);
    setCurrentWidget(tab);
}

void TMainRibbon::closeContextTab() {
    const bool wasContext = !tabGroupOf(currentWidget()).isEmpty();
    // Leaves the contextual page before it is hidden, so that the tab widget does not have to pick
    // the next page by itself. This counts on the tab at index 0 being a main tab.
    if (wasContext) setCurrentIndex(0);
    for (int i = 0; i < count(); ++i)
        if (!tabGroupOf(widget(i)).isEmpty()) setTabVisible(i, false);
}

QString TMainRibbon::visibleContextTab() const {
    for (int i = 0; i < count(); ++i)
        if (!tabGroupOf(widget(i)).isEmpty() && isTabVisible(i)) return widget(i)->objectName();
    return {};
}

void TMainRibbon::setGroupsVisible(bool on) {
    groupsVisible_ = on;
    // The pages live in the tab widget's own stack; hiding it leaves only the tab bar.
    if (auto* stack = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) stack->setVisible(on);
}

void TMainRibbon::setTabHeadersVisible(bool on) { tabBar()->setVisible(on); }
