/*
 * Maps an event kind to its caption, colour and icon and puts the camera number into the line's
 * text, so that every view of the journal words and paints a line alike. An unknown kind gets no
 * caption, but the colour and icon of plain information.
 */
#include "uEventKinds.h"

#include <QApplication>
#include <QStyle>

QString eventKindCaption(int kind) {
    switch (kind) {
        case kEvtInformation:
            return QStringLiteral("Informacje");
        case kEvtWarning:
            return QStringLiteral("Ostrzeżenia");
        case kEvtError:
            return QStringLiteral("Błędy");
        default:
            return {};
    }
}

uint32_t eventKindColorRef(int kind) {
    switch (kind) {
        case kEvtWarning:
            return 0x3CFFFF;
        case kEvtError:
            return 0x4C4CFF;
        default:
            return 0xEEEEEE;
    }
}

// The lowest byte is red: 0x3CFFFF gives red 255, green 255, blue 60, a yellow.
QColor colorFromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QIcon eventKindIcon(int kind) {
    QStyle* style = QApplication::style();
    if (!style) return {};
    switch (kind) {
        case kEvtWarning:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case kEvtError:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        default:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
    }
}

QString eventDisplayText(int camNo, const QString& msg) {
    // The message is put in last, so a "%1" inside it stays as it is.
    return camNo > 0 ? QStringLiteral("Kamera %1 - %2").arg(camNo).arg(msg) : msg;
}

QString eventCameraText(int camNo) { return camNo > 0 ? QString::number(camNo) : QStringLiteral("-"); }
