/*
 * Applies window settings and new frames to one widget living on the GUI thread. Each setter that
 * affects the widget writes state_ under lock_, releases it and calls sync(), which gets
 * applyState() run on the GUI thread. That copies the whole state rather than one change, so calls
 * that run late or pile up still end at the newest values. Frames go another way: frameReady()
 * posts deliverFrame(), which empties the store with or without a widget. The controller must be
 * owned by a shared_ptr, since queued calls refer to it through shared_from_this() or
 * weak_from_this().
 */
#include "VideoWindowController.h"

#include "GuiThread.h"
#include "VideoRendererWidget.h"

VideoWindowController::VideoWindowController(std::shared_ptr<VideoFrameStore> store) : store_(std::move(store)) {}

VideoWindowController::~VideoWindowController() {
    if (kavroqt::onGuiThread()) {
        delete widget_.data();
        return;
    }
    // Copying the guard is safe off the GUI thread; the widget itself is touched only there.
    QPointer<VideoRendererWidget> widget = widget_;
    // Captures the guard and not `this`, which is gone by the time the call runs. If the owner has
    // deleted the widget by then, the guard is null and the delete does nothing.
    if (widget) kavroqt::postToGuiThread([widget] { delete widget.data(); });
}

void VideoWindowController::setCaption(const std::string& caption) {
    {
        std::lock_guard lk(lock_);
        state_.caption = caption;
    }
    sync(true);
}

std::string VideoWindowController::caption() const {
    std::lock_guard lk(lock_);
    return state_.caption;
}

HRESULT VideoWindowController::setStyle(long style) {
    if (style & kStyleRefused) return E_INVALIDARG;
    {
        std::lock_guard lk(lock_);
        // The visible bit is kept apart so that setVisible() and setStyle() change the same flag:
        // 0x50000000 is stored as style 0x40000000 with visible true, and style() joins them
        // again.
        state_.style = style & ~kStyleVisible;
        state_.visible = (style & kStyleVisible) != 0;
    }
    sync(true);
    return S_OK;
}

long VideoWindowController::style() const {
    std::lock_guard lk(lock_);
    return state_.style | (state_.visible ? kStyleVisible : 0);
}

// Needs no sync(): the flag is read when the filter starts, so turning it on does not show the
// window by itself.
void VideoWindowController::setAutoShow(bool autoShow) {
    std::lock_guard lk(lock_);
    state_.autoShow = autoShow;
}

bool VideoWindowController::autoShow() const {
    std::lock_guard lk(lock_);
    return state_.autoShow;
}

void VideoWindowController::setVisible(bool visible) {
    {
        std::lock_guard lk(lock_);
        state_.visible = visible;
    }
    sync(true);
}

bool VideoWindowController::visible() const {
    std::lock_guard lk(lock_);
    return state_.visible;
}

void VideoWindowController::setOwner(OAHWND owner) {
    {
        std::lock_guard lk(lock_);
        state_.owner = owner;
    }
    sync(true);
}

OAHWND VideoWindowController::owner() const {
    std::lock_guard lk(lock_);
    return state_.owner;
}

void VideoWindowController::setMessageDrain(OAHWND drain) {
    {
        std::lock_guard lk(lock_);
        state_.drain = drain;
    }
    sync(true);
}

OAHWND VideoWindowController::messageDrain() const {
    std::lock_guard lk(lock_);
    return state_.drain;
}

HRESULT VideoWindowController::setPosition(long left, long top, long width, long height) {
    if (width < 0 || height < 0) return E_INVALIDARG;
    {
        std::lock_guard lk(lock_);
        state_.geometry = QRect(int(left), int(top), int(width), int(height));
        state_.placed = true;
    }
    sync(true);
    return S_OK;
}

void VideoWindowController::position(long* left, long* top, long* width, long* height) const {
    std::lock_guard lk(lock_);
    *left = state_.geometry.x();
    *top = state_.geometry.y();
    *width = state_.geometry.width();
    *height = state_.geometry.height();
}

void VideoWindowController::setDefaultSize(long width, long height) {
    {
        std::lock_guard lk(lock_);
        // Tested under the same lock as the write, so a setPosition() from another thread cannot
        // be overwritten by the default.
        if (state_.placed) return;
        state_.geometry = QRect(0, 0, int(width), int(height));
    }
    sync(false);
}

void VideoWindowController::filterStarted() {
    {
        std::lock_guard lk(lock_);
        if (!state_.autoShow || state_.visible) return;
        state_.visible = true;
    }
    sync(false);
}

void VideoWindowController::repaint() {
    // A weak reference lets a queued repaint lapse once the controller is gone. widget_ is read
    // inside the call because it belongs to the GUI thread.
    auto apply = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->widget_) self->widget_->update();
    };
    if (kavroqt::onGuiThread())
        apply();
    else
        kavroqt::postToGuiThread(apply);
}

void VideoWindowController::frameReady() {
    kavroqt::postToGuiThread([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->deliverFrame();
    });
}

void VideoWindowController::deliverFrame() {
    // Taken even while no widget shows it, so that the store goes on counting only the frames
    // the GUI thread really missed.
    if (widget_)
        widget_->takeFrame();
    else
        store_->take();
}

// Call with lock_ released: on the GUI thread applyState() runs right here and locks it again. The
// captured `self` keeps the controller alive until a queued call has run.
void VideoWindowController::sync(bool wait) {
    if (!kavroqt::guiAvailable()) return;
    auto self = shared_from_this();
    auto apply = [self] { self->applyState(); };
    if (wait)
        kavroqt::runOnGuiThread(apply, kGuiWaitMs);
    else if (kavroqt::onGuiThread())
        apply();
    else
        kavroqt::postToGuiThread(apply);
}

VideoRendererWidget* VideoWindowController::widget() {
    if (!widget_ && kavroqt::guiAvailable()) applyState();
    return widget_;
}

void VideoWindowController::applyState() {
    State s;
    {
        std::lock_guard lk(lock_);
        s = state_;
    }
    QWidget* owner = owner_.resolve(s.owner);
    if (!widget_) {
        widget_ = new VideoRendererWidget(store_, owner);  // owned by `owner`, or deleted by us
        // An explicit hide keeps Qt from showing the new child along with its parent.
        widget_->hide();
    } else if (widget_->parentWidget() != owner) {
        widget_->setParent(owner);  // hides it; shown again below when wanted
    }
    widget_->setWindowTitle(QString::fromStdString(s.caption));
    widget_->setGeometry(s.geometry);
    widget_->setMessageDrain(drain_.resolve(s.drain));
    // Without an owner the wish to be visible stays in state_, so the window appears once an owner
    // is set.
    const bool show = s.visible && owner;
    // isHidden() is the widget's own flag, unlike isVisible(), which is also false under a hidden
    // parent. Equal values mean a change is due: hidden and wanted, or shown and unwanted.
    if (widget_->isHidden() == show) widget_->setVisible(show);
}

// The handle is cast only when it changes, and must then name a live widget; later calls rely on
// the guard.
QWidget* VideoWindowController::AppliedHandle::resolve(OAHWND h) {
    if (h != handle) {
        handle = h;
        guard = reinterpret_cast<QWidget*>(h);
    }
    return guard.data();
}
