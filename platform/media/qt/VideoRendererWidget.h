// The video window of the renderer: a plain child widget of the display panel that paints the
// source rectangle of the latest frame scaled into its whole area (the caller letterboxes by
// placing the widget). GUI thread only.
//
// A frame is scaled once, when it is first painted, to the widget's size with bilinear filtering
// (libyuv) into a 32-bit picture that Qt copies to the screen without conversion; a widget that
// is not painted (hidden or covered) costs nothing beyond taking the frame.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // True for input, which is sent to the drain (if any) and goes no further.
    bool forwardToDrain(QEvent* event);
    // scaled_ := the `source` rectangle of frame_ at `size`; false for layouts libyuv does not take.
    bool scaleFrame(const QRect& source, const QSize& size);

    const std::shared_ptr<VideoFrameStore> store_;
    std::shared_ptr<const VideoFrame> frame_;  // the frame on screen; kept while painted
    QImage scaled_;                            // frame_ scaled for the screen (Format_RGB32)
    const VideoFrame* scaledFrom_ = nullptr;   // the frame scaled_ was made from
    QRect scaledSource_;                       // and its source rectangle
    std::vector<uint8_t> work_;                // a 24-bit frame widened to 32 bits on its way to scaled_
    QPointer<QWidget> drain_;
    long taken_ = 0;
    long painted_ = 0;
};

// The direct child of `panel` of class "VideoRenderer" whose caption is `caption`; null if none.
QWidget* findVideoRendererWindow(QWidget* panel, const QString& caption);
