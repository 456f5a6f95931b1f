// The station's restore hotkey: a key combination that reaches the program whichever window has
// the focus. On X11 it is a passive grab of the key on the root window; the key presses then come
// to the program through Qt's native event filter. Other display servers (Wayland, offscreen)
// refuse global grabs: registration then fails with errorText() saying so.
//
// Keys are given as Windows virtual-key codes (the settings keep them so) with the packed
// modifiers of the settings: 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
//
// Thread: main thread only (it lives with the GUI application's display connection).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <cstdint>

class GlobalHotkey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    static constexpr int kShift = 0x2000;
    static constexpr int kCtrl = 0x4000;
    static constexpr int kAlt = 0x8000;

    explicit GlobalHotkey(QObject* parent = nullptr);
    ~GlobalHotkey() override;

    // Replaces the registered combination by packedShortcut (key in the low byte). False when the
    // key has no counterpart, no X11 display is in use or the server refused the grab (another
    // program holds it); errorText() then tells why.
    bool registerShortcut(int packedShortcut);
    void unregisterShortcut();
    bool isRegistered() const { return keycode_ != 0; }
    const QString& errorText() const { return error_; }

    // The X11 key symbol of a Windows virtual-key code; 0 when there is none.
    static uint32_t keysymForVirtualKey(int vk);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated();

private:
    bool grab(bool on);

    uint8_t keycode_ = 0;     // main thread only
    uint16_t modifiers_ = 0;  // X11 modifier mask of the registered combination
    QString error_;
};
