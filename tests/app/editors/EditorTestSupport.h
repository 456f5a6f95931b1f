// Driving the property grids the way a user does: clicks on value cells, keys in the editors.
#pragma once

#include <QComboBox>
#include <QString>

#include "app/ui/uPropertyGrid.h"

namespace edtest {

// Clicks the value cell of a row (a check box toggles, another row opens its editor).
void clickValue(TPropertyGrid* grid, int row);
// Opens the row's editor and returns its control of type T (nullptr when there is none).
template <class T>
T* openControl(TPropertyGrid* grid, int row) {
    QWidget* editor = grid->openEditor(row);
    return editor ? editor->findChild<T*>() : nullptr;
}
// Moves a closed list with the arrow keys to the first item whose text contains `text` (each move
// is a user's choice); false when no item has it.
bool chooseByKeys(QComboBox* box, const QString& text);
// Types text into the row's line edit (replacing what it held) and presses Enter.
void typeInto(TPropertyGrid* grid, int row, const QString& text);
// Whether the row's caption is drawn grey.
bool isGrey(TPropertyGrid* grid, int row);
// A station with `count` synthetic cameras, silent sound output, the Qt renderers and the
// Windows-Media classes (once per process); the detector modules registered (gtest assertions).
void prepareCaptureStation(int count);

}  // namespace edtest
