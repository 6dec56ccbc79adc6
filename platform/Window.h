// The window base of the layer: a Qt widget with the system's message queue,
// timers, mouse handlers, capture, cursors and an on-screen picture.
//
// WindowT<QWidget> is a child or top-level window, WindowT<QDialog> the base
// of dialogs (platform/Dialog.h). Subclasses override the on... handlers.
//
// The on-screen picture (screen()) stands in for drawing on the window
// itself: copyToWindow writes into it and asks for a repaint, and onPaint
// draws into it when the window is painted. Tests read its pixels.
//
// Threads: postMessage, sendMessage, peekMessage and removeMessages from any
// thread; everything else on the window's thread. A handler may see its
// window deleted by a nested loop it runs; the layer's own code after the
// handler touches nothing of the window then.
#pragma once

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <utility>

#include "platform/Cursor.h"
#include "platform/MessageQueue.h"
#include "platform/Surface.h"
#include "platform/WindowMessage.h"

namespace platform {

// Key and button state of a mouse event, as the system reports it.
enum MouseKeys : unsigned {
    kMouseLeft = 0x1,
    kMouseRight = 0x2,
    kMouseShift = 0x4,
    kMouseControl = 0x8,
    kMouseMiddle = 0x10,
};

struct MouseEvent {
    int x = 0;  // client coordinates
    int y = 0;
    unsigned keys = 0;
    int wheelDelta = 0;   // multiples of 120 per notch, positive away from the user
    int wheelDeltaX = 0;  // a horizontal wheel's, positive towards the left
    Point screen;         // the pointer in screen coordinates
};

template <class Base>
class WindowT : public Base {
public:
    template <class... Args>
    explicit WindowT(Args&&... args)
        : Base(std::forward<Args>(args)...),
          queue_([this](const Message& m) { return dispatchMessage(m); }) {
        this->setMouseTracking(true);
    }
    ~WindowT() override {
        if (captured() == this) captured() = nullptr;
    }

    // Messages and timers.
    intptr_t sendMessage(unsigned id, intptr_t w = 0, intptr_t l = 0) {
        return queue_.send(Message{id, w, l});
    }
    void postMessage(unsigned id, intptr_t w = 0, intptr_t l = 0) {
        queue_.post(Message{id, w, l});
    }
    bool peekMessage(unsigned id, Message* out = nullptr) const { return queue_.peek(id, out); }
    bool timerTickWaiting(unsigned timerId) const { return queue_.peekTimer(timerId); }
    int removeMessages(unsigned id, int max, Message* last = nullptr) {
        return queue_.remove(id, max, last);
    }
    void setWindowTimer(unsigned timerId, int periodMs) { queue_.setTimer(timerId, periodMs); }
    void killWindowTimer(unsigned timerId) { queue_.killTimer(timerId); }
    bool windowTimerRunning(unsigned timerId) const { return queue_.timerRunning(timerId); }
    MessageQueue& messageQueue() { return queue_; }

    // Mouse capture: while captured, this window gets every mouse event.
    void captureMouse() {
        captured() = this;
        if (this->isVisible()) this->grabMouse();
    }
    void releaseCapture() {
        if (captured() == this) captured() = nullptr;
        this->releaseMouse();
    }
    bool hasCapture() const { return captured() == this; }
    static QWidget* capturingWindow() { return captured(); }

    void showCursor(CursorKind kind) { setCursorKind(this, kind); }

    // The on-screen picture, sized to the window.
    Surface& screen() {
        screenUsed_ = true;
        if (screen_.width() != this->width() || screen_.height() != this->height()) {
            Surface s(std::max(1, this->width()), std::max(1, this->height()));
            if (!screen_.isNull()) s.blit(0, 0, screen_.width(), screen_.height(), screen_, 0, 0);
            screen_ = std::move(s);
        }
        return screen_;
    }
    // Copies a rectangle of a memory surface to the window at (dx, dy).
    void copyToWindow(const Surface& src, const Rect& from, int dx, int dy) {
        screen().blit(dx, dy, from.width(), from.height(), src, from.left, from.top);
        this->update(dx, dy, from.width(), from.height());
    }
    void invalidate() { this->update(); }
    void updateNow() { this->repaint(); }

protected:
    // Window procedure for private messages and timer ticks.
    virtual intptr_t onMessage(unsigned id, intptr_t wParam, intptr_t lParam) { return 0; }
    virtual void onTimer(unsigned timerId) {}
    // Draws the window into its on-screen picture; false leaves the painting
    // to the widget's default.
    virtual bool onPaint(Surface& screen) { return false; }

    virtual void onLeftDown(const MouseEvent&) {}
    virtual void onLeftUp(const MouseEvent&) {}
    virtual void onLeftDoubleClick(const MouseEvent&) {}
    virtual void onRightDown(const MouseEvent&) {}
    virtual void onRightUp(const MouseEvent&) {}
    virtual void onMouseMove(const MouseEvent&) {}
    virtual void onWheel(const MouseEvent&) {}

    intptr_t dispatchMessage(const Message& m) {
        if (m.id == kTimerMessage) {
            onTimer(unsigned(m.wParam));
            return 0;
        }
        return onMessage(m.id, m.wParam, m.lParam);
    }

    // A message from outside the plug-in (platform/WindowMessage.h).
    bool event(QEvent* e) override {
        if (e->type() == kWindowMessageEvent) {
            auto* m = static_cast<WindowMessageEvent*>(e);
            m->result = dispatchMessage(Message{m->id, m->wParam, m->lParam});
            m->handled = true;
            return true;
        }
        return Base::event(e);
    }

    void paintEvent(QPaintEvent* e) override {
        bool wasUsed = screenUsed_;
        Surface& s = screen();
        if (!onPaint(s) && !wasUsed) {
            screenUsed_ = false;
            Base::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.drawImage(e->rect().topLeft(), s.image(), e->rect());
    }

    // A handler may run a nested loop (a pop-up menu, a modal dialog) in
    // which the host deletes the plug-in and this window with it: the event
    // is then taken, so that Qt passes it to no parent, and nothing of the
    // window is touched.
    void mousePressEvent(QMouseEvent* e) override {
        const QPointer<QWidget> alive(this);
        MouseEvent m = toMouse(e);
        if (e->button() == Qt::LeftButton)
            onLeftDown(m);
        else if (e->button() == Qt::RightButton)
            onRightDown(m);
        if (!alive) {
            e->accept();
            return;
        }
        Base::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QPointer<QWidget> alive(this);
        MouseEvent m = toMouse(e);
        if (e->button() == Qt::LeftButton)
            onLeftUp(m);
        else if (e->button() == Qt::RightButton)
            onRightUp(m);
        if (!alive) {
            e->accept();
            return;
        }
        Base::mouseReleaseEvent(e);
    }
    // The double click stands in for the second press, as the system sends
    // it; Qt's default would turn it into another press.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            onLeftDoubleClick(toMouse(e));
        else if (e->button() == Qt::RightButton)
            onRightDown(toMouse(e));
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointer<QWidget> alive(this);
        onMouseMove(toMouse(e));
        if (!alive) {
            e->accept();
            return;
        }
        Base::mouseMoveEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        MouseEvent m = toMouse(e);
        m.wheelDelta = e->angleDelta().y();
        m.wheelDeltaX = e->angleDelta().x();
        onWheel(m);
        e->accept();
    }

private:
    static QWidget*& captured() {
        static QWidget* w = nullptr;
        return w;
    }
    static unsigned keysOf(Qt::MouseButtons b, Qt::KeyboardModifiers mods) {
        unsigned k = 0;
        if (b & Qt::LeftButton) k |= kMouseLeft;
        if (b & Qt::RightButton) k |= kMouseRight;
        if (b & Qt::MiddleButton) k |= kMouseMiddle;
        if (mods & Qt::ShiftModifier) k |= kMouseShift;
        if (mods & Qt::ControlModifier) k |= kMouseControl;
        return k;
    }
    // Mouse and wheel events alike.
    template <class Event>
    static MouseEvent toMouse(Event* e) {
        MouseEvent m;
        QPoint pos = e->position().toPoint();
        QPoint global = e->globalPosition().toPoint();
        m.x = pos.x();
        m.y = pos.y();
        m.keys = keysOf(e->buttons(), e->modifiers());
        m.screen = Point{global.x(), global.y()};
        notePointerPosition(m.screen);
        return m;
    }

    MessageQueue queue_;
    Surface screen_;
    bool screenUsed_ = false;
};

using Window = WindowT<QWidget>;

}  // namespace platform
