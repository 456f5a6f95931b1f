// TfProperty: the settings dialog of a shared multi-input card, "Ustawienia karty DVR" — the
// channel switch delay of the card (kept per user, by the card's name) and the card driver's own
// settings where it has any.
#pragma once

#include <QDialog>

class QPushButton;
class QSpinBox;

class TfProperty : public QDialog {
public:
    explicit TfProperty(QWidget* parent = nullptr);

    QSpinBox* seDelay;
    QPushButton* bDevice;  // "Właściwości sterownika karty": enabled when the card has pages
};

// Shows the dialog for the card `cardName` on the application's GUI thread and, on "OK", writes
// the delay under DvrSwitchDelay\<cardName>. Called on the GUI thread it is modal and returns when
// the dialog closes; from another thread it is queued there and the call returns at once (a
// camera's thread never waits for the user). Without a Qt application nothing is shown.
void showDvrCardSettings(const std::string& cardName, bool cardHasPages);
