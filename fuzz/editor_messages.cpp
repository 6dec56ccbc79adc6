// The editor's private messages (the views' notifications and the ones any
// holder of its window may send: kMsgSetViewRange, kMsgRefreshViewFields)
// and its position fields, with arbitrary parameters: frames anywhere, and
// any double where a message carries the address of one (a pan's amplitude
// shift, amplitude and frequency bands, the view range record). One plug-in
// on a host that answers every request shows a small stereo WAV file,
// opened once; each input starts from its views put back as they were
// opened, then sends up to 48 messages or field commits. The scan
// (kMsgScan), the automatic scan's switch (kMsgToggleAutoScan) and the
// start of a recording (kMsgStartRecording) are left out: each runs a
// modal step of its own, fuzzed elsewhere. Runs headless.
#include <unistd.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "fuzz/FuzzSupport.h"
#include "resources/ResourceIds.h"
#include "spectrum/FFTNav.h"
#include "tests/plugin/FakeHost.h"
#include "wavenav/WaveNav.h"

namespace {

constexpr int kFrames = 3000;

constexpr unsigned kMessages[] = {
    res::kMsgResetSplit,    res::kMsgPanOthers,         res::kMsgPanEnd,
    res::kMsgDragCursor,    res::kMsgSetCursor,         res::kMsgSelectionDrag,
    res::kMsgSelectionEnd,  res::kMsgSetTimeRange,      res::kMsgAmplitudeBand,
    res::kMsgTimeZoomOut,   res::kMsgTimeZoomIn,        res::kMsgAmpZoomOut,
    res::kMsgAmpZoomIn,     res::kMsgShowAmplitudeBand, res::kMsgAmpFit,
    res::kMsgTimeZoomFull,  res::kMsgTimeScale,         res::kMsgSetSelection,
    res::kMsgStripButton,   res::kMsgAmplitudeScale,    res::kMsgColourScheme,
    res::kMsgQueryAutoScan, res::kMsgFreqPanEnd,        res::kMsgFreqSetScale,
    res::kMsgFreqZoomFull,  res::kMsgFreqZoomIn,        res::kMsgFreqZoomOut,
    res::kMsgFreqSetRange,  res::kMsgSetViewRange,      res::kMsgRefreshViewFields,
};

constexpr int kFields[] = {res::kViewStart,      res::kViewStop,      res::kViewLength,
                           res::kSelectionStart, res::kSelectionStop, res::kSelectionLength,
                           res::kFrequencyStart, res::kFrequencyStop, res::kFrequencyLength};

const double kExtremes[] = {
    NAN,
    INFINITY,
    -INFINITY,
    1e305,
    -1e305,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::min(),
    0,
    -0.0,
    1,
    -32768,
    32768,
    2147483648.0,
    22050,
    1e-300,
};

FakeHost* host = nullptr;
trw::PlugIn* plugIn = nullptr;
trw::PropDialog* dialog = nullptr;
// The views as the file was opened.
struct Opened {
    int64_t viewStart = 0, viewEnd = 0;
    double top = 0, bottom = 0;
} opened;

double doubleOf(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// One of the extremes, a value near the shown ranges, or any bit pattern.
double anyDouble(fuzz_support::Choices& in) {
    const uint8_t how = in.byte();
    switch (how % 3) {
        case 0:
            return kExtremes[(how / 3) % std::size(kExtremes)];
        case 1:
            return double(int32_t(in.u32())) / double(1 + (how / 3) % 64);
        default:
            return doubleOf(in.u64());
    }
}

// A frame inside the file or near it, or any 64-bit value.
intptr_t anyFrame(fuzz_support::Choices& in) {
    const uint8_t how = in.byte();
    if (how & 1) return intptr_t(in.u64());
    return intptr_t(in.u32() % (kFrames + 200)) - 100;
}

std::string fieldText(fuzz_support::Choices& in) {
    const uint8_t how = in.byte();
    char text[512];
    switch (how % 3) {
        case 0:
            std::snprintf(text, sizeof text, "%.17g", anyDouble(in));
            return text;
        case 1:
            std::snprintf(text, sizeof text, "%f", anyDouble(in));
            return text;
        default: {
            std::string t;
            for (int n = in.byte() % 40; n > 0; --n) t += char(in.byte());
            return t;
        }
    }
}

// The views put back as the file was opened.
void resetViews(trw::WaveManager& c) {
    c.setAutoScan(false);
    c.stripButton(0, 2);  // every strip expanded
    c.setColourScheme(true);
    c.setTimeScale(trw::kTimeSamples);
    c.setAmplitudeScale(trw::kAmplitudeLinear);
    c.setViewRange(opened.viewStart, opened.viewEnd, opened.bottom, opened.top, false);
    c.setSelection(0, 0);
    c.setCursor(0, true);
    if (trw::FFTNav* s = c.viewedSpectrum()) {
        s->setScale(false);
        s->frequencyZoomFull();
    }
    if (trw::FFTNav* s = c.spectrum()) s->setLevelRange(trw::kDefaultMinDb, trw::kDefaultMaxDb);
    dialog->resetSplit();
    dialog->refreshFields();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (::chdir(fuzz_support::scratch().c_str()) != 0) std::abort();
    new QApplication(*argc, *argv);
    host = new FakeHost;
    plugIn = host->makePlugIn().release();
    dialog = &plugIn->editorDialog();
    // A stereo 16-bit file: a ramp in one channel, a tone in the other.
    std::string wav = "RIFF";
    auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + kFrames * 4);
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(48000), u32(48000 * 4), u16(4), u16(16);
    wav += "data";
    u32(kFrames * 4);
    for (int k = 0; k < kFrames; ++k) {
        u16(uint16_t(int16_t(k * 20 - 30000)));
        u16(uint16_t(int16_t(std::lround(20000 * std::sin(0.05 * k)))));
    }
    const std::string path = fuzz_support::scratchFile("shown.wav");
    fuzz_support::writeFile(path, reinterpret_cast<const uint8_t*>(wav.data()), wav.size());
    trw::WaveManager* c = dialog->coordinator();
    if (!c || plugIn->openFile(0, path.c_str(), 0) == 0 || c->stripCount() != 2) std::abort();
    const trw::ChannelRecord& r = c->strip(0)->record();
    opened = Opened{r.viewStart, r.viewEnd, r.ampTop, r.ampBottom};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    trw::WaveManager* c = dialog->coordinator();
    if (!c) std::abort();
    resetViews(*c);
    fuzz_support::Choices in(data, size);
    // What the messages point to, alive for the call as a sender's are.
    double low = 0, high = 0;
    trw::ViewRangeRecord range{};
    for (int step = 0; step < 48 && in.restSize() > 0; ++step) {
        const uint8_t what = in.byte();
        if (what >= 0xE0) {
            const int field = kFields[what % std::size(kFields)];
            dialog->setControlText(field, fieldText(in));
            switch (field) {
                case res::kViewStart:
                    dialog->commitViewStart(true);
                    break;
                case res::kViewStop:
                    dialog->commitViewStop(true);
                    break;
                case res::kViewLength:
                    dialog->commitViewLength(true);
                    break;
                case res::kSelectionStart:
                    dialog->commitSelectionStart(true);
                    break;
                case res::kSelectionStop:
                    dialog->commitSelectionStop(true);
                    break;
                case res::kSelectionLength:
                    dialog->commitSelectionLength(true);
                    break;
                case res::kFrequencyStart:
                    dialog->commitFrequencyStart(true);
                    break;
                case res::kFrequencyStop:
                    dialog->commitFrequencyStop(true);
                    break;
                default:
                    dialog->commitFrequencyLength(true);
                    break;
            }
            continue;
        }
        const unsigned id = kMessages[what % std::size(kMessages)];
        intptr_t w = 0, l = 0;
        switch (id) {
            case res::kMsgPanOthers: {
                // Low half the source strip, high half the pan in pixels.
                const uint32_t packed = in.u32();
                w = intptr_t(packed);
                low = anyDouble(in);
                l = in.byte() & 0x80 ? 0 : intptr_t(&low);
                break;
            }
            case res::kMsgAmplitudeBand:
            case res::kMsgShowAmplitudeBand:
            case res::kMsgFreqSetRange:
                low = anyDouble(in);
                high = anyDouble(in);
                w = intptr_t(&low);
                l = intptr_t(&high);
                break;
            case res::kMsgSetViewRange:
                range.end = int32_t(anyFrame(in));
                range.start = int32_t(anyFrame(in));
                range.top = anyDouble(in);
                range.bottom = anyDouble(in);
                w = intptr_t(&range);
                break;
            case res::kMsgDragCursor:
            case res::kMsgSetCursor:
            case res::kMsgSelectionDrag:
            case res::kMsgSetTimeRange:
            case res::kMsgSetSelection:
                w = anyFrame(in);
                l = anyFrame(in);
                break;
            default:
                w = intptr_t(int8_t(in.byte()));
                l = intptr_t(int8_t(in.byte()));
                break;
        }
        dialog->sendMessage(id, w, l);
    }
    QCoreApplication::processEvents();
    return 0;
}
