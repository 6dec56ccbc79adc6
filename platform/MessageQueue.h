// The private message queue and the timers of one window.
//
// Posted messages wait in the queue (in order) until the window's thread
// handles them; they can be peeked at and removed before that. Timer ticks
// are posted into the same queue as kTimerMessage with the timer id, but a
// timer never has more than one tick waiting, so ticks cannot pile up.
//
// Threads: post, send and the queue look-ups may be called from any thread;
// setTimer and killTimer from the window's thread only. A send from another
// thread waits until the window's thread has handled the message; it is
// delivered by the window thread's event loop, nested modal loops included.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Message.h"
#include "support/LifeToken.h"

namespace platform {

class MessageQueue {
public:
    using Dispatch = std::function<intptr_t(const Message&)>;

    explicit MessageQueue(Dispatch dispatch);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Handles the message now on the window's thread, or waits for it there.
    intptr_t send(const Message& m);
    void post(const Message& m);

    // Looks at the first waiting message with this number without removing it.
    bool peek(unsigned id, Message* out = nullptr) const;
    // A tick of this timer is waiting.
    bool peekTimer(unsigned timerId) const;
    // Removes up to max waiting messages with this number, oldest first;
    // the last one removed is copied to *last. Returns how many were removed.
    int remove(unsigned id, int max, Message* last = nullptr);
    int waiting() const;

    void setTimer(unsigned timerId, int periodMs);
    void killTimer(unsigned timerId);
    bool timerRunning(unsigned timerId) const;

    // Ends the queue before its window goes: senders waiting now, the one
    // being handled included, and every later one get 0 at once; later
    // posts and timer ticks are dropped. A window closes its queue before it
    // joins a worker that may be sending to it. Window thread only.
    void close();

private:
    class Pump;
    struct SendRecord;
    friend class Pump;

    void deliverPosted();
    void deliverSent(SendRecord* r);
    void timerFired(int qtTimerId);
    // Lets every waiting sender go; under mutex_.
    void releaseSenders();

    Dispatch dispatch_;
    std::unique_ptr<Pump> pump_;
    mutable std::mutex mutex_;
    std::deque<Message> queue_;
    // Senders waiting, the one being handled included until it is answered.
    std::vector<SendRecord*> pendingSends_;
    bool closed_ = false;
    std::map<unsigned, int> timers_;  // timer id -> Qt timer id
    trw::LifeToken life_;             // a handler may delete the window
};

}  // namespace platform
