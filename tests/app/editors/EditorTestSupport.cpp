#include "EditorTestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <string>

#include "platform/wm/AsfWriter.h"
#include "tests/app/journal/AppTestSupport.h"

namespace edtest {

void clickValue(TPropertyGrid* grid, int row) {
    const QModelIndex idx = grid->propertyModel()->indexOfRow(row, 1);
    grid->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    const QRect r = grid->visualRect(idx);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

bool chooseByKeys(QComboBox* box, const QString& text) {
    int target = -1;
    for (int i = 0; i < box->count() && target < 0; ++i)
        if (box->itemText(i).contains(text)) target = i;
    if (target < 0) return false;
    for (int guard = 0; box->currentIndex() != target && guard < 500; ++guard)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == target;
}

void typeInto(TPropertyGrid* grid, int row, const QString& text) {
    auto* edit = openControl<QLineEdit>(grid, row);
    if (!edit) return;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

bool isGrey(TPropertyGrid* grid, int row) {
    const QVariant c = grid->propertyModel()->indexOfRow(row, 0).data(Qt::ForegroundRole);
    return c.isValid() && c.value<QColor>() == QColor(0x80, 0x80, 0x80);
}

void prepareCaptureStation(int count) {
    setenv("KAVRO_TEST_DEVICES", std::to_string(count).c_str(), 1);
    setenv("KAVRO_AUDIO_OUTPUT", "null", 1);
    apptest::useQtVideoRenderers();
    static const bool classes = [] {
        registerWindowsMediaClasses();
        return true;
    }();
    (void)classes;
    apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH, KAVRO_NSF_MODULE_PATH});
}

}  // namespace edtest
