// "Filtruj": the general filter builder of the event-log view, in which the user combines
// conditions on the columns (kind, camera, dates of "Czas" without the time of day, message text).
#pragma once

#include <QDialog>

#include "uEvtLogFilter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;

class TEvtFilterBuilder : public QDialog {
    Q_OBJECT

public:
    explicit TEvtFilterBuilder(const TEvtLogBuilderFilter& initial, QWidget* parent = nullptr);
    TEvtLogBuilderFilter filter() const;

    // The editors, named for tests and for the form: cbKind, cbCamera, cbFrom, deFrom, cbTo, deTo,
    // eText; "Wyczyść warunki" empties them all.
    void clearConditions();

private:
    QComboBox* kind_;
    QComboBox* camera_;
    QCheckBox* useFrom_;
    QDateEdit* from_;
    QCheckBox* useTo_;
    QDateEdit* to_;
    QLineEdit* text_;
};
