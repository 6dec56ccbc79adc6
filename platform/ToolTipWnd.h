// The value read-out of the views: a small owner-drawn child window that
// shows one line of text next to the mouse pointer, drawn into an off-screen
// surface it keeps and copied to the window.
//
// Owner: the view that shows it (created on first use as the view's child;
// it goes with the object). Threads: the Qt event loop's thread.
#pragma once

#include <QWidget>
#include <string>

#include "platform/Surface.h"
#include "platform/Window.h"
#include "support/Geometry.h"

namespace trw {

class ToolTipWnd : public platform::Window {
public:
    // A hidden child of ownerView that neither takes the focus nor the mouse.
    explicit ToolTipWnd(QWidget* ownerView);

    // Shows text beside the pointer (x, y), both in the owner's client
    // coordinates, kept inside bounds; refused for an empty text or bounds.
    bool showText(int x, int y, const platform::Rect& bounds, const std::string& text,
                  platform::Colour background, platform::Colour textColour);
    // Moves and sizes the window for text, draws it and shows the window;
    // copy puts the picture on the window at once instead of at the next paint.
    void place(int x, int y, const platform::Rect& bounds, const std::string& text,
               platform::Colour background, platform::Colour textColour, bool copy);
    // True when the tip was showing and is now hidden.
    bool hideTip();

    QWidget* ownerView() const { return ownerView_; }
    const platform::Surface& surface() const { return surface_; }
    const platform::Rect& surfaceRect() const { return surfaceRect_; }
    bool isShown() const { return shown; }

protected:
    bool onPaint(platform::Surface& screen) override;

private:
    // Makes the surface surfaceRect_ large, filled, with the drawing state set.
    void createSurface(platform::Colour background, platform::Colour textColour);

    QWidget* ownerView_;  // not owned
    platform::Surface surface_;
    platform::Font font_ = platform::Font::points("Arial", 7);
    platform::Rect surfaceRect_{0, 0, 100, 30};
    bool shown = false;
};

}  // namespace trw
