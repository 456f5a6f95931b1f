#include "VideoRendererWidget.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWheelEvent>
#include <vector>

namespace {

QImage::Format qtFormatOf(const VideoFormat& f) {
    // DIB pixel layouts in memory, little-endian: BGRX, BGR, 5-6-5 and 5-5-5 words.
    if (f.subtype == MEDIASUBTYPE_RGB32) return QImage::Format_RGB32;
    if (f.subtype == MEDIASUBTYPE_RGB24) return QImage::Format_BGR888;
    if (f.subtype == MEDIASUBTYPE_RGB565) return QImage::Format_RGB16;
    if (f.subtype == MEDIASUBTYPE_RGB555) return QImage::Format_RGB555;
    return QImage::Format_Invalid;
}

}  // namespace

VideoRendererWidget::VideoRendererWidget(std::shared_ptr<VideoFrameStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
    setObjectName(QString::fromLatin1(kClassName));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
}

void VideoRendererWidget::takeFrame() {
    // A hidden widget lets the frame go at once; a shown one keeps it until it is painted.
    std::shared_ptr<const VideoFrame> frame = store_->take();
    ++taken_;
    if (isVisible()) {
        frame_ = std::move(frame);
        update();
    }
}

const uint8_t* VideoRendererWidget::argbSource(const QRect& source, const QSize& target, int* stride, QSize* size) {
    const VideoFormat& f = frame_->format;
    *size = source.size();
    // Every widget paints on the GUI thread, one at a time, so they share one buffer for the
    // frames widened or converted to 32 bits before scaling.
    static std::vector<uint8_t> widened;
    if (f.isI420()) {
        const int w = f.width(), h = f.height();
        const uint8_t* y = frame_->pixels.data();
        const uint8_t* u = y + size_t(w) * size_t(h);
        const uint8_t* v = u + size_t(w / 2) * size_t(h / 2);
        const bool even = ((source.left() | source.top() | source.width() | source.height()) & 1) == 0;
        if (even && target.width() * 2 <= source.width() && target.height() * 2 <= source.height()) {
            // Shown at half its size or less: the luma averaged over 2x2 blocks (a box filter)
            // lies on the chroma's own grid, so the frame becomes a 4:4:4 picture of half the
            // size, a quarter of the pixels to convert and scale; the averaging also keeps the
            // scaler, which reads two rows and columns per pixel, from skipping detail.
            const int hw = source.width() / 2, hh = source.height() / 2;
            const size_t chroma = size_t(source.top() / 2) * size_t(w / 2) + size_t(source.left() / 2);
            static std::vector<uint8_t> luma;
            luma.resize(size_t(hw) * size_t(hh));
            widened.resize(size_t(hw) * size_t(hh) * 4);
            libyuv::ScalePlane(y + size_t(source.top()) * size_t(w) + size_t(source.left()), w, source.width(),
                               source.height(), luma.data(), hw, hw, hh, libyuv::kFilterBox);
            if (libyuv::I444ToARGB(luma.data(), hw, u + chroma, w / 2, v + chroma, w / 2, widened.data(), hw * 4, hw,
                                   hh) != 0)
                return nullptr;
            *stride = hw * 4;
            *size = QSize(hw, hh);
            return widened.data();
        }
        // Converted from the rectangle grown to even left and top, where a chroma sample starts,
        // and read from the source rectangle's corner inside it.
        const int left = source.left() & ~1, top = source.top() & ~1;
        const int width = source.right() + 1 - left, height = source.bottom() + 1 - top;
        const size_t chroma = size_t(top / 2) * size_t(w / 2) + size_t(left / 2);
        widened.resize(size_t(width) * size_t(height) * 4);
        if (libyuv::I420ToARGB(y + size_t(top) * size_t(w) + size_t(left), w, u + chroma, w / 2, v + chroma, w / 2,
                               widened.data(), width * 4, width, height) != 0)
            return nullptr;
        *stride = width * 4;
        return widened.data() + size_t(source.top() - top) * size_t(*stride) + size_t(source.left() - left) * 4;
    }
    const bool rgb24 = f.subtype == MEDIASUBTYPE_RGB24, rgb32 = f.subtype == MEDIASUBTYPE_RGB32;
    if (!rgb24 && !rgb32) return nullptr;
    // The source rectangle's first row in memory, walked downwards on screen: a bottom-up frame
    // is read with a negative stride.
    const int bytesPerPixel = rgb24 ? 3 : 4;
    const int frameStride = int(f.stride());
    const int memoryRow = f.bottomUp() ? f.height() - 1 - source.top() : source.top();
    const uint8_t* first =
        frame_->pixels.data() + size_t(memoryRow) * size_t(frameStride) + size_t(source.left()) * size_t(bytesPerPixel);
    const int step = f.bottomUp() ? -frameStride : frameStride;
    if (rgb32) {
        *stride = step;
        return first;
    }
    // Widened once at the source size, then scaled by libyuv's 32-bit scaler (its 24-bit one
    // widens, scales and narrows again).
    widened.resize(size_t(source.width()) * size_t(source.height()) * 4);
    if (libyuv::RGB24ToARGB(first, step, widened.data(), source.width() * 4, source.width(), source.height()) != 0)
        return nullptr;
    *stride = source.width() * 4;
    return widened.data();
}

bool VideoRendererWidget::scaleFrame(const QRect& source, const QSize& size) {
    int stride = 0;
    QSize from;
    const uint8_t* argb = argbSource(source, size, &stride, &from);
    if (!argb) return false;
    if (scaled_.size() != size) scaled_ = QImage(size, QImage::Format_RGB32);
    if (libyuv::ARGBScale(argb, stride, from.width(), from.height(), scaled_.bits(), int(scaled_.bytesPerLine()),
                          size.width(), size.height(), libyuv::kFilterBilinear) != 0)
        return false;
    return true;
}

bool VideoRendererWidget::scaleIntoTarget(QPainter& painter, const QRect& source) {
    // Only where Qt's raster engine paints straight into a 32-bit image (the window's backing
    // store, a grab's pixmap) at whole pixels and scale 1.
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* target = static_cast<QImage*>(device);
    if (target->format() != QImage::Format_RGB32 || target->devicePixelRatio() != 1.0) return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate) return false;
    const QPoint offset(int(transform.dx()), int(transform.dy()));
    if (offset.x() != transform.dx() || offset.y() != transform.dy()) return false;
    const QRect area = rect().translated(offset);
    // The part of the device this paint may change: the region Qt handed over (without the
    // parts covered by opaque widgets above this one), inside the widget and the image.
    QRegion allowed = engine->systemClip();
    if (allowed.isEmpty()) allowed = QRegion(target->rect());
    allowed &= area & target->rect();
    if (painter.hasClipping()) allowed &= painter.clipRegion().translated(offset);
    int stride = 0;
    QSize from;
    const uint8_t* argb = argbSource(source, area.size(), &stride, &from);
    if (!argb) return false;
    // The whole widget's scaled picture, of which each rectangle is computed in place.
    uint8_t* origin = target->bits() + qsizetype(area.top()) * target->bytesPerLine() + qsizetype(area.left()) * 4;
    for (const QRect& r : allowed) {
        if (libyuv::ARGBScaleClip(argb, stride, from.width(), from.height(), origin, int(target->bytesPerLine()),
                                  area.width(), area.height(), r.left() - area.left(), r.top() - area.top(), r.width(),
                                  r.height(), libyuv::kFilterBilinear) != 0)
            return false;
    }
    return true;
}

void VideoRendererWidget::paintEvent(QPaintEvent*) {
    // The frame is held only while it is painted: the store keeps its latest frame for a later
    // repaint, and the buffer before it goes back to the store's next copy instead of a third
    // buffer being made.
    if (!frame_) frame_ = store_->latest();
    struct Release {
        std::shared_ptr<const VideoFrame>& frame;
        ~Release() { frame.reset(); }
    } release{frame_};
    QPainter painter(this);
    const QRect area = rect();
    const QImage::Format qf = frame_ ? qtFormatOf(frame_->format) : QImage::Format_Invalid;
    const bool i420 = frame_ && frame_->format.isI420();
    long l = 0, t = 0, w = 0, h = 0;
    if ((qf == QImage::Format_Invalid && !i420) || FAILED(store_->sourceRect(&l, &t, &w, &h))) {
        painter.fillRect(area, Qt::black);
        return;
    }
    const VideoFormat& f = frame_->format;
    // A source rectangle checked against an older format is clipped to this frame.
    const QRect source = QRect(int(l), int(t), int(w), int(h)).intersected(QRect(0, 0, f.width(), f.height()));
    if (source.isEmpty() || area.isEmpty()) {
        painter.fillRect(area, Qt::black);
        return;
    }
    // Scaled straight into the screen's memory where possible; else into a picture of our own
    // that Qt copies there.
    if (scaleIntoTarget(painter, source)) {
        if (!scaled_.isNull()) scaled_ = QImage();
        ++painted_;
        ++paintedInPlace_;
        return;
    }
    if (scaleFrame(source, area.size())) {
        painter.drawImage(area.topLeft(), scaled_);
        ++painted_;
        return;
    }
    if (i420) {  // libyuv takes every I420 frame; nothing else draws it
        painter.fillRect(area, Qt::black);
        return;
    }
    // Other layouts: Qt scales a view of the frame's memory (no copy; the frame stays alive in
    // frame_ while painted).
    const QImage image(frame_->pixels.data(), f.width(), f.height(), qsizetype(f.stride()), qf);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (f.bottomUp()) {
        // Memory row 0 is the picture's bottom row: take the mirrored rows and flip the
        // painter vertically around the target instead of copying the frame upside down.
        const QRect memory(source.left(), f.height() - source.top() - source.height(), source.width(), source.height());
        painter.translate(0, area.top() + area.bottom() + 1);
        painter.scale(1, -1);
        painter.drawImage(area, image, memory);
    } else {
        painter.drawImage(area, image, source);
    }
    ++painted_;
}

bool VideoRendererWidget::forwardToDrain(QEvent* event) {
    QWidget* drain = drain_;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            if (!drain) return true;
            auto* me = static_cast<QMouseEvent*>(event);
            const QPointF local = drain->mapFromGlobal(me->globalPosition());
            QMouseEvent copy(me->type(), local, me->globalPosition(), me->button(), me->buttons(), me->modifiers(),
                             me->pointingDevice());
            QCoreApplication::sendEvent(drain, &copy);
            return true;
        }
        case QEvent::Wheel: {
            if (!drain) return true;
            auto* we = static_cast<QWheelEvent*>(event);
            const QPointF local = drain->mapFromGlobal(we->globalPosition());
            QWheelEvent copy(local, we->globalPosition(), we->pixelDelta(), we->angleDelta(), we->buttons(),
                             we->modifiers(), we->phase(), we->inverted(), we->source(), we->pointingDevice());
            QCoreApplication::sendEvent(drain, &copy);
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            if (!drain) return true;
            std::unique_ptr<QEvent> copy(event->clone());
            QCoreApplication::sendEvent(drain, copy.get());
            return true;
        }
        default:
            return false;
    }
}

bool VideoRendererWidget::event(QEvent* event) {
    if (forwardToDrain(event)) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

QWidget* findVideoRendererWindow(QWidget* panel, const QString& caption) {
    if (!panel) return nullptr;
    const auto children =
        panel->findChildren<QWidget*>(QString::fromLatin1(VideoRendererWidget::kClassName), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        if (w->windowTitle() == caption) return w;
    return nullptr;
}
