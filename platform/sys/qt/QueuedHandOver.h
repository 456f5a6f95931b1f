// kavroHandOver(receiver, fn): the functor to give QMetaObject::invokeMethod(receiver, ...,
// Qt::QueuedConnection) when the caller may be on another thread than `receiver`.
//
// Qt is not built with ThreadSanitizer, and its event queue orders a queued call after the posting
// thread's writes with futexes TSan cannot see. Without help every queued functor is reported as a
// race between its construction (posting thread) and its call or destruction (receiving thread),
// and the real races around it are drowned. In a TSan build the wrapper stands for that ordering:
// each construction (the last is the move into Qt's slot object) publishes on the receiving
// thread's QThread object, and calling or destroying it on that thread takes from there, as the
// lock of that thread's queue does. After the call it publishes on its own address (inside the
// slot object, on the heap) for the thread that drops the last reference and frees it. Nothing
// else is ordered: writes the poster makes after posting still race with the call and are still
// reported. Outside TSan builds it returns `fn` unchanged.
//
// The receiving side must not read the wrapper's memory before it has taken the ordering (the
// allocation of the slot object counts as a write by the poster), so it finds the queue through
// QThread::currentThread(); queue_ is read only by the posting thread.
#pragma once

#include <QObject>
#include <QThread>
#include <type_traits>
#include <utility>

#include "platform/sys/TsanAnnotations.h"

#ifdef KAVRO_TSAN

template <class F>
class KavroHandOver {
public:
    KavroHandOver(const QObject* receiver, F fn) : fn_(std::move(fn)), queue_(receiver->thread()) {
        kavroHappensBefore(queue_);
    }
    // Qt moves the functor on the posting thread until it sits in the slot object.
    KavroHandOver(KavroHandOver&& other) : fn_(std::move(other.fn_)), queue_(other.queue_) {
        kavroHappensBefore(queue_);
    }
    KavroHandOver(const KavroHandOver&) = delete;
    KavroHandOver& operator=(const KavroHandOver&) = delete;
    ~KavroHandOver() {
        kavroHappensAfter(QThread::currentThread());  // a call dropped unrun on the receiving thread
        kavroHappensAfter(this);                      // the last reference dropped by the poster
    }

    decltype(auto) operator()() {
        struct PublishOnExit {
            const void* self;
            ~PublishOnExit() { kavroHappensBefore(self); }
        } republish{this};
        kavroHappensAfter(QThread::currentThread());
        return fn_();
    }

private:
    F fn_;
    const QThread* queue_;  // posting thread only
};

template <class F>
KavroHandOver<std::decay_t<F>> kavroHandOver(const QObject* receiver, F&& fn) {
    return KavroHandOver<std::decay_t<F>>(receiver, std::forward<F>(fn));
}

#else

template <class F>
std::decay_t<F> kavroHandOver(const QObject*, F&& fn) {
    return std::forward<F>(fn);
}

#endif
