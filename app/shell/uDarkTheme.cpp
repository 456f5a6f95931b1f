#include "uDarkTheme.h"

#include <QApplication>
#include <QPalette>
#include <QPixmapCache>
#include <QStyleFactory>

namespace {
constexpr int kPixmapCacheKiB = 2048;
}

void applyDarkTheme(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);  // owned by app

    const QColor window(0x2B, 0x2B, 0x2B);
    const QColor base(0x1E, 0x1E, 0x1E);
    const QColor text(0xE0, 0xE0, 0xE0);
    const QColor dimmed(0x80, 0x80, 0x80);
    const QColor accent(0x4A, 0x7E, 0xBB);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimmed);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6F, 0xA8, 0xE8));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimmed);
    app.setPalette(p);

    // Ribbon: the tab pages a shade lighter than the window, groups framed, their captions dimmed,
    // pressed check buttons lit in the accent colour.
    app.setStyleSheet(
        QStringLiteral("TMainRibbon::pane { background: #333333; border-top: 1px solid #1A1A1A; }"
                       "TRibbonGroup { background: #333333; border: 1px solid #454545; border-radius: 2px; }"
                       "QLabel[ribbonCaption=\"true\"] { color: #A0A0A0; }"
                       "TRibbonGroup QToolButton:checked { background: #4A7EBB; color: white; }"
                       "QMenu::item:disabled { color: #C8C8C8; font-weight: bold; }"));

    // With a style sheet the style draws buttons with a palette copied anew for every paint, and
    // Fusion caches those drawings under keys that hold the palette's identity: a button repainted
    // every second adds one more picture each time, never looked up again. The cache then grows to
    // its limit (10 MB by default) over the first minutes of a run and only evicts from there on. A
    // small limit keeps the pictures that are reused (the same few button faces) and bounds the rest.
    QPixmapCache::setCacheLimit(kPixmapCacheKiB);
}
