// The coordinator keeps every strip alike: each coordinated operation and
// each routed message reaches all strips (a pan all but its source), and
// the stack follows collapsing.
#include <functional>

#include "resources/ResourceIds.h"
#include "tests/editor/ShownFile.h"

using namespace res;
using trw::WaveManager;
using trw::WaveNav;

namespace {

class Coordinator : public ShownFile {
protected:
    // Every strip shows what the first one shows.
    void expectStripsAlike(const char* step) {
        // The first strip is the reference, since the coordinator's own queries are expected to
        // answer from it. With a single strip the loop has nothing to compare and the check
        // passes.
        const trw::ChannelRecord& a = stripAt(0).record();
        for (int i = 1; i < coordinator->stripCount(); ++i) {
            const trw::ChannelRecord& b = stripAt(i).record();
            EXPECT_EQ(b.viewStart, a.viewStart) << step << " strip " << i;
            EXPECT_EQ(b.viewEnd, a.viewEnd) << step << " strip " << i;
            EXPECT_DOUBLE_EQ(b.viewStartExact, a.viewStartExact) << step << " strip " << i;
            EXPECT_DOUBLE_EQ(b.viewEndExact, a.viewEndExact) << step << " strip " << i;
            EXPECT_EQ(b.position, a.position) << step << " strip " << i;
            EXPECT_EQ(b.selectionEnd, a.selectionEnd) << step << " strip " << i;
            EXPECT_DOUBLE_EQ(b.ampTop, a.ampTop) << step << " strip " << i;
            EXPECT_DOUBLE_EQ(b.ampBottom, a.ampBottom) << step << " strip " << i;
            // The scales are kept in the strip's navigation settings and not in its channel
            // record, so they need a comparison of their own.
            EXPECT_EQ(stripAt(i).navigation().timeScale, stripAt(0).navigation().timeScale);
            EXPECT_EQ(stripAt(i).navigation().amplitudeScale,
                      stripAt(0).navigation().amplitudeScale);
        }
    }
};

// The steps run in order on one file, and each starts from what the one before it left.
// setViewStart(50), for instance, expects the end 300 that setTimeRange(100, 300) set two rows
// earlier. Moving, adding or removing a row can therefore change what later rows must expect.
TEST_F(Coordinator, EveryOperationLeavesTheStripsAlike) {
    showFile(3, 600);
    constexpr int64_t kAny = -1;
    // changed is the answer the operation must give, and kAny leaves a value unchecked. Refused
    // steps give false and repeat the numbers of the step before: a range of 100 ... 110 is too
    // narrow, a view end of 5000 lies past the 600 frames, and a selection from 180 to 120 runs
    // backwards. A full view reads 0 ... 599 because the end is the last frame itself.
    struct Step {
        const char* name;
        std::function<bool(WaveManager&)> op;
        bool changed;
        int64_t viewStart, viewEnd, position, selectionEnd;
    } steps[] = {
        {"zoomTimeIn", [](WaveManager& m) { return m.zoomTimeIn(true); }, true, kAny, kAny, kAny,
         kAny},
        {"zoomTimeOut", [](WaveManager& m) { return m.zoomTimeOut(true); }, true, kAny, kAny, kAny,
         kAny},
        {"setTimeRange", [](WaveManager& m) { return m.setTimeRange(100, 300, true); }, true, 100,
         300, kAny, kAny},
        {"setTimeRange too narrow", [](WaveManager& m) { return m.setTimeRange(100, 110, true); },
         false, 100, 300, kAny, kAny},
        {"setViewStart", [](WaveManager& m) { return m.setViewStart(50, true); }, true, 50, 300,
         kAny, kAny},
        {"setViewEnd", [](WaveManager& m) { return m.setViewEnd(400, true); }, true, 50, 400, kAny,
         kAny},
        {"setViewEnd past the end", [](WaveManager& m) { return m.setViewEnd(5000, true); }, false,
         50, 400, kAny, kAny},
        {"setViewRange", [](WaveManager& m) { return m.setViewRange(10, 500, -2000, 2000, true); },
         true, 10, 500, kAny, kAny},
        {"zoomAmplitudeIn", [](WaveManager& m) { return m.zoomAmplitudeIn(true); }, true, kAny,
         kAny, kAny, kAny},
        {"zoomAmplitudeOut", [](WaveManager& m) { return m.zoomAmplitudeOut(true); }, true, kAny,
         kAny, kAny, kAny},
        {"setAmplitudeRangeFromBand",
         [](WaveManager& m) { return m.setAmplitudeRangeFromBand(-500, 700, true); }, true, kAny,
         kAny, kAny, kAny},
        {"showAmplitudeBand", [](WaveManager& m) { return m.showAmplitudeBand(-100, 100, true); },
         true, kAny, kAny, kAny, kAny},
        {"amplitudeFit", [](WaveManager& m) { return m.amplitudeFit(true); }, true, kAny, kAny,
         kAny, kAny},
        {"setCursor collapsing", [](WaveManager& m) { return m.setCursor(200, true); }, true, kAny,
         kAny, 200, 200},
        {"setSelectionEnd", [](WaveManager& m) { return m.setSelectionEnd(250); }, true, kAny, kAny,
         200, 250},
        {"setCursor moving the start", [](WaveManager& m) { return m.setCursor(150, false); }, true,
         kAny, kAny, 150, 250},
        {"setSelection", [](WaveManager& m) { return m.setSelection(120, 180); }, true, kAny, kAny,
         120, 180},
        {"setSelection reversed", [](WaveManager& m) { return m.setSelection(180, 120); }, false,
         kAny, kAny, 120, 180},
        {"zoomTimeFull", [](WaveManager& m) { return m.zoomTimeFull(true); }, true, 0, 599, kAny,
         kAny},
        {"setTimeScale", [](WaveManager& m) { return m.setTimeScale(trw::kTimeClock); }, true, kAny,
         kAny, kAny, kAny},
        {"setAmplitudeScale",
         [](WaveManager& m) { return m.setAmplitudeScale(trw::kAmplitudeDb16); }, true, kAny, kAny,
         kAny, kAny},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.op(*coordinator), s.changed) << s.name;
        // This runs after refused steps too, so a refusal that had already changed some of the
        // strips would show here.
        expectStripsAlike(s.name);
        // The lambda gives each of the four numbers its own name in the failure text, and skips
        // those the row leaves open.
        const auto check = [&](int64_t want, int64_t got, const char* what) {
            if (want != kAny) {
                EXPECT_EQ(got, want) << s.name << ": " << what;
            }
        };
        check(s.viewStart, coordinator->viewStart(), "view start");
        check(s.viewEnd, coordinator->viewEnd(), "view end");
        check(s.position, coordinator->selectionStart(), "selection start");
        check(s.selectionEnd, coordinator->selectionEnd(), "selection end");
    }
}

TEST_F(Coordinator, AmplitudeFitTakesTheWidestCurve) {
    showFile(3, 600);
    // An explicit amplitude range is set first, so that the fit has something to change and its
    // result cannot be left over from the opening of the file.
    ASSERT_TRUE(coordinator->setViewRange(0, 599, -30000, 30000, true));
    // The expected range is the union of the strips' curves. If one curve ran from -100 to 200 and
    // another from -300 to 50, each strip would have to show -300 ... 200; fitting each strip to
    // its own curve would break the rule that all strips share one scale.
    double top = stripAt(0).curveTop(), bottom = stripAt(0).curveBottom();
    for (int i = 1; i < 3; ++i) {
        top = std::max(top, stripAt(i).curveTop());
        bottom = std::min(bottom, stripAt(i).curveBottom());
    }
    // An empty range would give the fit nothing to show, so the test stops here instead of
    // comparing meaningless limits.
    ASSERT_LT(bottom, top);
    EXPECT_TRUE(coordinator->amplitudeFit(true));
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(stripAt(i).record().ampTop, top) << i;
        EXPECT_DOUBLE_EQ(stripAt(i).record().ampBottom, bottom) << i;
    }
}

TEST_F(Coordinator, OperationsOutsideTheirModesChangeNothing) {
    // Nothing is shown: the one Empty strip takes nothing.
    ASSERT_EQ(coordinator->fileState(), trw::kIdle);
    // Every row must answer false. The viewedSpectrum row turns its pointer into a bool, so false
    // there means that no spectrum view is offered.
    struct Case {
        const char* name;
        std::function<bool(WaveManager&)> op;
    } cases[] = {
        {"setViewStart", [](WaveManager& m) { return m.setViewStart(10, true); }},
        {"setViewEnd", [](WaveManager& m) { return m.setViewEnd(100, true); }},
        {"setTimeRange", [](WaveManager& m) { return m.setTimeRange(0, 100, true); }},
        {"zoomTimeIn", [](WaveManager& m) { return m.zoomTimeIn(true); }},
        {"zoomTimeFull", [](WaveManager& m) { return m.zoomTimeFull(true); }},
        {"zoomAmplitudeOut", [](WaveManager& m) { return m.zoomAmplitudeOut(true); }},
        {"amplitudeFit", [](WaveManager& m) { return m.amplitudeFit(true); }},
        {"setCursor", [](WaveManager& m) { return m.setCursor(10, true); }},
        {"scan", [](WaveManager& m) { return m.scan(0, 100, 0); }},
        // No frequency setting reaches the spectrum view.
        {"viewedSpectrum", [](WaveManager& m) { return m.viewedSpectrum() != nullptr; }},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.op(*coordinator)) << c.name;
    // A refusal must also leave nothing behind: the operations above asked for a cursor at 10 and
    // views up to 100, and the queries still read 0.
    EXPECT_EQ(coordinator->selectionStart(), 0);
    EXPECT_EQ(coordinator->viewEnd(), 0);
    EXPECT_EQ(coordinator->sampleRate(), 0);
    // 152 is close to 150, the split position that the collapse-all test reads for the default
    // layout.
    EXPECT_FALSE(coordinator->splitterHit(400, 152)) << "no split to move before a file";
}

TEST_F(Coordinator, QueriesReadTheFirstStrip) {
    showFile(2, 600);
    // The four limits differ from one another, so a query that mixed up start and end, or top and
    // bottom, would fail. The lower amplitude limit is passed before the upper one.
    ASSERT_TRUE(coordinator->setViewRange(40, 340, -1000, 3000, true));
    EXPECT_EQ(coordinator->sampleRate(), 48000);
    EXPECT_EQ(coordinator->viewStart(), 40);
    EXPECT_EQ(coordinator->viewEnd(), 340);
    EXPECT_DOUBLE_EQ(coordinator->viewStartExact(), 40);
    EXPECT_DOUBLE_EQ(coordinator->viewEndExact(), 340);
    EXPECT_DOUBLE_EQ(coordinator->amplitudeTop(), 3000);
    EXPECT_DOUBLE_EQ(coordinator->amplitudeBottom(), -1000);
    EXPECT_NE(coordinator->viewedSpectrum(), nullptr)
        << "the spectrum takes its settings while viewing";
}

TEST_F(Coordinator, APanOfOneStripMovesTheOthers) {
    showFile(3, 600);
    ASSERT_TRUE(coordinator->setTimeRange(200, 300, true));
    const double top = stripAt(0).record().ampTop;
    // The amplitude shift is a double, which does not fit the message's integer parameter as a
    // number, so its address is sent. The variable has to live until sendMessage returns.
    double shift = 100.0;
    // Strip 2 panned by -7 pixels (the picture left, later frames).
    const intptr_t w = intptr_t((uint32_t(uint16_t(int16_t(-7))) << 16) | 2u);
    // The first parameter packs two values: the pixels in the upper 16 bits and the source strip
    // in the lower 16. -7 becomes 0xFFF9, and with strip 2 the whole is 0xFFF90002. Going through
    // uint16_t keeps the sign from spreading beyond its half, and shifting an unsigned value
    // avoids shifting a negative one.
    dialog->sendMessage(kMsgPanOthers, w, reinterpret_cast<intptr_t>(&shift));
    for (int i = 0; i < 2; ++i) {
        // The exact frame distance depends on the strip's width, so only the direction is checked
        // here; the amplitude shift does not, and must be 100 to the unit.
        EXPECT_GT(stripAt(i).record().viewStartExact, 200.0) << i;
        EXPECT_DOUBLE_EQ(stripAt(i).record().ampTop, top + 100) << i;
    }
    // The message names strip 2 as the one that was panned, so the coordinator leaves both its
    // time and its amplitude alone.
    EXPECT_DOUBLE_EQ(stripAt(2).record().viewStartExact, 200.0) << "the source stays";
    EXPECT_DOUBLE_EQ(stripAt(2).record().ampTop, top);
    EXPECT_DOUBLE_EQ(stripAt(0).record().viewStartExact, stripAt(1).record().viewStartExact);

    // Without the shift's address nothing moves.
    const double before = stripAt(0).record().viewStartExact;
    dialog->sendMessage(kMsgPanOthers, w, 0);
    EXPECT_DOUBLE_EQ(stripAt(0).record().viewStartExact, before);
}

TEST_F(Coordinator, RoutedMessagesReachEveryStripAndTheirRows) {
    showFile(3, 600);
    // These two travel by address, like the pan's shift, and so does the view range record below.
    // All of them must outlive the loop that sends the messages.
    double low = -800, high = 900;
    const auto addr = [](double& d) { return reinterpret_cast<intptr_t>(&d); };
    trw::ViewRangeRecord range{400, 100, 5000, -5000};
    // The rows build on each other, and a field text may be one the message deliberately leaves
    // old. Lengths count both ends: 120 ... 180 gives 180 - 120 + 1 = 61. kMsgSelectionDrag moves
    // the selection to 60 ... 90 while the field still reads "1"; kMsgSelectionEnd then writes 31.
    // Likewise kMsgSetViewRange shows 100 ... 400 with the old "0" in the field until
    // kMsgRefreshViewFields writes "100". kMsgDragCursor moves only the start when its second
    // parameter is 1, and collapses the selection when it is 0.
    struct Case {
        unsigned id;
        intptr_t w, l;
        int64_t viewStart, viewEnd, selStart, selEnd;
        const char* viewStartField;  // null: the row is not rewritten by the message
        const char* selLengthField;
    } cases[] = {
        {kMsgSetTimeRange, 100, 300, 100, 300, 0, 0, "100", nullptr},
        {kMsgTimeZoomFull, 0, 0, 0, 599, 0, 0, "0", nullptr},
        {kMsgSetSelection, 120, 180, 0, 599, 120, 180, nullptr, "61"},
        {kMsgSetCursor, 50, 0, 0, 599, 50, 50, nullptr, "1"},
        {kMsgSelectionDrag, 60, 90, 0, 599, 60, 90, nullptr, "1"},
        {kMsgSelectionEnd, 0, 0, 0, 599, 60, 90, nullptr, "31"},
        {kMsgDragCursor, 70, 1, 0, 599, 70, 90, nullptr, "31"},
        {kMsgDragCursor, 75, 0, 0, 599, 75, 75, nullptr, "31"},
        {kMsgSetViewRange, reinterpret_cast<intptr_t>(&range), 0, 100, 400, 75, 75, "0", nullptr},
        {kMsgRefreshViewFields, 0, 0, 100, 400, 75, 75, "100", nullptr},
        {kMsgTimeZoomIn, 0, 0, 130, 371, 75, 75, "130", nullptr},
        {kMsgAmplitudeBand, addr(low), addr(high), 130, 371, 75, 75, "130", nullptr},
    };
    for (const Case& c : cases) {
        const intptr_t answer = dialog->sendMessage(c.id, c.w, c.l);
        // Only these two messages have their answer checked: 1 when the range is taken, 0 when it
        // is refused, as the checks after the loop show.
        if (c.id == kMsgSetTimeRange || c.id == kMsgSetSelection) {
            EXPECT_EQ(answer, 1) << c.id << ": taken";
        }
        // The temporary string lives until the call returns, so the pointer taken from it stays
        // valid throughout.
        expectStripsAlike(std::to_string(c.id).c_str());
        EXPECT_EQ(coordinator->viewStart(), c.viewStart) << c.id;
        EXPECT_EQ(coordinator->viewEnd(), c.viewEnd) << c.id;
        EXPECT_EQ(coordinator->selectionStart(), c.selStart) << c.id;
        EXPECT_EQ(coordinator->selectionEnd(), c.selEnd) << c.id;
        if (c.viewStartField) {
            EXPECT_EQ(dialog->controlText(kViewStart), c.viewStartField) << c.id;
        }
        if (c.selLengthField) {
            EXPECT_EQ(dialog->controlText(kSelectionLength), c.selLengthField) << c.id;
        }
    }
    // The last row of the table sent the band -800 ... 900; the last strip is read to show that it
    // got that far.
    EXPECT_DOUBLE_EQ(stripAt(2).record().ampBottom, -800);
    EXPECT_DOUBLE_EQ(stripAt(2).record().ampTop, 900);
    // A refused range or selection answers 0.
    EXPECT_EQ(dialog->sendMessage(kMsgSetTimeRange, 100, 110), 0);
    // The start lies after the end here; such a selection is refused and not put in order.
    EXPECT_EQ(dialog->sendMessage(kMsgSetSelection, 300, 200), 0);
    // Null addresses are refused.
    dialog->sendMessage(kMsgAmplitudeBand, 0, addr(high));
    dialog->sendMessage(kMsgSetViewRange, 0, 0);
    // The band message had a valid upper address and a null lower one, and the range message no
    // record at all. The limit set by the table still stands after both.
    EXPECT_DOUBLE_EQ(stripAt(0).record().ampBottom, -800);

    struct Scale {
        unsigned id;
        intptr_t value;
    } scales[] = {{kMsgTimeScale, trw::kTimeMilliseconds},
                  {kMsgAmplitudeScale, trw::kAmplitudeDbRaw}};
    // The scale goes in the first parameter as a plain value; the second plays no part here.
    for (const Scale& s : scales) dialog->sendMessage(s.id, s.value, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stripAt(i).navigation().timeScale, trw::kTimeMilliseconds);
        EXPECT_EQ(stripAt(i).navigation().amplitudeScale, trw::kAmplitudeDbRaw);
    }
    // 0 selects the light background and 1 the dark one. Sending both in turn shows that the
    // message sets the scheme in either direction on every strip.
    dialog->sendMessage(kMsgColourScheme, 0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(stripAt(i).darkBackground()) << i;
    dialog->sendMessage(kMsgColourScheme, 1, 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(stripAt(i).darkBackground()) << i;
}

TEST_F(Coordinator, AutoScanFlipsWhateverTheParametersAndIsAnswered) {
    EXPECT_EQ(dialog->sendMessage(kMsgQueryAutoScan), 0);
    // Each row is one more flip of the same switch, so the expected state alternates 1, 0, 1 from
    // the initial 0. The parameters are arbitrary numbers, to show that the message does not take
    // the new state from them.
    struct Flip {
        intptr_t w, l;
        intptr_t after;
    } flips[] = {{0, 0, 1}, {123, -5, 0}, {-1, 99999, 1}};
    for (const Flip& f : flips) {
        dialog->sendMessage(kMsgToggleAutoScan, f.w, f.l);
        EXPECT_EQ(dialog->sendMessage(kMsgQueryAutoScan), f.after);
        EXPECT_EQ(coordinator->isAutoScan(), f.after != 0);
    }
}

TEST_F(Coordinator, ALiveTickWithoutLiveKillsTheTimer) {
    // The timer is started by hand because nothing is live in this test; the tick then meets a
    // recorder that has stopped.
    dialog->setWindowTimer(kTimerLive, trw::kLivePeriodMs);
    ASSERT_TRUE(dialog->windowTimerRunning(kTimerLive));
    ASSERT_FALSE(coordinator->recorderState().isLive());
    dialog->sendMessage(platform::kTimerMessage, kTimerLive, 0);
    EXPECT_FALSE(dialog->windowTimerRunning(kTimerLive));
    // Stopping the timer is not enough: a tick already waiting would still arrive after it, so
    // that must be gone as well.
    EXPECT_FALSE(dialog->timerTickWaiting(kTimerLive));
}

TEST_F(Coordinator, CollapsingTheMiddleStripLetsTheOthersShare) {
    showFile(3, 600);
    // With 0 as the second parameter the first one is the strip's index, here the middle strip.
    // The collapse-all test sends 2 instead, and there the first parameter says whether to
    // collapse (1) or expand (0).
    dialog->sendMessage(kMsgStripButton, 1, 0);
    ASSERT_TRUE(stripAt(1).collapsed());
    // One collapsed strip does not turn the common button round: it offers to minimise as long as
    // some strip is still expanded.
    EXPECT_EQ(coordinator->collapseAllButtonState(), trw::kButtonMinimise);
    const platform::Rect area = coordinator->waveAreaRect();
    const QRect s0 = stripAt(0).geometry(), s1 = stripAt(1).geometry(), s2 = stripAt(2).geometry();
    const int collapsed = stripAt(1).collapsedHeight();
    EXPECT_EQ(s0.top(), area.top);
    EXPECT_EQ(s1.height(), collapsed);
    // QRect::bottom() is the last row inside the strip, so the row after it is bottom() + 1, and a
    // gap of one pixel puts the next strip at bottom() + 2.
    EXPECT_EQ(s1.top(), s0.bottom() + 2) << "a 1-pixel gap";
    EXPECT_EQ(s2.top(), s1.top() + collapsed + 1);
    // h + 8 and h + 38 from one shared h.
    EXPECT_EQ(s2.height() - s0.height(), 30);
    // What remains after the collapsed strip, the fixed parts 8 and 38 and one pixel for each of
    // the three strips is halved between the two expanded ones. With an area of 350 and a
    // collapsed height of 20, free is 281 and each share 140: the strips become 148 and 178 high,
    // and the odd pixel of the division stays unused.
    const int free = area.height() - collapsed - 8 - 38 - 3;
    EXPECT_EQ(s0.height(), free / 2 + 8);
    EXPECT_EQ(coordinator->stripsHeight(), s0.height() + collapsed + s2.height() + 3);
}

TEST_F(Coordinator, CollapsingAllMovesTheStripsDownAndGrowsTheSpectrumArea) {
    showFile(3, 600);
    // Both areas are noted before anything collapses, since the end of the test expects exactly
    // these rectangles back.
    const platform::Rect wave = coordinator->waveAreaRect();
    const platform::Rect spectrum = coordinator->spectrumAreaRect();
    dialog->sendMessage(kMsgStripButton, 1, 2);
    ASSERT_FALSE(coordinator->anyExpanded());
    EXPECT_FALSE(coordinator->anyExpanded());
    EXPECT_EQ(coordinator->collapseAllButtonState(), trw::kButtonMaximise);
    // The collapsed stack is placed from the bottom up: its height is taken off the lower edge of
    // the wave area to find the first strip's top. With a collapsed height of 20 the three strips
    // and their pixels take 3 * 21 = 63.
    int y = wave.bottom - coordinator->stripsHeight();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stripAt(i).geometry().top(), y) << i;
        EXPECT_EQ(stripAt(i).height(), stripAt(i).collapsedHeight()) << i;
        y += stripAt(i).collapsedHeight() + 1;
    }
    EXPECT_EQ(y, wave.bottom) << "the stack ends at the bottom of the wave area";
    // The wave area shrinks to begin at the first strip, and the spectrum area ends 5 pixels above
    // it, so the room the strips gave up goes to the spectrum.
    EXPECT_EQ(coordinator->waveAreaRect().top, stripAt(0).geometry().top());
    EXPECT_EQ(coordinator->spectrumAreaRect().bottom, stripAt(0).geometry().top() - 5);
    EXPECT_GT(coordinator->spectrumAreaRect().bottom, spectrum.bottom);

    // Expanding all again: the collapsed stack had little room, so the
    // dialog's default split comes back with it.
    dialog->sendMessage(kMsgStripButton, 0, 2);
    EXPECT_TRUE(coordinator->anyExpanded());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(stripAt(i).collapsed()) << i;
    // The whole rectangles are compared, so an edge left where the collapsed layout had put it
    // would fail.
    EXPECT_EQ(coordinator->waveAreaRect(), wave);
    EXPECT_EQ(coordinator->spectrumAreaRect(), spectrum);
    EXPECT_EQ(stripAt(0).geometry().top(), wave.top);
    EXPECT_EQ(dialog->splitPosition(), 150);
}

TEST_F(Coordinator, StripsComeAndGoAtTheEnd) {
    showFile(2, 600);
    // A strip is added at the end only, and so becomes index 2. It takes over the time axis, which
    // belongs to the bottom strip, and the strip above has to be laid out again without one.
    WaveNav* added = coordinator->addStrip(3, 0, true, false);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->stripIndex(), 2);
    EXPECT_EQ(coordinator->stripCount(), 3);
    EXPECT_TRUE(added->hasTimeAxis());
    EXPECT_FALSE(stripAt(1).hasTimeAxis()) << "relaid out as a middle strip";
    EXPECT_EQ(added->geometry().top(), stripAt(1).geometry().bottom() + 2);

    // The first argument is the index of the strip to remove, which is the last one here. The
    // checks that follow need the remaining two strips to have been placed again.
    ASSERT_TRUE(coordinator->removeLastStrip(2, true));
    ASSERT_EQ(coordinator->stripCount(), 2);
    // h = floor((B - T - 47) / 2): strip 0 at T ... T + h + 8, strip 1 at
    // T + h + 9 ... T + 2h + 46, with the time axis.
    const platform::Rect area = coordinator->waveAreaRect();
    // For an area of 347, h is 150: strip 0 reaches from T to T + 158 and strip 1 from T + 159 to
    // T + 346. An area of 348 gives the same h, because the division drops the odd pixel.
    const int h = (area.height() - 47) / 2;
    EXPECT_EQ(stripAt(0).windowRect(),
              (platform::Rect{area.left, area.top, area.right, area.top + h + 8}));
    EXPECT_EQ(stripAt(1).windowRect(),
              (platform::Rect{area.left, area.top + h + 9, area.right, area.top + 2 * h + 46}));
    EXPECT_TRUE(stripAt(1).hasTimeAxis());
    // The bottom strip is taller only by the room for its time axis; the drawing areas are equally
    // high, so the same amplitude looks alike in both.
    EXPECT_EQ(stripAt(1).workArea().y1 - stripAt(1).workArea().y0,
              stripAt(0).workArea().y1 - stripAt(0).workArea().y0);

    ASSERT_TRUE(coordinator->removeLastStrip(1, false));
    ASSERT_TRUE(coordinator->removeLastStrip(0, true)) << "no strip left to place";
    // With no strips left the removal answers false, whereas taking away the very last strip just
    // before it still succeeded.
    EXPECT_FALSE(coordinator->removeLastStrip(0, true));
}

TEST_F(Coordinator, StripsOfALaterFileTakeTheSchemeShown) {
    showFile(1, 600);
    dialog->sendMessage(kMsgColourScheme, 0, 0);  // white
    // Strips 1 and 2 did not exist when the message was sent, so it cannot have reached them; they
    // have to get the scheme when they are made for the second file.
    showFile(3, 600);
    for (int i = 0; i < coordinator->stripCount(); ++i)
        EXPECT_FALSE(stripAt(i).darkBackground()) << i;
}

}  // namespace
