// Opening a file for viewing and building its peak file, through FileViewer
// with a host whose loading dialog runs the loader at once. The input's first
// bytes choose the format (WAV and every headerless one), the channel count
// (0-9), the rate and how the declared length is changed; the rest is the
// file. A second choice adds the same file to the view.
#include <unistd.h>

#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "recording/FileViewer.h"
#include "recording/SampleFormat.h"
#include "tests/FakeViewerHost.h"

namespace {

constexpr const char* kNames[] = {"x.wav", "x.raw", "x.sq",  "x.i08",
                                  "x.i16", "x.i32", "x.f32", "x.f64"};
constexpr int32_t kRates[] = {44100, 0, -1, 1, 8000, 192000, 2147483647, 48000};

void putLe32(std::string& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) return;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::Choices in(data, size);
    const int format = 1 + in.byte() % 8;
    const int channels = in.byte() % 10;
    const int32_t rate = kRates[in.byte() % 8];
    const uint8_t lengthMode = in.byte();
    const uint32_t value = in.u32();
    const bool add = in.byte() & 1;
    std::string body(reinterpret_cast<const char*>(in.rest()), in.restSize());

    // A WAV's declared sizes (RIFF at 4, a canonical data chunk's at 40):
    // kept, 0, "unknown", the true ones, off by a little, or any value.
    if (format == trw::kFormatWav) {
        const uint32_t riff = uint32_t(body.size() >= 8 ? body.size() - 8 : 0);
        const uint32_t dataBytes = uint32_t(body.size() >= 44 ? body.size() - 44 : 0);
        switch (lengthMode % 6) {
            case 1:
                putLe32(body, 4, 0), putLe32(body, 40, 0);
                break;
            case 2:
                putLe32(body, 4, 0xFFFFFFFFu), putLe32(body, 40, 0xFFFFFFFFu);
                break;
            case 3:
                putLe32(body, 4, riff), putLe32(body, 40, dataBytes);
                break;
            case 4:
                putLe32(body, 4, riff + value % 16), putLe32(body, 40, dataBytes + value % 16);
                break;
            case 5:
                putLe32(body, 40, value);
                break;
        }
    }
    // The file's own length: as given, cut short, or longer by up to 64 KiB
    // of zeros.
    switch ((lengthMode >> 4) % 3) {
        case 1:
            body.resize(body.empty() ? 0 : value % body.size());
            break;
        case 2:
            body.resize(body.size() + value % 65536);
            break;
    }

    const std::string path = fuzz_support::scratchFile(kNames[format - 1]);
    fuzz_support::writeFile(path, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    const trw::FileSpec spec{channels, rate, format, 0};
    {
        trw::FileSideState state;
        testing_support::FakeViewerHost host;
        trw::FileViewer viewer(state, host);
        host.viewer = &viewer;
        viewer.isUsableFile(path, &spec);
        if (viewer.openForView(path, &spec, 4096, 0, 0.5, true) && add)
            viewer.addForView(path, &spec, 4096, 0, 0.5);
        viewer.closeView();
    }
    fuzz_support::clearScratch();
    return 0;
}
