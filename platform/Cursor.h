// Mouse cursors and the pointer position.
#pragma once

#include "support/Geometry.h"

class QWidget;

namespace platform {

enum class CursorKind { Arrow, SizeNS, SizeWE, Cross };

// Shows the cursor over w and makes it the current one.
void setCursorKind(QWidget* w, CursorKind kind);
CursorKind currentCursorKind();

// The pointer in screen coordinates, at any time: the last position a window
// of this layer saw, or the system's when none has.
Point pointerPosition();
void notePointerPosition(Point screen);

}  // namespace platform
