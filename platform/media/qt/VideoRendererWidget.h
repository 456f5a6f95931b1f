// The video window of the renderer: a plain child widget of the display panel that paints the
// source rectangle of the latest frame scaled into its whole area (the caller letterboxes by
// placing the widget). GUI thread only.
//
// A frame is scaled with bilinear filtering (libyuv) when it is painted; an I420 frame is first
// converted to 32-bit RGB (libyuv), only the part the source rectangle shows, and at half its size
// (luma averaged over 2x2 blocks) when it is shown at half its size or less. Where Qt's raster
// engine paints into a 32-bit image (the window's backing store), the scaled pixels are computed
// straight into that image, only inside the region Qt asked to paint; otherwise the frame is
// scaled once into a 32-bit picture of the widget's size that Qt copies to the screen without
// conversion. A widget that is not painted (hidden or covered) costs nothing beyond taking the
// frame.
//
// The widget plays the window of class "VideoRenderer": its objectName is that class name and
// its window title is the caption set through IVideoWindow, so the program finds it among the
// panel's children with findVideoRendererWindow.
//
// With a message drain set, mouse, wheel and key input is sent on to the drain widget
// (positions mapped into the drain's coordinates). Without one the input ends here: it does not
// travel up to the owner panel either, as a video window without a drain keeps its messages.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "VideoFrameStore.h"

class VideoRendererWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kClassName = "VideoRenderer";

    VideoRendererWidget(std::shared_ptr<VideoFrameStore> store, QWidget* parent);

    // Takes the latest frame from the store and schedules a repaint.
    void takeFrame();
    void setMessageDrain(QWidget* drain) { drain_ = drain; }
    QWidget* messageDrain() const { return drain_; }
    // Frames taken from the store / painted (GUI thread counters, for diagnostics and tests).
    long framesTaken() const { return taken_; }
    long framesPainted() const { return painted_; }
    // Of those, the paints scaled straight into the painter's image.
    long framesPaintedInPlace() const { return paintedInPlace_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // True for input, which is sent to the drain (if any) and goes no further.
    bool forwardToDrain(QEvent* event);
    // The `source` rectangle of frame_ as 32-bit pixels (a 24-bit frame widened, an I420 frame
    // converted, into a buffer shared by all widgets), its row step in bytes and its size: the
    // source's own, or half of it for an I420 frame shown at `target` no more than half as large
    // (the luma box-averaged first); null for layouts libyuv does not take.
    const uint8_t* argbSource(const QRect& source, const QSize& target, int* stride, QSize* size);
    // scaled_ := the `source` rectangle of frame_ at `size`; false for layouts libyuv does not take.
    bool scaleFrame(const QRect& source, const QSize& size);
    // Scales the `source` rectangle of frame_ over the whole widget straight into the image the
    // painter draws on; false (nothing drawn) where the painter does not paint into a 32-bit
    // image at scale 1 or the layout is not one libyuv takes.
    bool scaleIntoTarget(QPainter& painter, const QRect& source);

    const std::shared_ptr<VideoFrameStore> store_;
    std::shared_ptr<const VideoFrame> frame_;  // the frame taken for the next paint, held until painted
    QImage scaled_;                            // frame_ scaled for the screen (Format_RGB32)
    QPointer<QWidget> drain_;
    long taken_ = 0;
    long painted_ = 0;
    long paintedInPlace_ = 0;
};

// The direct child of `panel` of class "VideoRenderer" whose caption is `caption`; null if none.
QWidget* findVideoRendererWindow(QWidget* panel, const QString& caption);
