// The pop-up menus of the spectrum view and the waveform strips.
#include "resources/Resources.h"

namespace res {

namespace {

using platform::MenuItemTemplate;
using platform::MenuTemplate;

// The child items, the fourth member, stay at their default here; only popup sets them.
constexpr MenuItemTemplate cmd(int id, const char* text) {
    return {MenuItemTemplate::Command, text, id};
}
// Carries id 0, which none of the kCmd constants uses, so it can't be mistaken for a command.
constexpr MenuItemTemplate separator() {
    return {MenuItemTemplate::Separator, "", 0};
}
// items is a span, a view that owns nothing: the array behind it must outlive the item. The child
// arrays are therefore constants at namespace scope, each declared before the menu that names it.
// A popup has id 0 like a separator, so the kind tells the two apart, not the id.
constexpr MenuItemTemplate popup(const char* text, std::span<const MenuItemTemplate> items) {
    return {MenuItemTemplate::Popup, text, 0, items};
}

// Shared by kFFTItems and kWaveItems, so the id of a choice does not tell which of the two menus
// it came from.
constexpr MenuItemTemplate kBackgroundColour[] = {
    cmd(kCmdBackgroundBlack, "Black"),
    cmd(kCmdBackgroundWhite, "White"),
};

// Spectrum view. The view appends one item per channel after the separator.
constexpr MenuItemTemplate kFFTItems[] = {
    popup("Background Color", kBackgroundColour),
    cmd(kCmdRemoveAll, "Remove All"),
    cmd(kCmdAddAll, "Add All"),
    separator(),
};

constexpr MenuItemTemplate kFrequencyScale[] = {
    cmd(kCmdScaleLinear, "Linear"),
    cmd(kCmdScaleLog, "Log"),
};

constexpr MenuItemTemplate kFFTXItems[] = {
    cmd(kCmdFreqZoomIn, "Zoom In"),     cmd(kCmdFreqZoomOut, "Zoom Out"),
    cmd(kCmdFreqZoomFull, "Zoom Full"), separator(),
    popup("Scale", kFrequencyScale),
};

constexpr MenuItemTemplate kLevelReference[] = {
    cmd(kCmdLevelRef16Bit, "16-bit Full Scale"),
    cmd(kCmdLevelRefTypeFullScale, "Full Scale of the File's Type"),
};

constexpr MenuItemTemplate kFFTYItems[] = {
    cmd(kCmdLevelZoomIn, "Zoom In"),     cmd(kCmdLevelZoomOut, "Zoom Out"),
    cmd(kCmdLevelZoomFull, "Zoom Full"), separator(),
    popup("0 dB at", kLevelReference),
};

// Waveform strip body.
constexpr MenuItemTemplate kWaveItems[] = {
    cmd(kCmdSelectAllFile, "Select All File"),
    cmd(kCmdSelectAllView, "Select All View"),
    cmd(kCmdDeselect, "Deselect"),
    separator(),
    cmd(kCmdFftScan, "FFT Scan"),
    cmd(kCmdAutoFftScan, "Auto FFT Scan"),
    cmd(kCmdZoomSelection, "Zoom Selection"),
    popup("Background Color", kBackgroundColour),
    separator(),
    cmd(kCmdStatistics, "Statistics…"),
};

constexpr MenuItemTemplate kTimeScale[] = {
    cmd(kCmdTimeScaleClock, "hh:mm:ss.ms"),
    cmd(kCmdTimeScaleMs, "ms"),
    cmd(kCmdTimeScaleSamples, "Samples"),
};

// Time ruler of the strips.
constexpr MenuItemTemplate kWaveSItems[] = {
    cmd(kCmdTimeZoomIn, "Zoom In"),     cmd(kCmdTimeZoomOut, "Zoom Out"),
    cmd(kCmdTimeZoomFull, "Zoom Full"), separator(),
    popup("Scale", kTimeScale),
};

// The ids are not one run: the first four are 32798 to 32801, the last is 32873, so a range test
// over the four misses it.
constexpr MenuItemTemplate kDbReference[] = {
    cmd(kCmdDbNoReference, "No Reference"),
    cmd(kCmdDb8Bit, "8-bit"),
    cmd(kCmdDb16Bit, "16-bit"),
    cmd(kCmdDb32Bit, "32-bit"),
    cmd(kCmdDbTypeFullScale, "Full Scale of the File's Type"),
};

// The linear amplitude scale shares its command with the linear frequency one.
constexpr MenuItemTemplate kAmplitudeScale[] = {
    cmd(kCmdScaleLinear, "Linear"),
    popup("dB", kDbReference),
};

// Amplitude ruler of the strips.
constexpr MenuItemTemplate kWaveVItems[] = {
    cmd(kCmdAmpZoomIn, "Zoom In"),     cmd(kCmdAmpZoomOut, "Zoom Out"),
    cmd(kCmdAmpZoomFull, "Zoom Full"), separator(),
    popup("Scale", kAmplitudeScale),
};

// Each bar wraps its menu in a single popup, so the items to show lie one level below what
// menuTemplate returns.
constexpr MenuItemTemplate kFFTBar[] = {popup("MenuFFT", kFFTItems)};
constexpr MenuItemTemplate kFFTXBar[] = {popup("MenuFFTX", kFFTXItems)};
constexpr MenuItemTemplate kFFTYBar[] = {popup("MenuFFTY", kFFTYItems)};
constexpr MenuItemTemplate kWaveBar[] = {popup("MenuWave", kWaveItems)};
constexpr MenuItemTemplate kWaveSBar[] = {popup("MenuWaveS", kWaveSItems)};
constexpr MenuItemTemplate kWaveVBar[] = {popup("MenuWaveV", kWaveVItems)};

// A new menu needs a row here, or menuTemplate does not find it. The order of the rows is free as
// long as the ids differ.
constexpr MenuTemplate kMenus[] = {
    {kMenuFFT, kFFTBar},   {kMenuFFTX, kFFTXBar},   {kMenuFFTY, kFFTYBar},
    {kMenuWave, kWaveBar}, {kMenuWaveS, kWaveSBar}, {kMenuWaveV, kWaveVBar},
};

}  // namespace

// Searches the rows in turn: 16007 (kMenuWave) matches the fourth. The result points into the
// constant table, so it stays valid and the caller must not free it.
const platform::MenuTemplate* menuTemplate(int id) {
    // Bound by reference because the address of m is returned; a copy would be gone after the
    // return.
    for (const MenuTemplate& m : kMenus)
        if (m.id == id) return &m;
    // An id without a row, such as 16010 (kIconMain), ends here, so callers must be ready for
    // null.
    return nullptr;
}

}  // namespace res
