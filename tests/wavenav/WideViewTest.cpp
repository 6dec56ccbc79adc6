// A strip whose view is far wider than its file (the view of a longer file,
// or zoomed out past the end): the render reads the file's peaks whole and
// asks for no memory in proportion to the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "tests/TestSupport.h"
#include "tests/wavenav/RenderFixtures.h"
#include "wavenav/WaveRenderer.h"

using namespace trw;
using namespace render_fixtures;

namespace {

struct Row {
    const char* what;
    int format;
    int channels;
    int channel;
    int64_t frames;
    int64_t viewFrames;
};

const Row kRows[] = {
    {"mono 16-bit, 300 frames in a view of 2^44", kFormatI16, 1, 0, 300, int64_t(1) << 44},
    {"stereo float, 5000 frames in a view of 2^40", kFormatF32, 2, 1, 5000, int64_t(1) << 40},
    {"8-channel WAV, 1000 frames in a view of 2^42", kFormatWav, 8, 7, 1000, int64_t(1) << 42},
};

// Test lists name a row by its words, not by its bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.what;
}

class WideView : public ::testing::TestWithParam<Row> {};

TEST_P(WideView, ReadsThePeakFileOnly) {
    const Row& row = GetParam();
    testing_support::TempDir dir;
    Files f;
    makeFiles(f, dir.file("wide"), row.format, row.channels, row.frames,
              [](int c, int64_t k) { return double((k % 200) - 100 + c); });
    ChannelRecord r = makeRecord(f, row.format, row.channels, row.channel, row.frames, 0,
                                 double(row.viewFrames), 200, -200);
    const int64_t peakBytes = peakBytesFor(r);
    WaveRenderer renderer;
    const RenderReport report = renderer.render(r, WorkArea{35, 0, 35 + 1000, 101}, {});
    EXPECT_TRUE(report.rendered);
    EXPECT_EQ(report.source, RenderSource::kPeaks);
    EXPECT_EQ(report.bytesRead, peakBytes);
    // The file takes the first pixel column of the view.
    ASSERT_EQ(renderer.curve().columns.size(), 1u);
    EXPECT_EQ(renderer.curve().columns[0].top.x, 35);
}

INSTANTIATE_TEST_SUITE_P(Rows, WideView, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
