// WAV files as recorders and editors write them (24-bit and 32-bit integer
// PCM, 32- and 64-bit floats, extensible headers of each) opened through the
// plug-in's openFile: every strip's peak file, the fitted amplitude range,
// the spectrum at the cursor and the mean spectrum of a scan, against the
// same samples read by libsndfile and put on the scale each type is read
// on (24-bit: value / 256, the 16-bit scale; the others as they are).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "recording/SampleRead.h"
#include "spectrum/FFTNav.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"
#include "wavenav/PeakReader.h"
#include "wavenav/WaveNav.h"

using namespace trw;
using testing_support::TempDir;

namespace {

constexpr int kFrames = 700;  // five whole peak entries and a short one
constexpr int kRate = 48000;

// Values of channel c, frame k: the extremes of the type now and then,
// anything between else.
double sampleOf(std::mt19937& rng, double lo, double hi, bool integer) {
    std::uniform_int_distribution<int> edge(0, 19);
    const int e = edge(rng);
    if (e == 0) return lo;
    if (e == 1) return hi;
    std::uniform_real_distribution<double> any(lo, hi);
    return integer ? std::floor(any(rng)) : any(rng);
}

// Writes the file through libsndfile (format: SF_FORMAT_WAV or WAVEX with a
// subtype), from the values as the subtype holds them; false when it
// cannot.
bool writeWithSndfile(const std::string& path, int format, int channels,
                      const std::vector<double>& values) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // The values as they are: no normalisation either way.
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    const sf_count_t frames = sf_count_t(values.size()) / channels;
    const bool ok = sf_writef_double(f, values.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// The file's samples as libsndfile reads them, unnormalised.
std::vector<double> readWithSndfile(const std::string& path, int* channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    std::vector<double> v(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_double(f, v.data(), info.frames);
    sf_close(f);
    v.resize(size_t(got) * size_t(info.channels));
    *channels = info.channels;
    return v;
}

struct Row {
    const char* what;
    int channels;
    int sndfileFormat;  // 0: written by the test's own writer (make)
    double lo, hi;      // the range of the values written
    bool integer;
    double scale;  // libsndfile's value to the value the views read
    // Writes the file of values (frames of channels) itself.
    std::function<bool(const std::string&, const std::vector<double>&)> make;
};

// A 24-bit extensible header of five channels whose mask names three
// speakers that are no usual layout.
bool oddMask24(const std::string& path, const std::vector<double>& values) {
    fixtures::WavLayout w;
    w.channels = 5;
    w.rate = kRate;
    w.bits = 24;
    w.subFormat = 1;
    w.fmtBytes = 40;
    w.channelMask = 0x80000405u;
    for (double v : values) fixtures::putLe(w.data, uint32_t(int32_t(v)), 3);
    fixtures::writeWavLayout(path, w);
    return true;
}

// sox's own 24-bit noise in three channels (an extensible header).
bool soxNoise24(const std::string& path, const std::vector<double>&) {
    const std::string cmd = "sox -q -n -r 48000 -c 3 -b 24 -e signed-integer '" + path +
                            "' synth 700s whitenoise vol 0.9 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

constexpr double k24 = 8388608, k32 = 2147483648.0;
const int kWav = SF_FORMAT_WAV, kWavex = SF_FORMAT_WAVEX;
const Row kRows[] = {
    {"24-bit mono", 1, kWav | SF_FORMAT_PCM_24, -k24, k24 - 1, true, 1.0 / 256},
    {"24-bit in 3 channels", 3, kWav | SF_FORMAT_PCM_24, -k24, k24 - 1, true, 1.0 / 256},
    {"24-bit in 8 channels", 8, kWav | SF_FORMAT_PCM_24, -k24, k24 - 1, true, 1.0 / 256},
    {"32-bit integers in 3 channels", 3, kWav | SF_FORMAT_PCM_32, -k32, k32 - 1, true, 1},
    {"32-bit floats in 2 channels", 2, kWav | SF_FORMAT_FLOAT, -1.5, 1.5, false, 1},
    {"64-bit floats mono", 1, kWav | SF_FORMAT_DOUBLE, -30000, 30000, false, 1},
    {"64-bit floats in 8 channels", 8, kWav | SF_FORMAT_DOUBLE, -1, 1, false, 1},
    {"extensible 16-bit in 3 channels", 3, kWavex | SF_FORMAT_PCM_16, -32768, 32767, true, 1},
    {"extensible 24-bit in 8 channels", 8, kWavex | SF_FORMAT_PCM_24, -k24, k24 - 1, true,
     1.0 / 256},
    {"extensible 32-bit integers mono", 1, kWavex | SF_FORMAT_PCM_32, -k32, k32 - 1, true, 1},
    {"extensible 32-bit floats in 3 channels", 3, kWavex | SF_FORMAT_FLOAT, -1, 1, false, 1},
    {"extensible 64-bit floats in 2 channels", 2, kWavex | SF_FORMAT_DOUBLE, -2, 2, false, 1},
    {"extensible 24-bit of an odd channel mask", 5, 0, -k24, k24 - 1, true, 1.0 / 256, oddMask24},
    {"sox's 24-bit noise in 3 channels", 3, 0, 0, 0, true, 1.0 / 256, soxNoise24},
};

// The fold's start rules: the file's first frame starts the overall range
// with its first channel only; every later frame takes every channel.
void expectedRange(const std::vector<double>& v, int channels, double* top, double* bottom) {
    *top = *bottom = v[0];
    for (size_t i = size_t(channels); i < v.size(); ++i) {
        *top = std::max(*top, v[i]);
        *bottom = std::min(*bottom, v[i]);
    }
}

class WavTypes : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        platform::setResponder([this](const platform::Prompt& p) {
            prompts.push_back(p.caption + ": " + p.text);
            return platform::Answer{platform::Answer::Ok};
        });
    }
    void TearDown() override { platform::setResponder(nullptr); }
    TempDir dir;
    TempDir cache;
    testing_support::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().string()};
    FakeHost host;
    std::vector<std::string> prompts;
};

// The spectra at the cursor and of a scan of the whole file, per channel.
struct Spectra {
    std::vector<std::vector<double>> cursor, scan;
};

Spectra spectraOf(WaveManager& m) {
    Spectra s;
    EXPECT_TRUE(m.setCursor(37, true));
    s.cursor = m.spectrum()->spectra();
    EXPECT_TRUE(m.scan(0, kFrames - 1, 1));
    s.scan = m.spectrum()->scanResults();
    return s;
}

void expectNear(const std::vector<std::vector<double>>& got,
                const std::vector<std::vector<double>>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), want[c].size()) << what << " channel " << c;
        double peak = 0;
        for (double x : want[c]) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0) << what << " channel " << c;
        for (size_t k = 0; k < got[c].size(); ++k)
            ASSERT_NEAR(got[c][k], want[c][k], 1e-9 * peak)
                << what << " channel " << c << " bin " << k;
    }
}

TEST_P(WavTypes, OpenAsLibsndfileReadsThem) {
    const Row& row = kRows[GetParam()];
    SCOPED_TRACE(row.what);
    const std::string path = dir.file("take.wav");
    std::mt19937 rng(unsigned(GetParam()) + 1);
    std::vector<double> written(size_t(kFrames) * size_t(row.channels));
    for (double& v : written) v = sampleOf(rng, row.lo, row.hi, row.integer);
    if (row.make) {
        if (!row.make(path, written)) GTEST_SKIP() << "could not write the file (sox missing?)";
    } else {
        ASSERT_TRUE(writeWithSndfile(path, row.sndfileFormat, row.channels, written));
    }
    int channels = 0;
    std::vector<double> v = readWithSndfile(path, &channels);
    ASSERT_EQ(channels, row.channels);
    ASSERT_EQ(v.size(), size_t(kFrames) * size_t(channels));
    for (double& x : v) x *= row.scale;

    auto p = host.makePlugIn();
    ASSERT_EQ(p->openFile(0, path.c_str(), 0), 1) << p->editorDialog().lastRefusal();
    WaveManager* m = p->editorDialog().coordinator();
    ASSERT_EQ(m->stripCount(), channels);
    EXPECT_TRUE(prompts.empty()) << prompts.front();

    // Every strip's pairs are the extremes of its 128 frames.
    const std::vector<uint8_t> peaks = fixtures::readFile(m->strip(0)->record().peakPath);
    const int entries = (kFrames + 127) / 128;
    for (int c = 0; c < channels; ++c) {
        const ChannelRecord& r = m->strip(c)->record();
        EXPECT_EQ(r.lastFrame, kFrames - 1);
        const ChannelLayout layout = channelLayoutOf(r);
        ASSERT_TRUE(layout.valid());
        ASSERT_EQ(peaks.size(), size_t(entries) * size_t(layout.entryBytes()));
        for (int e = 0; e < entries; ++e) {
            double hi = -INFINITY, lo = INFINITY;
            for (int k = 128 * e; k < std::min(kFrames, 128 * e + 128); ++k) {
                hi = std::max(hi, v[size_t(k * channels + c)]);
                lo = std::min(lo, v[size_t(k * channels + c)]);
            }
            const PeakExtremes got =
                decodePeakPair(peaks.data() + size_t(e) * size_t(layout.entryBytes()), layout);
            ASSERT_EQ(got.max, hi) << "channel " << c << " entry " << e;
            ASSERT_EQ(got.min, lo) << "channel " << c << " entry " << e;
        }
    }
    double top = 0, bottom = 0;
    expectedRange(v, channels, &top, &bottom);
    EXPECT_EQ(m->amplitudeTop(), top);
    EXPECT_EQ(m->amplitudeBottom(), bottom);
    const Spectra wav = spectraOf(*m);

    // Opened again, the peak file is current and gives the same range (a
    // 32-bit PCM file's is built anew, as ever).
    const bool pcm32 = readTypeOf(kFormatWav, m->strip(0)->record().waveFormat) == SampleType::I32;
    EXPECT_FALSE(m->fileViewer().peaksReused());
    ASSERT_EQ(p->openFile(0, path.c_str(), 0), 1) << p->editorDialog().lastRefusal();
    EXPECT_EQ(m->fileViewer().peaksReused(), !pcm32);
    EXPECT_EQ(m->amplitudeTop(), top);
    EXPECT_EQ(m->amplitudeBottom(), bottom);
    EXPECT_EQ(fixtures::readFile(m->strip(0)->record().peakPath), peaks);

    // The same values as a headerless file of doubles, in the same editor.
    const std::string reference = dir.file("reference.f64");
    fixtures::writeRaw<double>(reference, channels, kFrames,
                               [&](int c, int k) { return v[size_t(k * channels + c)]; });
    const FileSpec spec{channels, kRate, kFormatF64, 0};
    const PropDialog::AnalysisSettings a = p->editorDialog().analysisSettings();
    ASSERT_TRUE(m->openForView(reference, &spec, a.fftSize, a.window, a.overlap(), true));
    const Spectra want = spectraOf(*m);
    expectNear(wav.cursor, want.cursor, "the spectrum at the cursor");
    expectNear(wav.scan, want.scan, "the scan's mean spectrum");
}

INSTANTIATE_TEST_SUITE_P(Rows, WavTypes, ::testing::Range<size_t>(0, std::size(kRows)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* p = kRows[info.param].what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
