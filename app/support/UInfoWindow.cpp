#include "UInfoWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "uSupportDialogs.h"

namespace {
constexpr int kDesignWidth = 480;
constexpr int kDesignHeight = 260;

QPointer<TFInfoWindow>& current() {
    static QPointer<TFInfoWindow> window;
    return window;
}
}  // namespace

TFInfoWindow::TFInfoWindow(const QString& caption, QWidget* mainWindow, bool canClose)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), mainWindow_(mainWindow), canClose_(canClose) {
    setObjectName(QStringLiteral("FInfoWindow"));
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);  // owned by this dialog
    reText_ = new QTextBrowser(this);
    reText_->setObjectName(QStringLiteral("reText"));
    reText_->setOpenLinks(false);
    layout->addWidget(reText_);
    connect(reText_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenWithDesktop(url.toString()); });
    resize(kDesignWidth, kDesignHeight);
}

void TFInfoWindow::closeEvent(QCloseEvent* e) {
    if (!canClose_) {
        e->ignore();
        return;
    }
    if (disablesMain_ && mainWindow_) mainWindow_->setEnabled(true);
    disablesMain_ = false;
    QDialog::closeEvent(e);
}

// Esc and the close button. QDialog's close handling calls reject() itself, so this must not
// call close() again (the window would then stay open).
void TFInfoWindow::reject() {
    if (!canClose_) return;
    if (disablesMain_ && mainWindow_) mainWindow_->setEnabled(true);
    disablesMain_ = false;
    QDialog::reject();
}

TFInfoWindow* ShowInfoWindow(const QString& caption, const QString& text, bool disableMain, int extraHeight,
                             bool canClose, QWidget* mainWindow) {
    if (TFInfoWindow* old = current()) {
        old->canClose_ = true;
        old->close();
        delete old;  // WA_DeleteOnClose defers it; the new window must be the only one at once
    }
    auto* w = new TFInfoWindow(caption, mainWindow, canClose);
    current() = w;
    if (Qt::mightBeRichText(text))
        w->reText_->setHtml(text);
    else
        w->reText_->setPlainText(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    w->resize(kDesignWidth, kDesignHeight + extraHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    w->show();
    if (disableMain && mainWindow) {
        w->disablesMain_ = true;
        mainWindow->setEnabled(false);
        w->setEnabled(true);  // a top-level window is not disabled with the main window
    }
    return w;
}

TFInfoWindow* CurrentInfoWindow() { return current(); }

void CloseInformationWindow() {
    if (TFInfoWindow* w = current()) {
        w->setCanClose(true);
        w->close();
        delete w;
    }
}
