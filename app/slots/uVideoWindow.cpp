/*
 * Attaches a renderer's IVideoWindow to a Qt panel, fits it there and detaches it again. Each call
 * queries the renderer afresh through windowOf and keeps no state, so a null renderer, or one
 * without that interface, ends the call early. Showing finishes with placing, so the first display
 * and later resizes share the same fitting.
 */
#include "uVideoWindow.h"

#include <QWidget>

#include "app/capture/uKvVideoGeometry.h"
#include "platform/com/ComPtr.h"
#include "platform/media/VideoInterfaces.h"

namespace {

constexpr const char* kRendererCaption = "KavroVideoRenderer";
constexpr long kChildWindowStyle = 0x56000000;  // child, visible, clip siblings, clip children

ComPtr<IVideoWindow> windowOf(IBaseFilter* renderer) {
    ComPtr<IVideoWindow> window;
    if (renderer) renderer->QueryInterface(IID_IVideoWindow, window.putVoid());
    return window;
}

}  // namespace

void showVideoWindow(IBaseFilter* renderer, QWidget* panel, double aspectRatio) {
    auto window = windowOf(renderer);
    if (!window || !panel) return;
    OAHWND owner = 0;
    long visible = OAFALSE;
    window->get_Owner(&owner);
    window->get_Visible(&visible);
    // The owner is the QWidget pointer itself, cast to OAHWND. Setup is skipped when this panel
    // already owns a visible window, which leaves only the placement to redo.
    if (owner != reinterpret_cast<OAHWND>(panel) || visible == OAFALSE) {
        window->put_AutoShow(OAFALSE);
        window->put_Owner(reinterpret_cast<OAHWND>(panel));
        window->put_WindowStyle(kChildWindowStyle);
        window->put_Caption(kRendererCaption);
        window->put_Visible(OATRUE);
        window->put_MessageDrain(reinterpret_cast<OAHWND>(panel));
    }
    placeVideoWindow(renderer, panel, aspectRatio);
}

void hideVideoWindow(IBaseFilter* renderer) {
    auto window = windowOf(renderer);
    if (!window) return;
    // The window is hidden before its owner is cleared; otherwise it could appear briefly as a
    // separate top-level window.
    window->put_MessageDrain(0);
    window->put_Visible(OAFALSE);
    window->put_Owner(0);
}

void placeVideoWindow(IBaseFilter* renderer, const QWidget* panel, double aspectRatio) {
    auto window = windowOf(renderer);
    if (!window || !panel) return;
    double aspect = aspectRatio;
    if (aspect == 0) {
        // A ratio of 0 is replaced by the video's own: 720 by 576 gives 1.25. Zero sizes are
        // rejected before the division.
        ComPtr<IBasicVideo> video;
        long width = 0, height = 0;
        if (SUCCEEDED(renderer->QueryInterface(IID_IBasicVideo, video.putVoid())) &&
            SUCCEEDED(video->GetVideoSize(&width, &height)) && width > 0 && height > 0)
            aspect = static_cast<double>(width) / height;
        else
            aspect = 4.0 / 3.0;
    }
    const QRect r = panel->contentsRect();
    const TKvRect placed = letterbox({r.x(), r.y(), r.width(), r.height()}, aspect);
    window->SetWindowPosition(placed.Left, placed.Top, placed.Width, placed.Height);
}

QRect videoWindowRect(IBaseFilter* renderer) {
    auto window = windowOf(renderer);
    long left = 0, top = 0, width = 0, height = 0;
    if (!window || FAILED(window->GetWindowPosition(&left, &top, &width, &height))) return {};
    return QRect(int(left), int(top), int(width), int(height));
}
