// TDisplayPanel: the display panel of one camera slot, a child of the preview box "pPrev" named
// "ppn" + slot number. It shows the video window of one of the slot's graph objects at a time (the
// live picture of the camera channel's capture object, the player, the snapshot viewer), owns the
// player and the snapshot viewer (freed with the panel) and keeps the alarm state the detector tick
// drives. The capture object itself belongs to the camera channel, not to the panel.
//
// The one-pixel border is where the alarm frame shows: drawPanelFrame paints it in a colour at
// once (the border alone, and only when the colour changes), and every other repaint of the panel
// clears it to black first, as the border's own painting does.
//
// Thread: main thread only.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>

#include "app/capture/uKvAsfBase.h"
#include "platform/com/ComPtr.h"

using COLORREF = uint32_t;  // 0x00BBGGRR

class TDisplayPanel : public QFrame {
    Q_OBJECT
public:
    // Made hidden, 40 x 30 at (40 * (number - 1) + 1, 1) inside parent.
    TDisplayPanel(int number, QWidget* parent);
    ~TDisplayPanel() override;

    int number() const { return number_; }

    // Draws the alarm frame in colour at once (0 = black); nothing is painted when the border
    // shows that colour already. The colour is not kept: the next repaint of the panel clears
    // the frame.
    void drawPanelFrame(COLORREF colour);
    // The colour the border shows now (for tests and screenshots).
    COLORREF drawnFrameColor() const { return drawnFrame_; }

    COLORREF VisualColor = 0;  // frame colour while detection is active; 0 = no visual alarm
    QString SoundName;         // sound played while detection is active; empty = none
    int SoundCountdown = 0;    // detector ticks until the sound may play again
    COLORREF FrameColor = 0;   // colour of the frame shown now; fades to 0 after detection

    // The live picture: the renderer of the camera channel's capture object (null without one).
    ComPtr<IBaseFilter> LiveVideo;
    // The player and the snapshot viewer, owned by the panel. They stay empty until the player and
    // snapshot viewer exist in this build.
    TKvAsfPtr<TKvAsfBase> Pla;
    TKvAsfPtr<TKvAsfBase> Shot;

    // Shows renderer's video window in the panel, hiding the one shown before; null shows none.
    void showVideo(IBaseFilter* renderer);
    IBaseFilter* shownVideo() const { return shown_.get(); }
    // The aspect ratio of the picture (0 = the video's own); setting it places the window again.
    void setAspectRatio(double value);
    double aspectRatio() const { return aspectRatio_; }
    // Fits the shown window into the client area again (the video's size may have changed).
    void placeVideo();

    // Every mouse and resize event of the panel reaches the main window through these.
signals:
    void panelResized(TDisplayPanel* panel);
    void panelDoubleClicked(TDisplayPanel* panel);
    void panelMousePressed(TDisplayPanel* panel, QMouseEvent* e);
    void panelMouseMoved(TDisplayPanel* panel, QMouseEvent* e);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void paintFrame(QPainter& painter, COLORREF colour);

    const int number_;
    ComPtr<IBaseFilter> shown_;
    double aspectRatio_ = 0;
    COLORREF drawnFrame_ = 0;
    bool frameRequested_ = false;  // the next paint draws drawnFrame_ instead of clearing it
};

// Qt colour of a COLORREF (0x00BBGGRR).
QColor colorOfColorRef(COLORREF c);
