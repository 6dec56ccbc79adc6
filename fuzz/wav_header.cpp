// The WAV header readers and the usable-file test on arbitrary bytes, written
// to one file per process: readWavHeader (stream and path), readWavInfo,
// wavDataBytes, wavUnreadable (extensible headers among them), readFileLayout
// (descriptor, every format, and path) and FileViewer::isUsableFile; then the
// size repair, which writes the header.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "recording/FileLayout.h"
#include "recording/FileViewer.h"
#include "recording/SampleFormat.h"
#include "tests/FakeViewerHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_support::scratchFile("input.wav");
    fuzz_support::writeFile(path, data, size);

    trw::WavInfo info{};
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        trw::readWavHeader(f, &info);
        std::fclose(f);
    }
    trw::readWavHeader(path, &info);

    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    if (trw::readWavInfo(fd, int64_t(size), &info).ok()) {
        trw::wavDataBytes(info, int64_t(size));
        // What the views make of the header's samples, and the reason.
        (void)trw::wavUnreadable(info);
        (void)trw::readTypeOf(trw::kFormatWav, &info);
    }
    // Every format code, with and without a description of a headerless file.
    for (int format = 0; format <= 9; ++format) {
        trw::FileLayout layout;
        trw::readFileLayout(fd, format, nullptr, &layout);
        const trw::FileSpec spec{size ? int32_t(data[0] % 10) : 0, 48000, format, 0};
        trw::readFileLayout(fd, format, &spec, &layout);
    }
    ::close(fd);

    trw::FileLayout layout;
    trw::readFileLayout(path, nullptr, &layout);
    trw::FileSideState state;
    testing_support::FakeViewerHost host;
    trw::FileViewer viewer(state, host);
    viewer.isUsableFile(path, nullptr);

    trw::repairWavSizes(path);
    trw::readWavHeader(path, &info);
    return 0;
}
