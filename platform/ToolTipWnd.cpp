/*
 * Keeps a short read-out in a memory surface and shows it in a small window near a given point.
 * Showing text measures it, positions the window, redraws the surface and copies it across;
 * repaints only copy that surface again. The constructor prepares the surface first, because
 * measuring needs its selected font.
 */
#include "platform/ToolTipWnd.h"

namespace trw {

using platform::Colour;
using platform::Rect;

ToolTipWnd::ToolTipWnd(QWidget* ownerView) : platform::Window(ownerView), ownerView_(ownerView) {
    setObjectName("12349");
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 100, 30);
    hide();
    createSurface(platform::rgb(0, 180, 0), platform::rgb(60, 0, 255));
}

void ToolTipWnd::createSurface(Colour background, Colour textColour) {
    surface_.create(surfaceRect_.width(), surfaceRect_.height());
    surface_.fillSolid(surfaceRect_, background);
    surface_.selectFont(font_);
    surface_.setTransparentText(true);
    surface_.setTextColour(textColour);
}

bool ToolTipWnd::showText(int x, int y, const Rect& bounds, const std::string& text,
                          Colour background, Colour textColour) {
    // A refused call leaves a tip that is already showing as it was.
    if (text.empty() || bounds.isEmpty()) return false;
    place(x, y, bounds, text, background, textColour, true);
    return true;
}

void ToolTipWnd::place(int x, int y, const Rect& bounds, const std::string& text, Colour background,
                       Colour textColour, bool copy) {
    const platform::Size extent = surface_.textExtent(text);
    const int w = extent.cx;
    const int h = extent.cy;

    // Right of and above the pointer, flipped where bounds would cut it.
    int left = x + 10;
    // With x 300, w 40 and bounds.right 340, 351 passes the edge, so left becomes 249 and the
    // window ends at 290, 10 pixels short of x.
    if (x + 10 + w + 1 > bounds.right) left = x - w - 11;
    int top = y - 10;
    if (y - 10 + h + 1 > bounds.bottom) top = y - h - 6;
    if (top < bounds.top) top = bounds.top;
    setGeometry(left, top, w + 1, h + 1);

    // The surface only grows, so most read-outs reuse it.
    // The window is (w + 1) x (h + 1): the surface must cover all of it.
    if (w + 1 > surface_.width() || h + 1 > surface_.height()) {
        surfaceRect_ = Rect{0, 0, w + 2, h + 2};
        createSurface(background, textColour);
    } else {
        // Text is drawn transparently, so the previous read-out must be wiped first.
        surface_.fillSolid(surfaceRect_, background);
        surface_.setTextColour(textColour);
    }

    // Centred across (1, 1, w + 1, h) and clipped to it, top-aligned.
    const Rect box{1, 1, w + 1, h};
    // Without the restore, the clip would stay selected and limit the next fill to this text's
    // box.
    const int token = surface_.saveState();
    surface_.selectClipRect(box);
    surface_.textOut(box.left + (box.width() - w) / 2, box.top, text);
    surface_.restoreState(token);

    show();
    shown = true;
    if (copy) copyToWindow(surface_, Rect{0, 0, width(), height()}, 0, 0);
}

bool ToolTipWnd::hideTip() {
    // True is returned only when a tip was showing.
    if (!shown) return false;
    hide();
    shown = false;
    return true;
}

bool ToolTipWnd::onPaint(platform::Surface& screen) {
    screen.blit(0, 0, width(), height(), surface_, 0, 0);
    return true;
}

}  // namespace trw
