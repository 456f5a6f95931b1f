// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread: the system's shutdown, a service
// manager or Ctrl+C end the program through its normal shutdown, so that open recordings are
// closed and stamped instead of being cut off.
//
// Thread: create on the main thread, once. The signal handler only writes a byte into a pipe; the
// main thread reads it through a socket notifier.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    bool isActive() const { return notifier_ != nullptr; }

signals:
    // The number of the signal that arrived.
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;  // owned by this object
};
