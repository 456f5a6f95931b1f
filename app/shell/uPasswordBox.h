// A small modal prompt for a password: the caption, a word-wrapped prompt, an edit box limited to
// 255 characters that echoes "*" and starts with the text selected, "OK" (default) and "Anuluj".
// Sizes follow dialog units of the form's font, as the rest of the program's dialogs.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    TPasswordDialog(const QString& caption, const QString& prompt, const QString& text, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }

private:
    QLineEdit* edit_;  // owned by the dialog
};

// True on OK, and text receives what was typed; false (text unchanged) on cancel.
bool PasswordBox(const QString& caption, const QString& prompt, QString& text);
