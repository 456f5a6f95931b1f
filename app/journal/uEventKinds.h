// The three kinds of event-log lines with their captions, status-bar colours and icons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <cstdint>

inline constexpr int kEvtInformation = 1000;
inline constexpr int kEvtWarning = 3000;
inline constexpr int kEvtError = 5000;
inline constexpr int kEvtKinds[] = {kEvtInformation, kEvtWarning, kEvtError};

// "Informacje", "Ostrzeżenia", "Błędy"; empty for another value.
QString eventKindCaption(int kind);
// Status-bar text colour as stored (COLORREF 0x00BBGGRR): 0xEEEEEE, 0x3CFFFF, 0x4C4CFF.
uint32_t eventKindColorRef(int kind);
// The same colour for drawing.
QColor colorFromColorRef(uint32_t colorRef);
// The platform style's information, warning and critical icons.
QIcon eventKindIcon(int kind);

// "Kamera <n> - <msg>" for camNo > 0, else msg.
QString eventDisplayText(int camNo, const QString& msg);
// Camera column text: "-" for the station (0 or below), else the number.
QString eventCameraText(int camNo);
