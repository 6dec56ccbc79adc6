/*
 * Keeps an application-wide cursor kind and pointer position. Windows report positions as they see
 * them, and readers get the last one reported, or ask the system while there is none.
 */
#include "platform/Cursor.h"

#include <QCursor>
#include <QWidget>
#include <atomic>

namespace platform {
namespace {
std::atomic<CursorKind> current{CursorKind::Arrow};
std::atomic<bool> known{false};
std::atomic<int> lastX{0}, lastY{0};

Qt::CursorShape shapeOf(CursorKind k) {
    switch (k) {
        case CursorKind::SizeNS:
            return Qt::SizeVerCursor;
        case CursorKind::SizeWE:
            return Qt::SizeHorCursor;
        case CursorKind::Cross:
            return Qt::CrossCursor;
        case CursorKind::Arrow:
            break;
    }
    return Qt::ArrowCursor;
}
}  // namespace

void setCursorKind(QWidget* w, CursorKind kind) {
    current = kind;
    if (w) w->setCursor(shapeOf(kind));
}

CursorKind currentCursorKind() {
    return current;
}

Point pointerPosition() {
    if (known) return Point{lastX, lastY};
    QPoint p = QCursor::pos();
    return Point{p.x(), p.y()};
}

void notePointerPosition(Point screen) {
    lastX = screen.x;
    lastY = screen.y;
    // Set last, so that a reader who finds it true never gets the initial 0, 0.
    known = true;
}

}  // namespace platform
