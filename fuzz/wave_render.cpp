// A strip's curve rendered from a sample file and a peak file that is
// shorter or longer than the sample file asks for. The input's first bytes
// give the record (format, channel count and shown channel, WAV width, data
// offset, view range and zoom, amplitude range), the work area, the peak
// file's length, whether coarse peaks are used and a few pans; the rest
// fills the sample file and then the peak file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "recording/ChannelRecord.h"
#include "wavenav/PeakReader.h"
#include "wavenav/WaveRenderer.h"

namespace {

constexpr uint16_t kWavBits[] = {8, 16, 32, 24, 64, 0, 12, 16};

float floatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string samplePath = fuzz_support::scratchFile("strip.raw");
    static const std::string peakPath = fuzz_support::scratchFile("strip.tpk");
    fuzz_support::Choices in(data, size);

    trw::ChannelRecord r{};
    trw::WavInfo wav{};
    r.format = 1 + in.byte() % 8;
    r.fileChannels = in.byte() % 10;
    r.channelIndex = in.byte() % 10;
    const uint8_t wavChoice = in.byte();
    if (r.format == trw::kFormatWav) {
        wav.formatTag = wavChoice & 0x80 ? 3 : 1;
        wav.channels = uint16_t(r.fileChannels);
        wav.bitsPerSample = kWavBits[wavChoice % 8];
        wav.sampleRate = 44100;
        wav.blockAlign = uint16_t(wav.channels * (wav.bitsPerSample / 8));
        r.waveFormat = &wav;
    }
    r.sampleRate = 44100;
    r.dataStart = in.byte() % 64;
    const uint32_t sampleBytes = in.u32() % (1u << 20);
    const int32_t peakDelta = int32_t(in.u32() % 8192) - 4096;  // bytes past the expected
    const uint8_t rangeChoice = in.byte();
    const uint64_t start = in.u64();
    const uint64_t span = in.u64();
    const double startFraction = double(in.byte()) / 256.0;
    const float top = floatOf(in.u32());
    const float bottom = floatOf(in.u32());
    const int width = 1 + int(in.u32() % 2048);
    const int height = int(in.byte()) * 3;
    const bool useCoarse = in.byte() & 1;
    int pans[4];
    for (int& p : pans) p = int(int8_t(in.byte())) * int(1 + in.byte() % 16);

    // The sample file: data offset, then the data bytes from the input (zeros
    // past its end).
    const size_t fromInput = std::min<size_t>(in.restSize(), sampleBytes);
    fuzz_support::writeSparseFile(samplePath, r.dataStart + int64_t(sampleBytes), r.dataStart,
                                  in.rest(), fromInput);
    r.dataEnd = r.dataStart + int64_t(sampleBytes) - 1;
    r.lastFrame = std::max<int64_t>(0, trw::fileLastFrame(r));

    // The peak file: the bytes the frames need, less or more, from what the
    // sample file did not take.
    const int64_t expected = trw::peakBytesFor(r);
    const int64_t peakBytes = std::clamp<int64_t>(expected + peakDelta, 0, 1 << 22);
    const size_t peakFromInput = std::min<size_t>(in.restSize() - fromInput, size_t(peakBytes));
    fuzz_support::writeSparseFile(peakPath, peakBytes, 0, in.rest() + fromInput, peakFromInput);

    // The view: inside the file, reaching past its end, or anywhere.
    const int64_t last = r.lastFrame;
    int64_t viewStart, viewSpan;
    switch (rangeChoice % 3) {
        case 0:
            viewStart = int64_t(start % uint64_t(last + 1));
            viewSpan = 1 + int64_t(span % uint64_t(last + 1));
            break;
        case 1:
            viewStart = int64_t(start % uint64_t(last + 1));
            viewSpan = 1 + int64_t(span % (uint64_t(1) << 40));
            break;
        default:
            viewStart = int64_t(start % (uint64_t(1) << 40));
            viewSpan = 1 + int64_t(span % (uint64_t(1) << 40));
            break;
    }
    r.viewStart = viewStart;
    r.viewEnd = viewStart + viewSpan;
    r.viewStartExact = double(viewStart) + startFraction;
    r.viewEndExact = double(r.viewEnd);
    r.ampTop = top;
    r.ampBottom = bottom;

    r.file = std::fopen(samplePath.c_str(), "rb");
    r.peakFile = std::fopen(peakPath.c_str(), "rb");
    if (!r.file || !r.peakFile) std::abort();

    trw::CoarsePeaks coarse;
    trw::RenderOptions options;
    if (useCoarse) {
        coarse.reset(r.fileChannels, r.format, r.waveFormat);
        coarse.extendFrom(r.peakFile, trw::peakEntriesFor(last));
        options.coarse = &coarse;
    }
    const trw::WorkArea area{trw::kStripLeftMargin, trw::kTopStripTopMargin,
                             trw::kStripLeftMargin + width, trw::kTopStripTopMargin + height};
    trw::WaveRenderer renderer;
    renderer.render(r, area, options);
    for (int p : pans) {
        options.panDx = p;
        options.panDy = p / 7;
        options.panning = true;
        renderer.render(r, area, options);
    }
    std::fclose(r.file);
    std::fclose(r.peakFile);
    return 0;
}
