/*
 * Runs a capture object on a thread of its own and lets other threads use it through a queue of
 * commands. Commands go through enqueue to an object living on that thread, so they run one at a
 * time in the order posted. post returns at once, while Create, Free and call block until their
 * command has finished. After a command the state is copied under statusLock_, and other threads
 * read that copy instead of touching the capture object.
 */
#include "uCameraChannel.h"

#include <QObject>
#include <cstdlib>
#include <future>

#include "EKavroCCTV.h"
#include "app/journal/uEventLog.h"
#include "platform/sys/qt/QueuedHandOver.h"

namespace {

// An exception_ptr can't be inspected directly, so it is thrown again here to reach its text.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Nieznany błąd");
    }
}

}  // namespace

TCameraChannel::TCameraChannel(int cameraNo) : cameraNo_(cameraNo) {
    thread_.setObjectName(QStringLiteral("Kamera %1").arg(cameraNo));
    context_ = new QObject;  // deleted after the thread has ended
    // Queued calls run on the thread that owns their context object, so this move is what brings
    // the commands to the channel's thread.
    context_->moveToThread(&thread_);
    thread_.start();
}

TCameraChannel::~TCameraChannel() {
    try {
        // Free must come before quit, because it needs the event loop to run its command. Its
        // exceptions are swallowed, as none may leave a destructor.
        Free();
    } catch (...) {
    }
    thread_.quit();
    thread_.wait();
    delete context_;
}

void TCameraChannel::enqueue(std::function<void()> fn) {
    // The queued connection defers fn even when the caller is on the channel's thread, so a
    // command posted from a command runs after it.
    QMetaObject::invokeMethod(context_, kavroHandOver(context_, std::move(fn)), Qt::QueuedConnection);
}

// Must not be called on the channel's own thread: it would wait for a command that can't start
// until it returns.
void TCameraChannel::Create(bool restrictFilters, bool preferVMR9) {
    std::exception_ptr failure;
    std::promise<void> created;
    // Capturing locals by reference works because the caller stays blocked until the promise is
    // set.
    enqueue([&] {
        try {
            // A second Create keeps the existing object and just publishes its state again.
            if (!cap_) {
                cap_ = makeKvAsf<TKvAsfCap>(cameraNo_, restrictFilters, preferVMR9);
                cap_->SetOnLog([](TKvAsfBase* sender, int level, const std::string& msg) {
                    LogEvent(sender ? sender->CameraNo : 0, level, QString::fromStdString(msg));
                });
                cap_->SetMaxClients(50);
                cap_->SetOnEventHandled([this] { publishStatus(); });
                hasCapture_ = true;
                // This lock ends with the enclosing block; publishStatus below takes the same
                // non-recursive mutex and would otherwise deadlock.
                std::lock_guard lock(statusLock_);
                renderer_ = cap_->Renderer();
                clients_ = &cap_->ClientCounter();
            }
            publishStatus();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set on the failure path as well, or the caller would wait for ever.
        created.set_value();
    });
    created.get_future().wait();
    if (failure) std::rethrow_exception(failure);
}

void TCameraChannel::Free() {
    if (!thread_.isRunning()) return;
    std::promise<void> freed;
    auto body = [&] {
        if (cap_) {
            try {
                // A failed stop is logged and the object is freed all the same.
                cap_->SetState(0);
            } catch (const std::exception& e) {
                LogEvent(cameraNo_, 3000, QString::fromUtf8(e.what()));
            }
            {
                // The counter belongs to the capture object, so the pointer is cleared under the
                // lock before the object goes.
                std::lock_guard lock(statusLock_);
                renderer_ = nullptr;
                clients_ = nullptr;
            }
            hasCapture_ = false;
            cap_.reset();
            publishStatus();
        }
        freed.set_value();
    };
    // Waiting here for a queued command would block the thread that has to run it, so the body
    // runs directly.
    if (QThread::currentThread() == &thread_) {
        body();
        return;
    }
    enqueue(body);
    freed.get_future().wait();
}

bool TCameraChannel::hasCapture() const { return hasCapture_.load(); }

ComPtr<IBaseFilter> TCameraChannel::renderer() const {
    std::lock_guard lock(statusLock_);
    return renderer_;
}

int TCameraChannel::clientCount() const {
    std::lock_guard lock(statusLock_);
    // The counter is read while the lock is held, which keeps Free from destroying it in between.
    return clients_ ? clients_->load() : 0;
}

void TCameraChannel::runOp(const TCaptureOp& op, const TDone& done) {
    QString error;
    if (!cap_) {
        error = QStringLiteral("Brak kamery");
    } else {
        try {
            op(*cap_);
        } catch (...) {
            error = errorText(std::current_exception());
        }
        // Published before done is called, so done already sees the new state through status().
        // This also happens after a failed op.
        publishStatus();
    }
    if (done) done(error);
}

void TCameraChannel::post(TCaptureOp op, TDone done) {
    enqueue([this, op = std::move(op), done = std::move(done)] { runOp(op, done); });
}

void TCameraChannel::call(const TCaptureOp& op) {
    if (QThread::currentThread() == &thread_) {
        if (!cap_) throw EKavroCCTV("Brak kamery");
        op(*cap_);
        publishStatus();
        return;
    }
    std::exception_ptr failure;
    bool missing = false;
    std::promise<void> finished;
    enqueue([&] {
        if (!cap_) {
            missing = true;
        } else {
            try {
                op(*cap_);
            } catch (...) {
                // Carries the exception to the waiting thread with its type intact, where post
                // reduces it to text.
                failure = std::current_exception();
            }
            publishStatus();
        }
        finished.set_value();
    });
    finished.get_future().wait();
    if (missing) throw EKavroCCTV("Brak kamery");
    if (failure) std::rethrow_exception(failure);
}

TChannelStatus TCameraChannel::status() const {
    std::lock_guard lock(statusLock_);
    return status_;
}

std::string TCameraChannel::takeDebugText() {
    std::string text;
    try {
        // Without a capture object call raises EKavroCCTV, which is dropped here and gives an
        // empty text.
        call([&](TKvAsfCap& cap) { text = cap.GetDebugText(true); });
    } catch (const EKavroCCTV&) {
    }
    return text;
}

QByteArray TCameraChannel::TakeSnapshotJPEG(int timeoutMs) {
    // Shared with the command, which may still run after a wait that gave up.
    struct Shot {
        std::mutex lock;
        QByteArray jpeg;              // guarded by lock
        std::exception_ptr failure;  // guarded by lock
    };
    auto shot = std::make_shared<Shot>();
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    post(
        [shot](TKvAsfCap& cap) {
            QByteArray jpeg;
            try {
                cap.TakeSnapshotJPEG(jpeg);
            } catch (...) {
                std::lock_guard lock(shot->lock);
                // Stored here with its own type; the command then returns normally, so done gets
                // an empty error and does not replace it.
                shot->failure = std::current_exception();
                return;
            }
            std::lock_guard lock(shot->lock);
            shot->jpeg = std::move(jpeg);
        },
        [shot, finished](const QString& error) {
            if (!error.isEmpty()) {
                std::lock_guard lock(shot->lock);
                // Reached when there was no capture object, as the command itself did not run
                // then.
                if (!shot->failure) shot->failure = std::make_exception_ptr(EKavroCCTV(error.toStdString()));
            }
            finished->set_value();
        });
    // Giving up does not cancel the command: it still runs later and its picture is dropped with
    // the last reference to Shot. On the channel's own thread this wait could end just by timing
    // out.
    if (future.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        throw EKavroCCTV("Kamera nie odpowiada.");
    std::lock_guard lock(shot->lock);
    if (shot->failure) std::rethrow_exception(shot->failure);
    return shot->jpeg;
}

void TCameraChannel::publishStatus() {
    // The new state is gathered without the lock, so slow calls into the capture object do not
    // hold up readers; the lock covers just the final move.
    TChannelStatus s;
    if (cap_) {
        s.HasCapture = true;
        s.State = cap_->State();
        s.DetectionActive = cap_->DetectionActive();
        s.RecordToFile = cap_->RecordToFile();
        s.IsBridgeChannel = cap_->IsBridgeChannel();
        s.VideoDevice = cap_->VideoDevice();
        s.AudioDevice = cap_->AudioDevice();
        s.CurrentFileName = cap_->CurrentFileName();
        if (!s.VideoDevice.empty() && s.State != 0) {
            try {
                const BITMAPINFOHEADER info = cap_->GetVideoInfo();
                s.VideoWidth = info.biWidth;
                // A top-down bitmap has a negative height, so -480 is published as 480.
                s.VideoHeight = std::abs(info.biHeight);
            } catch (const std::exception&) {
                // A source without a connected format has no size to show.
            }
        }
        ComPtr<IBaseFilter> filter;
        // A detector filter that is not in the graph leaves its pointer empty.
        if (SUCCEEDED(cap_->FindTaggedFilter(CLSID_KavroCCTVVF, filter)) && filter) filter.as(s.VideoDetector);
        filter = nullptr;
        if (SUCCEEDED(cap_->FindTaggedFilter(CLSID_KavroCCTVAF, filter)) && filter) filter.as(s.AudioDetector);
    }
    std::lock_guard lock(statusLock_);
    status_ = std::move(s);
}
