/*
 * Carries messages to one window's handler on the thread its pump object lives on. A post stores
 * the message in queue_ and sends the pump a bare Qt event as a wake-up; a timer tick takes the
 * same path. A send runs the handler directly on the window's thread, while on another thread it
 * lists a record and blocks until that is answered or released. mutex_ guards queue_,
 * pendingSends_ and closed_, and is dropped before the handler runs so that the handler can call
 * back in.
 */
#include "platform/MessageQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <condition_variable>

namespace platform {
namespace {

const QEvent::Type kPostedEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kSentEvent = QEvent::Type(QEvent::registerEventType());

// Qt's own event queue is not instrumented for ThreadSanitizer, so the hand-
// over of an event made on another thread is announced to it here: released
// before posting, acquired before the event is first read.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void handOver(void* event) {
    __tsan_release(event);
}
inline void takeOver(void* event) {
    __tsan_acquire(event);
}
#else
inline void handOver(void*) {}
inline void takeOver(void*) {}
#endif

}  // namespace

// Lives on the sender's stack, so it may be touched only while it is listed in pendingSends_. Its
// own mutex guards result and done.
struct MessageQueue::SendRecord {
    Message message;
    intptr_t result = 0;
    bool done = false;
    std::mutex mutex;
    std::condition_variable cv;
};

namespace {
// The record is a void pointer because SendRecord is private to MessageQueue and cannot be named
// here.
struct SentEvent : QEvent {
    explicit SentEvent(void* r) : QEvent(kSentEvent), record(r) {}
    void* record;
};
}  // namespace

class MessageQueue::Pump : public QObject {
public:
    explicit Pump(MessageQueue* q) : queue_(q) {}
    bool event(QEvent* e) override {
        takeOver(e);
        if (e->type() == kPostedEvent) {
            queue_->deliverPosted();
            return true;
        }
        if (e->type() == kSentEvent) {
            queue_->deliverSent(static_cast<SendRecord*>(static_cast<SentEvent*>(e)->record));
            return true;
        }
        if (e->type() == QEvent::Timer) {
            queue_->timerFired(static_cast<QTimerEvent*>(e)->timerId());
            return true;
        }
        return QObject::event(e);
    }

private:
    MessageQueue* queue_;
};

MessageQueue::MessageQueue(Dispatch dispatch)
    : dispatch_(std::move(dispatch)), pump_(std::make_unique<Pump>(this)) {}

MessageQueue::~MessageQueue() {
    for (auto& [id, qtId] : timers_) pump_->killTimer(qtId);
    std::lock_guard lock(mutex_);
    // Senders still waiting get 0: the window is gone.
    releaseSenders();
}

void MessageQueue::releaseSenders() {
    for (SendRecord* r : pendingSends_) {
        // Locks are taken in the order mutex_, then the record's. Holding the record's lock
        // through the notify keeps the sender from returning and destroying the record too early.
        std::lock_guard rl(r->mutex);
        r->done = true;
        r->cv.notify_all();
    }
    pendingSends_.clear();
}

void MessageQueue::close() {
    for (auto& [id, qtId] : timers_) pump_->killTimer(qtId);
    timers_.clear();
    std::lock_guard lock(mutex_);
    // Set under the same lock that releases the senders, so no send can list itself afterwards and
    // wait for ever.
    closed_ = true;
    queue_.clear();
    releaseSenders();
}

intptr_t MessageQueue::send(const Message& m) {
    // Waiting here for the window's own thread would block the very loop that has to answer.
    if (QThread::currentThread() == pump_->thread()) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return 0;
        }
        return dispatch_ ? dispatch_(m) : 0;
    }
    SendRecord record;
    record.message = m;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return 0;
        pendingSends_.push_back(&record);
    }
    auto* event = new SentEvent(&record);
    handOver(event);
    // High priority puts a send ahead of the wake-ups of messages posted earlier.
    QCoreApplication::postEvent(pump_.get(), event, Qt::HighEventPriority);
    std::unique_lock rl(record.mutex);
    record.cv.wait(rl, [&] { return record.done; });
    return record.result;
}

void MessageQueue::deliverSent(SendRecord* r) {
    // A copy, because a close during the handler frees the sender and its record with it.
    Message m;
    {
        std::lock_guard lock(mutex_);
        // The pointer is only compared until it is found: the event may arrive after its record is
        // gone.
        if (std::find(pendingSends_.begin(), pendingSends_.end(), r) == pendingSends_.end())
            return;  // already released
        m = r->message;
    }
    // The sender stays listed while it is handled, so that a close during
    // the handler lets it go too.
    const trw::LifeToken::Watch alive = life_.watch();
    const intptr_t result = dispatch_ ? dispatch_(m) : 0;
    // The handler may have destroyed this queue, whose destructor has then released the sender;
    // even mutex_ is gone.
    if (alive.gone()) return;
    std::lock_guard lock(mutex_);
    auto it = std::find(pendingSends_.begin(), pendingSends_.end(), r);
    if (it == pendingSends_.end()) return;  // released while it was handled
    pendingSends_.erase(it);
    std::lock_guard rl(r->mutex);
    r->result = result;
    r->done = true;
    r->cv.notify_all();
}

void MessageQueue::post(const Message& m) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(m);
    }
    auto* event = new QEvent(kPostedEvent);
    handOver(event);
    QCoreApplication::postEvent(pump_.get(), event);
}

// Handles one message for each wake-up. Removing a message leaves its wake-up behind: post A and
// B, remove A, and the first wake-up handles B while the second finds the queue empty.
void MessageQueue::deliverPosted() {
    Message m;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;  // removed before it was handled
        m = queue_.front();
        queue_.pop_front();
    }
    if (dispatch_) dispatch_(m);
}

bool MessageQueue::peek(unsigned id, Message* out) const {
    std::lock_guard lock(mutex_);
    for (const Message& m : queue_) {
        if (m.id == id) {
            if (out) *out = m;
            return true;
        }
    }
    return false;
}

bool MessageQueue::peekTimer(unsigned timerId) const {
    std::lock_guard lock(mutex_);
    for (const Message& m : queue_)
        if (m.id == kTimerMessage && m.wParam == intptr_t(timerId)) return true;
    return false;
}

// From numbers 5, 7, 5, 5 a call for 5 with max 2 leaves 7, 5. When nothing matches, *last is left
// untouched.
int MessageQueue::remove(unsigned id, int max, Message* last) {
    std::lock_guard lock(mutex_);
    int removed = 0;
    for (auto it = queue_.begin(); it != queue_.end() && removed < max;) {
        if (it->id == id) {
            if (last) *last = *it;
            it = queue_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

int MessageQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return int(queue_.size());
}

void MessageQueue::setTimer(unsigned timerId, int periodMs) {
    killTimer(timerId);
    // A Qt timer of 0 ms would fire whenever the loop is idle, so the period is at least 1.
    // startTimer returns 0 on failure, and the timer then counts as not running.
    int qtId = pump_->startTimer(periodMs < 1 ? 1 : periodMs, Qt::PreciseTimer);
    if (qtId) timers_[timerId] = qtId;
}

void MessageQueue::killTimer(unsigned timerId) {
    auto it = timers_.find(timerId);
    if (it == timers_.end()) return;
    pump_->killTimer(it->second);
    timers_.erase(it);
}

bool MessageQueue::timerRunning(unsigned timerId) const {
    return timers_.count(timerId) != 0;
}

// Turns Qt's timer id back into the window's own; an id no longer in timers_ posts nothing.
void MessageQueue::timerFired(int qtTimerId) {
    for (auto& [id, qtId] : timers_) {
        if (qtId != qtTimerId) continue;
        if (!peekTimer(id)) post(Message{kTimerMessage, intptr_t(id), 0});
        return;
    }
}

}  // namespace platform
