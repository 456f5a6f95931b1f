// Placing a graph object's video window in a display panel. The video renderer's IVideoWindow
// answers from any thread, but its window is a widget: these calls are the GUI thread's, and they
// are the only place where a renderer meets a panel.
//
// The window sits inside the panel's client area (inside its one-pixel border, where the alarm
// frame shows), letterboxed to the aspect ratio: 0 means the video's own, or 4:3 while the renderer
// does not know the video's size yet.
#pragma once

#include <QRect>

#include "platform/media/FilterInterfaces.h"

class QWidget;

// Makes panel the owner of renderer's window and shows it there.
void showVideoWindow(IBaseFilter* renderer, QWidget* panel, double aspectRatio);
// Hides renderer's window and takes it out of its panel.
void hideVideoWindow(IBaseFilter* renderer);
// Fits renderer's window into panel's client area again (after a resize or a new video size).
void placeVideoWindow(IBaseFilter* renderer, const QWidget* panel, double aspectRatio);
// renderer's window rectangle in panel coordinates; an empty rectangle without one.
QRect videoWindowRect(IBaseFilter* renderer);
