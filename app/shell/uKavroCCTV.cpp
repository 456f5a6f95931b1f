#include "uKavroCCTV.h"

#include <QWidget>

#include "common/KavroCCTVConsts.h"

TfKavroCCTV::TfKavroCCTV(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setObjectName(QStringLiteral("fKavroCCTV"));
    setCentralWidget(new QWidget(this));  // owned by the window
    resize(1024, 768);
}
