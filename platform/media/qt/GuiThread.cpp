#include "GuiThread.h"

#include <QApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/sys/qt/QueuedHandOver.h"

namespace kavroqt {

bool guiAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool postToGuiThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // kavroHandOver: in a ThreadSanitizer build it shows TSan the ordering Qt's event queue gives.
    return QMetaObject::invokeMethod(app, kavroHandOver(app, std::move(fn)), Qt::QueuedConnection);
}

bool runOnGuiThread(std::function<void()> fn, int waitMs) {
    if (onGuiThread()) {
        fn();
        return true;
    }
    // Shared with the queued call, which may outlive this frame after a timeout.
    struct Done {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;  // guarded by lock
    };
    auto done = std::make_shared<Done>();
    const bool posted = postToGuiThread([fn = std::move(fn), done] {
        fn();
        {
            std::lock_guard lk(done->lock);
            done->done = true;
        }
        done->cv.notify_all();
    });
    if (!posted) return false;
    std::unique_lock lk(done->lock);
    return done->cv.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return done->done; });
}

}  // namespace kavroqt
