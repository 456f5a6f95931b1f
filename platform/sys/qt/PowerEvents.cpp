/*
 * Follows suspend and resume through logind's PrepareForSleep signal on the system bus. start
 * subscribes and takes a delay inhibitor, which holds the suspend back for a limited time while
 * its descriptor is open; the signal is then passed on as suspending or resumed. waitForResume is
 * independent of start and uses a subscription of its own.
 */
#include "PowerEvents.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

bool logindPresent() {
    QDBusConnection bus = QDBusConnection::systemBus();
    // The bus interface is null without a connection, so both are checked before the query.
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> reg = bus.interface()->isServiceRegistered(kService);
    return reg.isValid() && reg.value();
}

// Receives the one PrepareForSleep(false) that ends the wait.
class ResumeWaiter : public QObject {
    Q_OBJECT
public:
    QEventLoop loop;
    bool resumed = false;
public slots:
    void onPrepareForSleep(bool sleeping) {
        if (sleeping) return;
        resumed = true;
        loop.quit();
    }
};

}  // namespace

PowerEvents::PowerEvents(QObject* parent) : QObject(parent) {}

PowerEvents::~PowerEvents() { releaseDelayLock(); }

bool PowerEvents::start() {
    // A repeated call must not subscribe twice, or each signal would be delivered twice.
    if (available_) return true;
    if (!logindPresent()) return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    available_ =
        bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    if (!available_) return false;
    QDBusInterface manager(kService, kPath, kManager, bus);
    const QDBusReply<QDBusUnixFileDescriptor> lock =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("Kavro CCTV"),
                     QStringLiteral("Zamykanie nagrań przed wstrzymaniem"), QStringLiteral("delay"));
    // The reply closes its descriptor when destroyed; the duplicate keeps the lock alive. If the
    // lock is refused, start still succeeds and the signals arrive without the delay.
    if (lock.isValid() && lock.value().isValid()) delayLockFd_ = ::dup(lock.value().fileDescriptor());
    return true;
}

void PowerEvents::releaseDelayLock() {
    if (delayLockFd_ < 0) return;
    ::close(delayLockFd_);
    delayLockFd_ = -1;
}

void PowerEvents::onPrepareForSleep(bool sleeping) {
    if (sleeping)
        emit suspending();
    else
        emit resumed();
}

bool PowerEvents::waitForResume(int timeoutMs) {
    if (!logindPresent()) return false;
    ResumeWaiter waiter;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), &waiter,
                     SLOT(onPrepareForSleep(bool))))
        return false;
    // A negative timeout sets no timer, so the wait lasts until the resume signal.
    if (timeoutMs >= 0) QTimer::singleShot(timeoutMs, &waiter.loop, &QEventLoop::quit);
    // Other events of this thread are still handled during the wait, so slots can run before this
    // returns.
    waiter.loop.exec();
    // Still false when the timer ended the loop.
    return waiter.resumed;
}

#include "PowerEvents.moc"
