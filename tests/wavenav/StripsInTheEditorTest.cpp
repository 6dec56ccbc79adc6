// The strips of an editor showing a file, as the coordinator keeps them:
// each in its channel's colour with its number, readable labels at the
// editor's own size, and what one strip's gesture or zoom does to the
// others.
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <set>
#include <vector>

#include "platform/Answers.h"
#include "platform/ToolTipWnd.h"
#include "resources/ResourceIds.h"
#include "support/ChannelColours.h"
#include "support/Trace.h"
#include "tests/editor/ShownFile.h"
#include "wavenav/StripPainter.h"

using trw::WaveNav;
using trw::WorkArea;

namespace {

class StripsInTheEditor : public ShownFile {
protected:
    // A file of channels x frames: channel c a fast tone of its own level,
    // so that every pixel column of a full view spans the same rows.
    void showTones(int channels, int frames) {
        const std::string path = dir.file("tones.wav");
        fixtures::writeWav16(path, channels, 48000, frames, [](int c, int k) {
            return int16_t((9000 + 2500 * c) * std::sin(k * 1.3));
        });
        ASSERT_NE(plugIn->openFile(0, path.c_str(), 0), 0);
        ASSERT_EQ(coordinator->stripCount(), channels);
    }
    // A mouse event on a strip: held is what the buttons are during it
    // (a move whose button went up unseen holds none).
    static void mouseOn(WaveNav& s, QEvent::Type type, Qt::MouseButton button,
                        Qt::MouseButtons held, int x, int y) {
        QMouseEvent e(type, QPointF(x, y), QPointF(s.mapToGlobal(QPoint(x, y))), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(&s, &e);
    }
    static void press(WaveNav& s, int x, int y) {
        mouseOn(s, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, x, y);
    }
    static void drag(WaveNav& s, int x, int y, bool held = true) {
        mouseOn(s, QEvent::MouseMove, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton, x, y);
    }
    static void release(WaveNav& s, int x, int y) {
        mouseOn(s, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, x, y);
    }
    std::string viewStartField() { return dialog->controlText(res::kViewStart); }
    // The middle column of the strip's curve that spans at least 5 rows.
    const trw::Column* tallColumn(const WaveNav& s) {
        const std::vector<trw::Column>& columns = s.curve().columns;
        for (size_t i = columns.size() / 2; i < columns.size(); ++i)
            if (columns[i].bottom.y - columns[i].top.y >= 5) return &columns[i];
        return nullptr;
    }
};

TEST_F(StripsInTheEditor, EachStripIsDrawnInItsChannelsColourAndCarriesItsNumber) {
    constexpr int kChannels = 3;
    showTones(kChannels, 30000);
    for (bool dark : {true, false}) {
        coordinator->setColourScheme(dark);
        coordinator->spectrum()->setBackground(dark);
        const char* scheme = dark ? "dark" : "light";
        std::set<std::vector<bool>> numbers;
        for (int k = 0; k < kChannels; ++k) {
            const WaveNav& s = stripAt(k);
            const trw::ChannelColours want = trw::channelColours(k, kChannels, dark);
            const platform::Surface& back = s.backSurface();
            // The curve: filled with the channel's colour, which the spectrum
            // draws its curve and legend box in, and outlined from it.
            EXPECT_EQ(want.curve, coordinator->spectrum()->channelColour(k)) << scheme << " " << k;
            const trw::Column* c = tallColumn(s);
            ASSERT_NE(c, nullptr) << scheme << " " << k;
            EXPECT_EQ(back.pixel(c->top.x, (c->top.y + c->bottom.y) / 2), want.curve)
                << scheme << " strip " << k;
            EXPECT_EQ(back.pixel(c->top.x, c->top.y), dark ? want.lightEdge : want.darkEdge)
                << scheme << " strip " << k << ": the outline";
            // The channel's box at the top left of the work area: 13 by 13
            // from (x0 + 2, y0 + 2), in the legend box's colours, with the
            // channel's number in black.
            const WorkArea& w = s.workArea();
            const int bx = w.x0 + 2, by = w.y0 + 2;
            EXPECT_EQ(back.pixel(bx, by + 5), want.lightEdge) << scheme << " " << k;
            EXPECT_EQ(back.pixel(bx + 12, by + 5), want.darkEdge) << scheme << " " << k;
            EXPECT_EQ(back.pixel(bx + 2, by + 2), want.curve) << scheme << " " << k;
            std::vector<bool> glyph;
            int black = 0;
            for (int y = by + 1; y < by + 12; ++y)
                for (int x = bx + 1; x < bx + 12; ++x) {
                    glyph.push_back(back.pixel(x, y) == platform::rgb(0, 0, 0));
                    black += glyph.back();
                }
            EXPECT_GT(black, 4) << scheme << " strip " << k << ": its number";
            numbers.insert(glyph);
        }
        EXPECT_EQ(numbers.size(), size_t(kChannels)) << scheme << ": every strip its own number";
    }
}

TEST_F(StripsInTheEditor, EveryStripOfEightShowsItsTopAndBottomValueWhole) {
    // The editor at its own size (820 by 640) with 8 channels: strips of
    // about 43 rows.
    showTones(8, 30000);
    platform::Surface measureOn(8, 8);
    const trw::TextExtent measure = [&](const std::string& t, trw::FontKind k) {
        return trw::StripPainter::measure(measureOn, t, k);
    };
    for (int32_t scale : {int32_t(trw::kAmplitudeLinear), int32_t(trw::kAmplitudeDb16)}) {
        coordinator->setAmplitudeScale(scale);
        for (int k = 0; k < 8; ++k) {
            const WaveNav& s = stripAt(k);
            const std::string at = "scale " + std::to_string(scale) + " strip " + std::to_string(k);
            const int h = s.height();
            const std::vector<trw::AmplitudeLabel> labels = amplitudeLabels(s.axesState(), measure);
            ASSERT_GE(labels.size(), 2u) << at;
            EXPECT_EQ(labels.front().division, 0) << at << ": the top value";
            EXPECT_EQ(labels.back().division, 10) << at << ": the bottom value";
            std::vector<platform::Rect> rects;
            for (const trw::AmplitudeLabel& l : labels) {
                const platform::Rect r{l.origin.x, l.origin.y - l.size.width,
                                       l.origin.x + l.size.height, l.origin.y};
                EXPECT_GE(r.top, 1) << at << " " << l.text;
                EXPECT_LE(r.bottom, h - 1) << at << " " << l.text;
                rects.push_back(r);
            }
            if (scale != trw::kAmplitudeLinear) continue;
            // On the picture: text in every label's place, and none outside
            // them (no label cut by the strip's edge or printed elsewhere).
            const platform::Colour text = s.roleColour(trw::ColourRole::kText);
            std::vector<int> inLabel(rects.size(), 0);
            int outside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < s.workArea().x0; ++x) {
                    if (s.backSurface().pixel(x, y) != text) continue;
                    bool inside = false;
                    for (size_t i = 0; i < rects.size(); ++i)
                        if (rects[i].contains(x, y)) {
                            ++inLabel[i];
                            inside = true;
                        }
                    outside += !inside;
                }
            EXPECT_EQ(outside, 0) << at;
            for (size_t i = 0; i < rects.size(); ++i)
                EXPECT_GT(inLabel[i], 10) << at << " " << labels[i].text;
        }
    }
}

TEST_F(StripsInTheEditor, AMoveWiderThanTheViewIsDrawnAsAJumpWithoutABox) {
    showTones(3, 200000);
    ASSERT_TRUE(coordinator->setTimeRange(50000, 52000, true));  // under half a pixel a frame
    int boxes = 0;
    platform::setResponder([&](const platform::Prompt&) {
        ++boxes;
        return platform::Answer{platform::Answer::Ok};
    });
    WaveNav& s = stripAt(0);
    const WorkArea w = s.workArea();
    const int y = (w.y0 + w.y1) / 2;
    // One move from the work area's right end to the strip's left edge:
    // further than the 2000 frames the view spans.
    press(s, w.x1 - 1, y);
    drag(s, 1, y);
    release(s, 1, y);
    platform::setResponder(nullptr);
    EXPECT_EQ(boxes, 0);
    const int64_t start = coordinator->viewStart();
    EXPECT_GT(start, 52000) << "the view jumped past its old end";
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(stripAt(k).record().viewStart, start) << k;
        EXPECT_FALSE(stripAt(k).lastRender().incremental) << k << ": the new range read whole";
        EXPECT_TRUE(stripAt(k).curve().drawPolygon) << k;
    }
    EXPECT_EQ(viewStartField(), std::to_string(start));
}

TEST_F(StripsInTheEditor, ADragWhoseReleaseWentElsewhereEndsAtTheNextMove) {
    showTones(3, 200000);
    ASSERT_TRUE(coordinator->setTimeRange(50000, 52000, true));
    WaveNav& s = stripAt(1);
    const WorkArea w = s.workArea();
    const int y = (w.y0 + w.y1) / 2;
    press(s, 400, y);
    drag(s, 300, y);
    const int64_t panned = coordinator->viewStart();
    ASSERT_GT(panned, 50000);
    // The release went to another window: the next move holds no button.
    drag(s, 250, y, false);
    EXPECT_EQ(coordinator->viewStart(), panned) << "a move without the button pans nothing";
    EXPECT_EQ(viewStartField(), std::to_string(panned)) << "the drag ended: the fields follow";
    for (int x : {200, 150, 600}) drag(s, x, y, false);
    EXPECT_EQ(coordinator->viewStart(), panned);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(stripAt(k).record().viewStart, panned) << k;
}

TEST_F(StripsInTheEditor, ARefusedAxisDragTakesItsBandOffTheScreen) {
    showTones(3, 30000);
    struct Case {
        const char* what;
        bool time;  // else the amplitude axis
        int from, to;
    } cases[] = {
        // 100 frames at 7.5 pixels a frame: 13 frames, fewer than 24.
        {"a time band of under 24 frames", true, 300, 400},
        // An amplitude band of 4 rows, shown on every strip, asks for nothing.
        {"an amplitude band under 5 rows", false, 20, 24},
    };
    for (const Case& c : cases) {
        coordinator->setViewRange(1000, 1100, -2, 2, true);
        ASSERT_EQ(coordinator->viewEnd(), 1100) << c.what;
        ASSERT_DOUBLE_EQ(coordinator->amplitudeBottom(), -2) << c.what;
        WaveNav& s = stripAt(2);  // the time-axis strip
        const int h = s.height();
        const int x = 15;      // on the amplitude axis
        const int y = h - 25;  // on the time axis
        auto at = [&](int v) { return c.time ? QPoint(v, y) : QPoint(x, v); };
        mouseOn(s, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at(c.from).x(),
                at(c.from).y());
        for (int v = c.from; v <= c.to; v += 2)
            mouseOn(s, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, at(v).x(), at(v).y());
        mouseOn(s, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, at(c.to).x(), at(c.to).y());
        const platform::Colour band = trw::colourOf(trw::ColourRole::kDragBand, true);
        auto bandPixels = [&](WaveNav& strip) {
            int n = 0;
            for (int yy = 0; yy < strip.height(); ++yy)
                for (int xx = 0; xx < strip.width(); ++xx)
                    n += strip.screen().pixel(xx, yy) == band;
            return n;
        };
        for (int k = c.time ? 2 : 0; k < 3; ++k)
            ASSERT_GT(bandPixels(stripAt(k)), 0) << c.what << ": drawn while dragging, strip " << k;
        mouseOn(s, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at(c.to).x(),
                at(c.to).y());
        EXPECT_EQ(coordinator->viewStart(), 1000) << c.what << ": refused";
        EXPECT_DOUBLE_EQ(coordinator->amplitudeTop(), 2) << c.what << ": refused";
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(bandPixels(stripAt(k)), 0) << c.what << " strip " << k;
    }
}

TEST_F(StripsInTheEditor, AutoScrollAtALimitDoesNoWork) {
    constexpr int kFrames = 200000;
    showTones(3, kFrames);
    struct Case {
        const char* what;
        int64_t start;
        bool pointerRight;  // right of the strip: towards earlier frames
        bool moves;
    } cases[] = {
        {"at the file's start", 0, true, false},
        {"at the file's end", kFrames - 1 - 2000, false, false},
        {"inside the file", 50000, true, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(coordinator->setTimeRange(c.start, c.start + 2000, true)) << c.what;
        WaveNav& s = stripAt(0);
        const int y = (s.workArea().y0 + s.workArea().y1) / 2;
        press(s, 300, y);
        drag(s, c.pointerRight ? s.width() + 40 : -40, y);  // off the strip: the timer starts
        const unsigned timer = s.scrollTimerId();
        ASSERT_NE(timer, 0u) << c.what;
        int renders = 0, notMoved = 0;
        trw::setTraceSink([&](std::string_view l) {
            renders += l.find("IDCase") != std::string_view::npos;
            notMoved += l.find("- NoMoved") != std::string_view::npos;
        });
        for (int tick = 0; tick < 20; ++tick) s.sendMessage(platform::kTimerMessage, timer);
        trw::setTraceSink(nullptr);
        release(s, c.pointerRight ? s.width() + 40 : -40, y);
        if (c.moves) {
            EXPECT_EQ(renders, 20 * 3) << c.what << ": every tick moves every strip";
            EXPECT_NE(coordinator->viewStart(), c.start) << c.what;
            continue;
        }
        EXPECT_EQ(renders, 0) << c.what << ": nothing moves, nothing is drawn";
        EXPECT_EQ(notMoved, 20) << c.what;
        EXPECT_EQ(coordinator->viewStart(), c.start) << c.what;
        // Nor does a drag on past the limit inside the strip.
        press(s, 400, y);
        renders = 0;
        trw::setTraceSink([&](std::string_view l) { renders += l.find("IDCase") != l.npos; });
        for (int step = 1; step <= 10; ++step) drag(s, 400 + (c.pointerRight ? 10 : -10) * step, y);
        trw::setTraceSink(nullptr);
        release(s, 400, y);
        EXPECT_EQ(renders, 0) << c.what << ": a drag";
        EXPECT_EQ(coordinator->viewStart(), c.start) << c.what;
    }
}

TEST_F(StripsInTheEditor, AHoverReadOutGoesWhenAnotherStripZooms) {
    showTones(3, 30000);
    struct Case {
        const char* what;
        int strip;  // whose axis the wheel turns
        bool timeAxis;
    } cases[] = {
        {"the amplitude axis of the top strip", 0, false},
        {"the time axis of the bottom strip", 2, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(coordinator->setViewRange(1000, 1100, -20000, 20000, true));  // 7.5 px a frame
        WaveNav& hovered = stripAt(1);
        const trw::CurveMapping map = trw::CurveMapping::of(hovered.record(), hovered.workArea());
        const int64_t f = 1040;
        int y = 0;
        ASSERT_TRUE(map.yOf(int16_t(11500 * std::sin(f * 1.3)), &y));
        drag(hovered, map.xOf(f) + 1, y - 1, false);
        ASSERT_NE(hovered.readOut(), nullptr) << c.what;
        ASSERT_TRUE(hovered.readOut()->isShown()) << c.what;
        WaveNav& turned = stripAt(c.strip);
        const int wx = c.timeAxis ? 300 : 15;
        const int wy =
            c.timeAxis ? turned.height() - 25 : (turned.workArea().y0 + turned.workArea().y1) / 2;
        QWheelEvent e(QPointF(wx, wy), QPointF(turned.mapToGlobal(QPoint(wx, wy))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&turned, &e);
        EXPECT_TRUE(c.timeAxis ? coordinator->viewEnd() != 1100
                               : coordinator->amplitudeTop() != 20000)
            << c.what << ": zoomed";
        EXPECT_FALSE(hovered.readOut()->isShown()) << c.what;
    }
}

}  // namespace
