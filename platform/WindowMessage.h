// How code outside the plug-in that holds one of its windows (a host with
// the editor's window) sends that window a private message: a Qt event of
// this type, delivered synchronously with QCoreApplication::sendEvent on the
// window's thread. The window handles it as a sent message and leaves its
// answer in result.
//
// Header only, Qt only: hosts include it without linking the plug-in.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <cstdint>

namespace platform {

constexpr QEvent::Type kWindowMessageEvent = QEvent::Type(QEvent::User + 0x0401);

struct WindowMessageEvent : QEvent {
    WindowMessageEvent(unsigned messageId, intptr_t w, intptr_t l)
        : QEvent(kWindowMessageEvent), id(messageId), wParam(w), lParam(l) {}
    unsigned id;
    intptr_t wParam;
    intptr_t lParam;
    intptr_t result = 0;
    bool handled = false;  // set by the window that took it
};

// Sends window the message; its answer, or 0 when no window of the layer
// took it.
inline intptr_t sendWindowMessage(QObject* window, unsigned id, intptr_t w, intptr_t l,
                                  bool* handled = nullptr) {
    WindowMessageEvent e(id, w, l);
    if (window) QCoreApplication::sendEvent(window, &e);
    if (handled) *handled = e.handled;
    return e.handled ? e.result : 0;
}

}  // namespace platform
