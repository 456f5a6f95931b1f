// The application's look: Qt's Fusion style with a near-black palette and a few style-sheet rules
// for the ribbon, close to the "Black" colour scheme of the station. The preview area, the preview
// box and the display panels keep their own colours (they set their palettes themselves).
#pragma once

class QApplication;

void applyDarkTheme(QApplication& app);
