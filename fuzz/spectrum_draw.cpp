// The spectrum view drawing a sample file: levels and positions from any
// samples (the extremes of each type among them) at every FFT size, then a
// run of the view's settings, range operations, draw passes and gestures.
// The input's first bytes choose the file's format and channels, the rate,
// the channels shown, the FFT size, window, overlap and scale, and how the
// samples are made (the bytes as they are, or each byte picking a value from
// a table of extremes: infinities, NaN, the largest and smallest doubles,
// denormals, the integer limits); a count of operations and their arguments
// follow (any double where an operation takes one); the rest is the
// samples. One view under a stand-in for the editor dialog, which routes the
// view's notifications as the dialog does, takes every input in turn; each
// input attaches its own channels. Runs headless.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Menu.h"
#include "platform/Window.h"
#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "resources/ResourceIds.h"
#include "spectrum/FFTNav.h"
#include "support/FileAccess.h"

namespace {

constexpr const char* kNames[] = {"s.wav", "s.raw", "s.sq",  "s.i08",
                                  "s.i16", "s.i32", "s.f32", "s.f64"};
constexpr int32_t kRates[] = {44100, 8000, 48000, 1, 7, 192000, 2147483647, 22050};
// WAV layouts: format tag and bits.
constexpr uint16_t kWavLayouts[][2] = {{1, 16}, {1, 8}, {1, 32}, {3, 32}};

const double kExtremes[] = {
    0,
    1,
    -1,
    1e300,
    -1e300,
    INFINITY,
    -INFINITY,
    NAN,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::min(),
    1e-300,
    32767,
    -32768,
    2147483647.0,
    -2147483648.0,
    3.4e38,
    -3.4e38,
    1e305,
    255,
    12000,
};

double doubleOf(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A double that is either one of the extremes or any bit pattern.
double anyDouble(fuzz_support::Choices& in) {
    const uint8_t how = in.byte();
    if (how & 1) return kExtremes[(how >> 1) % std::size(kExtremes)];
    return doubleOf(in.u64());
}

// The stored bytes of v in the file's sample type: integers saturate (NaN
// stores 0), floats convert.
void putValue(std::string& out, int format, uint16_t wavTag, uint16_t wavBits, double v) {
    auto put = [&](auto x) { out.append(reinterpret_cast<const char*>(&x), sizeof x); };
    auto clamped = [&](double lo, double hi) {
        return v != v ? 0.0 : std::fmin(std::fmax(v, lo), hi);
    };
    switch (format) {
        case trw::kFormatWav:
            if (wavTag == 3) return put(float(clamped(-3.4e38, 3.4e38)));
            if (wavBits == 8) return put(uint8_t(clamped(0, 255)));
            if (wavBits == 32) return put(int32_t(clamped(-2147483648.0, 2147483647.0)));
            return put(int16_t(clamped(-32768, 32767)));
        case trw::kFormatI08:
            return put(uint8_t(clamped(0, 255)));
        case trw::kFormatI32:
            return put(int32_t(clamped(-2147483648.0, 2147483647.0)));
        case trw::kFormatF32:
            // Float's own infinities for values beyond its range.
            return put(v != v ? std::numeric_limits<float>::quiet_NaN()
                              : float(std::fmin(std::fmax(v, -1e39), 1e39)));
        case trw::kFormatF64:
            return put(v);
        default:  // RAW, SQ, i16
            return put(int16_t(clamped(-32768, 32767)));
    }
}

std::string wavHeader(int channels, int rate, uint16_t tag, uint16_t bits, uint32_t dataBytes) {
    std::string h;
    auto u32 = [&](uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    const uint16_t align = uint16_t(channels * (bits / 8));
    h += "RIFF";
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(tag);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate) * align);
    u16(align);
    u16(bits);
    h += "data";
    u32(dataBytes);
    return h;
}

trw::FFTNav* view = nullptr;

// The editor dialog's routing of the view's notifications.
class Dialog : public platform::Window {
protected:
    intptr_t onMessage(unsigned id, intptr_t w, intptr_t l) override {
        if (!view) return 0;
        switch (id) {
            case res::kMsgFreqSetScale:
                view->setScale(w != 0);
                break;
            case res::kMsgFreqZoomFull:
                view->frequencyZoomFull();
                break;
            case res::kMsgFreqZoomIn:
                view->frequencyZoomIn();
                break;
            case res::kMsgFreqZoomOut:
                view->frequencyZoomOut();
                break;
            case res::kMsgFreqSetRange:
                if (w && l)
                    view->setFrequencyRange(*reinterpret_cast<const double*>(w),
                                            *reinterpret_cast<const double*>(l));
                break;
            default:
                break;
        }
        return 0;
    }
};

Dialog* dialog = nullptr;
int menuAnswer = 0;

void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(x, y), QPointF(view->mapToGlobal(QPoint(x, y))), button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(view, &e);
}

void wheel(int x, int y, int delta) {
    QWheelEvent e(QPointF(x, y), QPointF(view->mapToGlobal(QPoint(x, y))), QPoint(),
                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &e);
}

// A point in the view or a little beyond its sides.
QPoint pointIn(fuzz_support::Choices& in) {
    const int w = view->width(), h = view->height();
    const int x = int(in.u32() % uint32_t(w + 101)) - 50;
    const int y = int(in.u32() % uint32_t(h + 101)) - 50;
    return QPoint(x, y);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fuzz_support::scratch();
    new QApplication(*argc, *argv);
    dialog = new Dialog;
    dialog->resize(700, 400);
    view = new trw::FFTNav(dialog, platform::Rect{0, 0, 600, 300}, 0);
    platform::setMenuResponder([](const platform::PopupMenu&) { return menuAnswer; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::Choices in(data, size);
    const int format = 1 + in.byte() % 8;
    const int channels = 1 + in.byte() % 8;
    const int shown = 1 + in.byte() % channels;
    const int32_t rate = kRates[in.byte() % 8];
    // The sizes the editor's list offers, as every caller attaches them; any
    // other size goes through setFftSize below.
    const int fftSize = 64 << (in.byte() % 10);
    const int window = int(int8_t(in.byte()));
    const uint8_t overlapChoice = in.byte();
    const double overlap = overlapChoice < 200 ? 0.25 * (1 + overlapChoice % 3) : anyDouble(in);
    const uint8_t flags = in.byte();
    const uint16_t* wav = kWavLayouts[(flags >> 4) % 4];
    const uint64_t positionChoice = in.u64();
    const int ops = in.byte() % 25;
    // The operations' bytes come next; the samples are what follows them.
    std::vector<uint8_t> opBytes(in.rest(), in.rest() + std::min<size_t>(in.restSize(), 8 * 25));
    for (size_t i = 0; i < opBytes.size(); ++i) in.byte();

    // The samples: the bytes themselves, or each picking an extreme.
    std::string body;
    if (flags & 1) {
        const size_t count = std::min<size_t>(in.restSize(), 8192);
        for (size_t i = 0; i < count; ++i)
            putValue(body, format, wav[0], wav[1], kExtremes[in.rest()[i] % std::size(kExtremes)]);
    } else {
        body.assign(reinterpret_cast<const char*>(in.rest()), in.restSize());
    }
    const int frameBytes = format == trw::kFormatWav
                               ? channels * (wav[1] / 8)
                               : trw::bytesPerSample(format, nullptr) * channels;
    body.resize(body.size() - body.size() % size_t(frameBytes));
    if (body.empty()) body.assign(size_t(frameBytes), '\0');
    std::string file = body;
    if (format == trw::kFormatWav)
        file = wavHeader(channels, rate, wav[0], wav[1], uint32_t(body.size())) + body;
    const std::string path = fuzz_support::scratchFile(kNames[format - 1]);
    fuzz_support::writeFile(path, reinterpret_cast<const uint8_t*>(file.data()), file.size());

    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    trw::WavInfo info{};
    std::vector<trw::ChannelRecord> records(static_cast<size_t>(shown));
    const int64_t frames = int64_t(body.size()) / frameBytes;
    for (int c = 0; c < shown; ++c) {
        trw::ChannelRecord& r = records[size_t(c)];
        r.format = format;
        r.file = f;
        r.fileChannels = channels;
        r.channelIndex = c;
        r.sampleRate = rate;
        r.fftSize = fftSize;
        r.dataStart = format == trw::kFormatWav ? trw::kWavHeaderBytes : 0;
        r.dataEnd = r.dataStart + int64_t(body.size()) - 1;
        r.lastFrame = frames - 1;
        r.viewEnd = frames - 1;
        r.position = positionChoice & 1 ? int64_t(positionChoice >> 1)
                                        : int64_t((positionChoice >> 1) % uint64_t(frames + 64));
        r.maxFrequency = rate * 0.5;
        r.minFrequency = 0;
        r.maxDb = trw::kDefaultMaxDb;
        r.minDb = trw::kDefaultMinDb;
    }
    if (format == trw::kFormatWav) {
        if (trw::readWavHeader(f, &info) != 1) std::abort();
        for (trw::ChannelRecord& r : records) r.waveFormat = &info;
    }

    view->attach(records.data(), shown, window, overlap);
    view->setScale(flags & 2);
    view->setBackground(!(flags & 4));

    fuzz_support::Choices op(opBytes.data(), opBytes.size());
    for (int i = 0; i < ops; ++i) {
        switch (op.byte() % 26) {
            case 0: {
                const uint8_t b = op.byte();
                view->setFftSize(b & 0x80 ? int(int32_t(op.u32())) : 64 << (b % 10), true);
                break;
            }
            case 1:
                view->setWindowType(int(int8_t(op.byte())), true);
                break;
            case 2:
                view->setOverlap(anyDouble(op), true);
                break;
            case 3:
                view->setPosition(int64_t(op.u64()) % (frames + 64), op.byte() & 1);
                break;
            case 4:
                view->setScale(op.byte() & 1);
                break;
            case 5:
                view->setBackground(op.byte() & 1);
                break;
            case 6:
                view->frequencyZoomIn();
                break;
            case 7:
                view->frequencyZoomOut();
                break;
            case 8:
                view->frequencyZoomFull();
                break;
            case 9: {
                const double low = anyDouble(op), high = anyDouble(op);
                view->setFrequencyRange(low, high);
                break;
            }
            case 10:
                view->setMaxFrequency(anyDouble(op), true);
                break;
            case 11:
                view->setMinFrequency(anyDouble(op), true);
                break;
            case 12:
                view->levelZoomIn();
                break;
            case 13:
                view->levelZoomOut();
                break;
            case 14:
                view->levelZoomFull();
                break;
            case 15: {
                const double low = anyDouble(op), high = anyDouble(op);
                view->setLevelRange(low, high);
                break;
            }
            case 16:
                view->drawPass(int(int16_t(op.u32())), op.byte() & 1, true);
                break;
            case 17: {
                const QPoint p = pointIn(op);
                mouse(QEvent::MouseMove, p.x(), p.y(), Qt::NoButton, Qt::NoButton);
                break;
            }
            case 18:
            case 19: {
                // A left (pan) or right (band, menu) drag through a few points.
                const bool left = op.byte() & 1;
                const Qt::MouseButton b = left ? Qt::LeftButton : Qt::RightButton;
                QPoint p = pointIn(op);
                mouse(QEvent::MouseButtonPress, p.x(), p.y(), b, b);
                for (int k = op.byte() % 4; k > 0; --k) {
                    p = pointIn(op);
                    mouse(QEvent::MouseMove, p.x(), p.y(), Qt::NoButton, b);
                }
                menuAnswer = int(op.u32() % 40) + res::kCmdRemoveAll - 2;
                mouse(QEvent::MouseButtonRelease, p.x(), p.y(), b, Qt::NoButton);
                break;
            }
            case 20: {
                const QPoint p = pointIn(op);
                wheel(p.x(), p.y(), op.byte() & 1 ? 120 : -120);
                break;
            }
            case 21: {
                const int w = int(op.u32() % 1400), h = int(op.u32() % 700);
                view->updateDim(platform::Rect{0, 0, w, h}, true, true, op.byte() & 1);
                break;
            }
            case 22:
                view->onMenuCommand(int(op.u32() % 40) + res::kCmdRemoveAll - 2);
                break;
            case 23:
                view->setScanView(op.byte() & 1, true);
                break;
            case 24: {
                // Hides or shows a channel by its legend box.
                const std::vector<trw::LegendEntry>& legend = view->legend();
                if (legend.empty()) break;
                const platform::Rect box = legend[op.byte() % legend.size()].box;
                mouse(QEvent::MouseButtonPress, box.left + 2, box.top + 2, Qt::LeftButton,
                      Qt::LeftButton);
                mouse(QEvent::MouseButtonRelease, box.left + 2, box.top + 2, Qt::LeftButton,
                      Qt::NoButton);
                break;
            }
            default:
                view->attach(records.data(), 1 + op.byte() % shown, int(int8_t(op.byte())),
                             anyDouble(op));
                break;
        }
    }
    // The auto-scroll timer of a drag that left the view ticks once.
    QCoreApplication::processEvents();
    view->detach();
    view->updateDim(platform::Rect{0, 0, 600, 300}, false, false, true);
    std::fclose(f);
    return 0;
}
