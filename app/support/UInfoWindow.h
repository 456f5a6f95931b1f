// The small information window: a dialog that stays on top, centred on the desktop, showing a
// rich or plain text whose links open in the desktop's browser. At most one exists at a time.
//
// Thread: GUI thread.
#pragma once

#include <QDialog>
#include <QPointer>

class QTextBrowser;

class TFInfoWindow : public QDialog {
    Q_OBJECT

public:
    TFInfoWindow(const QString& caption, QWidget* mainWindow, bool canClose);
    QTextBrowser* reText() const { return reText_; }
    void setCanClose(bool canClose) { canClose_ = canClose; }
    void reject() override;  // Esc: closes as the close button does

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QTextBrowser* reText_ = nullptr;  // owned by this dialog
    QPointer<QWidget> mainWindow_;
    bool canClose_ = true;
    bool disablesMain_ = false;
    friend TFInfoWindow* ShowInfoWindow(const QString&, const QString&, bool, int, bool, QWidget*);
};

// Frees the previous information window and shows a new one (not modal) with caption and text
// (rich text when it looks like HTML, else plain), extraHeight pixels taller than its design
// height. disableMain disables mainWindow until the window closes; closing is refused while
// canClose is false. Returns the window (owned by itself; deleted when closed).
TFInfoWindow* ShowInfoWindow(const QString& caption, const QString& text, bool disableMain, int extraHeight,
                             bool canClose, QWidget* mainWindow);
// The window shown now, or nullptr.
TFInfoWindow* CurrentInfoWindow();
// Closes the window shown now, whatever its canClose (the main window's shutdown).
void CloseInformationWindow();
