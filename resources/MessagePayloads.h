// The editor dialog's private messages that carry data, one payload struct
// each: what the message means, how it goes into the two parameters of a
// window message (wParam, lParam) under its numbered id, and how the
// dialog reads it back. The numbered ids stay the contract: hosts send
// some of them with the parameters written out.
//
// A payload that travels as addresses (the doubles of a band, the pan's
// amplitude shift, a view range record) is read during a synchronous send
// only: the sender keeps the payload alive until the send returns, and the
// dialog copies the values before it acts.
//
// Header only, plain types; the strips and the spectrum view send, the
// editor dialog reads, all on the editor's thread.
#pragma once

#include <cstdint>
#include <optional>

#include "resources/ResourceIds.h"

namespace trw {

// The first parameter of a pan notification: dx in the high 16 bits
// (signed), the strip's index in the low 16 bits.
inline intptr_t packPanNotice(int stripIndex, int dx) {
    return intptr_t(int16_t(dx)) * 0x10000 | intptr_t(stripIndex & 0xFFFF);
}
struct PanNotice {
    int stripIndex = 0;
    int dx = 0;
};
inline PanNotice unpackPanNotice(intptr_t w) {
    return PanNotice{int(w & 0xFFFF), int(int16_t((w >> 16) & 0xFFFF))};
}

// The record res::kMsgSetViewRange points to: the view range and amplitude
// range every strip is to show.
struct ViewRangeRecord {
    int32_t end;
    int32_t start;
    double top;
    double bottom;
};

namespace msg {

// A message as it is sent.
struct Packed {
    unsigned id = 0;
    intptr_t w = 0;
    intptr_t l = 0;
};

// A double a message points to; nothing for a null address.
inline std::optional<double> doubleAt(intptr_t address) {
    if (!address) return std::nullopt;
    return *reinterpret_cast<const double*>(address);
}

// res::kMsgPanOthers: strip stripIndex panned by dx pixels and its
// amplitude range by shift; the others follow. w: the pan notice; l: the
// address of shift.
struct PanOthers {
    static constexpr unsigned kId = res::kMsgPanOthers;
    int stripIndex = 0;
    int dx = 0;
    double shift = 0;
    Packed packed() const { return {kId, packPanNotice(stripIndex, dx), intptr_t(&shift)}; }
    static std::optional<PanOthers> from(intptr_t w, intptr_t l) {
        const std::optional<double> shift = doubleAt(l);
        if (!shift) return std::nullopt;
        const PanNotice n = unpackPanNotice(w);
        return PanOthers{n.stripIndex, n.dx, *shift};
    }
};

// Two frames, w and l: the selection a drag made (res::kMsgSelectionDrag),
// the range to show (res::kMsgSetTimeRange), the selection to set
// (res::kMsgSetSelection) or to scan (res::kMsgScan).
template <unsigned Id>
struct Frames {
    static constexpr unsigned kId = Id;
    int64_t start = 0;
    int64_t end = 0;
    Packed packed() const { return {kId, intptr_t(start), intptr_t(end)}; }
    static Frames from(intptr_t w, intptr_t l) { return {int64_t(w), int64_t(l)}; }
};
using SelectionDrag = Frames<res::kMsgSelectionDrag>;
using SetTimeRange = Frames<res::kMsgSetTimeRange>;
using SetSelection = Frames<res::kMsgSetSelection>;
using Scan = Frames<res::kMsgScan>;

// res::kMsgSetCursor: the cursor at frame (w), the selection collapsed onto it.
struct SetCursor {
    static constexpr unsigned kId = res::kMsgSetCursor;
    int64_t frame = 0;
    Packed packed() const { return {kId, intptr_t(frame), 0}; }
    static SetCursor from(intptr_t w, intptr_t) { return {int64_t(w)}; }
};

// res::kMsgDragCursor: the cursor dragged to frame (w); l is 0 when the
// selection collapses onto it.
struct DragCursor {
    static constexpr unsigned kId = res::kMsgDragCursor;
    int64_t frame = 0;
    bool collapse = true;
    Packed packed() const { return {kId, intptr_t(frame), collapse ? 0 : 1}; }
    static DragCursor from(intptr_t w, intptr_t l) { return {int64_t(w), l == 0}; }
};

// Two doubles at the addresses w and l: the amplitude range a band sets
// (res::kMsgAmplitudeBand), the band drawn on the strips
// (res::kMsgShowAmplitudeBand), the frequency range to show
// (res::kMsgFreqSetRange). Nothing when either address is null.
template <unsigned Id>
struct Band {
    static constexpr unsigned kId = Id;
    double low = 0;
    double high = 0;
    Packed packed() const { return {kId, intptr_t(&low), intptr_t(&high)}; }
    static std::optional<Band> from(intptr_t w, intptr_t l) {
        const std::optional<double> low = doubleAt(w);
        if (!low) return std::nullopt;
        const std::optional<double> high = doubleAt(l);
        if (!high) return std::nullopt;
        return Band{*low, *high};
    }
};
using AmplitudeBand = Band<res::kMsgAmplitudeBand>;
using ShowAmplitudeBand = Band<res::kMsgShowAmplitudeBand>;
using FreqSetRange = Band<res::kMsgFreqSetRange>;

// A scale of the strips' axes in w: the time axis's (res::kMsgTimeScale)
// or the amplitude axis's (res::kMsgAmplitudeScale).
template <unsigned Id>
struct Scale {
    static constexpr unsigned kId = Id;
    int32_t scale = 0;
    Packed packed() const { return {kId, intptr_t(scale), 0}; }
    static Scale from(intptr_t w, intptr_t) { return {int32_t(w)}; }
};
using TimeScale = Scale<res::kMsgTimeScale>;
using AmplitudeScale = Scale<res::kMsgAmplitudeScale>;

// res::kMsgStripButton: a strip's button; w: the strip (or, for the
// collapse-all button, 1 to collapse and 0 to expand), l: the action.
struct StripButton {
    static constexpr unsigned kId = res::kMsgStripButton;
    int first = 0;
    int action = 0;
    Packed packed() const { return {kId, intptr_t(first), intptr_t(action)}; }
    static StripButton from(intptr_t w, intptr_t l) { return {int(w), int(l)}; }
};

// res::kMsgColourScheme: w is 1 for the dark scheme.
struct ColourScheme {
    static constexpr unsigned kId = res::kMsgColourScheme;
    bool dark = false;
    Packed packed() const { return {kId, dark ? 1 : 0, 0}; }
    static ColourScheme from(intptr_t w, intptr_t) { return {w == 1}; }
};

// res::kMsgFreqSetScale: w is 1 for the logarithmic frequency axis and 0
// for the linear one, and the LogScale box follows; any other value sets
// the logarithmic axis and leaves the box.
struct FreqSetScale {
    static constexpr unsigned kId = res::kMsgFreqSetScale;
    intptr_t scale = 0;
    Packed packed() const { return {kId, scale, 0}; }
    static FreqSetScale from(intptr_t w, intptr_t) { return {w}; }
};

// res::kMsgSetViewRange: w is the address of the record.
struct SetViewRange {
    static constexpr unsigned kId = res::kMsgSetViewRange;
    ViewRangeRecord range{};
    Packed packed() const { return {kId, intptr_t(&range), 0}; }
    static std::optional<SetViewRange> from(intptr_t w, intptr_t) {
        if (!w) return std::nullopt;
        return SetViewRange{*reinterpret_cast<const ViewRangeRecord*>(w)};
    }
};

// A host's text buffer: its address in w, its size in bytes in l.
struct TextBuffer {
    char* out = nullptr;
    intptr_t size = 0;
    static TextBuffer from(intptr_t w, intptr_t l) { return {reinterpret_cast<char*>(w), l}; }
};

}  // namespace msg
}  // namespace trw
