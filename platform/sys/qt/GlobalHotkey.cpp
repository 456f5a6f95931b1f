/*
 * Registers one global key combination with the X server and turns its presses into the activated
 * signal. registerShortcut translates the packed setting into an X11 keycode and modifier mask,
 * stores both, and has grab claim them on the root window; nativeEventFilter then compares
 * incoming key presses with the same two fields. A keycode_ of 0 means nothing is registered, and
 * both the filter and unregisterShortcut do nothing in that state.
 */
#include "GlobalHotkey.h"

#include <QGuiApplication>
#include <cstdlib>

// Xlib defines macros (Status, Bool, None, KeyPress) that collide with Qt names: it comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

QNativeInterface::QX11Application* x11() {
    // Null without a GUI application or when Qt runs on a platform other than X11; callers treat
    // both as "no grabs possible".
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// Caps Lock and Num Lock change the modifier state of a key press; the grab is made for every
// combination of them so that the shortcut works whatever their state.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

}  // namespace

GlobalHotkey::GlobalHotkey(QObject* parent) : QObject(parent) {
    // The filter stays installed for the object's whole life, and lets everything pass while no
    // shortcut is registered.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

GlobalHotkey::~GlobalHotkey() {
    unregisterShortcut();
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

// The ranges work because X11 numbers letters, digits, keypad digits and function keys
// consecutively: 0x74 gives XK_F1 + 4, which is XK_F5. Letters map to the lower-case symbol, since
// Shift travels separately in the modifiers.
uint32_t GlobalHotkey::keysymForVirtualKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + uint32_t(vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + uint32_t(vk - '0');
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + uint32_t(vk - 0x60);  // VK_NUMPAD0..9
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + uint32_t(vk - 0x70);    // VK_F1..F24
    switch (vk) {
        case 0x08:
            return XK_BackSpace;
        case 0x09:
            return XK_Tab;
        case 0x0D:
            return XK_Return;
        case 0x1B:
            return XK_Escape;
        case 0x20:
            return XK_space;
        case 0x21:
            return XK_Prior;
        case 0x22:
            return XK_Next;
        case 0x23:
            return XK_End;
        case 0x24:
            return XK_Home;
        case 0x25:
            return XK_Left;
        case 0x26:
            return XK_Up;
        case 0x27:
            return XK_Right;
        case 0x28:
            return XK_Down;
        case 0x2D:
            return XK_Insert;
        case 0x2E:
            return XK_Delete;
        case 0x6A:
            return XK_KP_Multiply;
        case 0x6B:
            return XK_KP_Add;
        case 0x6D:
            return XK_KP_Subtract;
        case 0x6E:
            return XK_KP_Decimal;
        case 0x6F:
            return XK_KP_Divide;
        case 0xBA:
            return XK_semicolon;
        case 0xBB:
            return XK_equal;
        case 0xBC:
            return XK_comma;
        case 0xBD:
            return XK_minus;
        case 0xBE:
            return XK_period;
        case 0xBF:
            return XK_slash;
        case 0xC0:
            return XK_grave;
        case 0xDB:
            return XK_bracketleft;
        case 0xDC:
            return XK_backslash;
        case 0xDD:
            return XK_bracketright;
        case 0xDE:
            return XK_apostrophe;
        default:
            return 0;
    }
}

bool GlobalHotkey::grab(bool on) {
    QNativeInterface::QX11Application* x = x11();
    if (!x || !x->connection() || !x->display()) return false;
    xcb_connection_t* c = x->connection();
    // The root window of the first screen in the setup data.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    bool ok = true;
    for (uint16_t lock : kLockVariants) {
        // Ctrl alone thus becomes four grabs: plain, with Caps Lock, with Num Lock and with both.
        const uint16_t mods = modifiers_ | lock;
        if (on) {
            const xcb_void_cookie_t ck =
                xcb_grab_key_checked(c, 1, root, mods, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The check waits for the server's answer, and the error it returns is ours to free.
            // The loop goes on after a failure, so some variants may be held when false is
            // returned.
            if (xcb_generic_error_t* e = xcb_request_check(c, ck)) {
                std::free(e);
                ok = false;
            }
        } else {
            xcb_ungrab_key(c, keycode_, root, mods);
        }
    }
    // The ungrab requests are only queued until this sends them.
    xcb_flush(c);
    return ok;
}

bool GlobalHotkey::registerShortcut(int packedShortcut) {
    // Comes first because ungrabbing needs the old keycode_ and modifiers_, which are overwritten
    // below. After any failure further down, no shortcut is registered.
    unregisterShortcut();
    error_.clear();
    // For 0xC041 the key is 0x41, the letter A, and the remaining bits are Ctrl and Alt.
    const int vk = packedShortcut & 0xFF;
    const uint32_t sym = keysymForVirtualKey(vk);
    if (vk == 0 || sym == 0) {
        error_ = QStringLiteral("Klawisz skrótu nie ma odpowiednika na tej klawiaturze.");
        return false;
    }
    QNativeInterface::QX11Application* x = x11();
    if (!x || !x->display()) {
        error_ =
            QStringLiteral(
                "Globalne skróty klawiaturowe nie są dostępne: serwer wyświetlania (%1) nie pozwala na przechwytywanie "
                "klawiszy.")
                .arg(QGuiApplication::platformName());
        return false;
    }
    // Gives 0 when no key of the current keyboard mapping carries the symbol.
    const KeyCode code = XKeysymToKeycode(x->display(), sym);
    if (code == 0) {
        error_ = QStringLiteral("Klawisz skrótu nie ma odpowiednika na tej klawiaturze.");
        return false;
    }
    // Both fields must be set before grab, which reads them.
    keycode_ = code;
    modifiers_ = 0;
    if (packedShortcut & kShift) modifiers_ |= XCB_MOD_MASK_SHIFT;
    if (packedShortcut & kCtrl) modifiers_ |= XCB_MOD_MASK_CONTROL;
    if (packedShortcut & kAlt) modifiers_ |= XCB_MOD_MASK_1;
    if (!grab(true)) {
        // Gives back the lock variants that were granted before or after the refused one.
        grab(false);
        keycode_ = 0;
        error_ = QStringLiteral("Skrót klawiaturowy jest już zajęty przez inny program.");
        return false;
    }
    return true;
}

void GlobalHotkey::unregisterShortcut() {
    if (keycode_ == 0) return;
    grab(false);
    keycode_ = 0;
}

bool GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (keycode_ == 0 || eventType != "xcb_generic_event_t") return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((ev->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // The state also carries lock and mouse button bits. With Caps Lock on, Ctrl arrives as 0x06;
    // masking with 0x0D leaves 0x04, which matches.
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    if (key->detail != keycode_ || (key->state & relevant) != modifiers_) return false;
    emit activated();
    // True keeps Qt from processing this key press any further.
    return true;
}
