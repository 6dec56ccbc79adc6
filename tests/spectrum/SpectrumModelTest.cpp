// The spectra the spectrum view is given: the spectrum at a channel's
// position or, in scan view, the scan's mean, whether the channel gets a
// curve, and which spectra a draw pass keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "spectrum/SpectrumModel.h"
#include "tests/TestSupport.h"
#include "tests/spectrum/SpectrumFixtures.h"

using namespace trw;
using namespace spectrum_fixtures;

namespace {

constexpr int kN = 64;
constexpr size_t kBins = kN / 2 + 1;
constexpr int64_t kFrames = 200;

// A tone of 8 cycles per analysis frame, mono 16-bit from byte 0.
void writeTone(const std::string& path) {
    writeMono16(path, kFrames, [](int64_t k) {
        return 10000.0 * std::sin(2.0 * std::numbers::pi * 8.0 * double(k) / kN);
    });
}

// The spectrum an engine of its own gives at the record's position.
std::vector<double> spectrumAt(const ChannelRecord& r, int64_t validEnd, bool* curve) {
    FftEngine engine;
    std::vector<double> out(kBins, 0.0);
    *curve = engine.setSize(kN) && engine.spectrumAtPosition(r, kWindowHann, out.data(), validEnd);
    return out;
}

}  // namespace

// A channel with a mean shows it in scan view, cut or filled with zeros to
// the bins; it has a curve while more than one frame of data lies at its
// position, also where a live recording has flushed less. Outside scan view,
// and for a channel the scan gave no mean, the spectrum at the position.
TEST(SpectrumModel, AScanViewShowsTheMeanWhileMoreThanOneFrameLiesAtThePosition) {
    testing_support::TempDir dir;
    const std::string path = dir.file("tone.i16");
    writeTone(path);
    constexpr int64_t kFrameBytes = 2;
    std::vector<double> shortMean(10), longMean(kBins + 7);
    for (size_t k = 0; k < shortMean.size(); ++k) shortMean[k] = 1.0 + double(k);
    for (size_t k = 0; k < longMean.size(); ++k) longMean[k] = 100.0 + double(k);
    struct Case {
        const char* what;
        bool scanView;
        const std::vector<double>* mean;  // nullptr: the scan gave none
        int64_t position;
        int64_t validEnd;
        bool curve;
    } cases[] = {
        {"a short mean at the start", true, &shortMean, 0, kNoReadLimit, true},
        {"a long mean at the start", true, &longMean, 0, kNoReadLimit, true},
        {"two frames left", true, &shortMean, kFrames - 2, kNoReadLimit, true},
        {"one frame left", true, &shortMean, kFrames - 1, kNoReadLimit, false},
        {"past the data", true, &shortMean, kFrames + 50, kNoReadLimit, false},
        {"live: two frames flushed past it", true, &shortMean, 10, 12 * kFrameBytes, true},
        {"live: one frame flushed past it", true, &shortMean, 10, 11 * kFrameBytes, false},
        {"no mean for the channel", true, nullptr, 0, kNoReadLimit, true},
        {"no mean, one frame left", true, nullptr, kFrames - 1, kNoReadLimit, false},
        {"not in scan view", false, &shortMean, 0, kNoReadLimit, true},
        {"not in scan view, live", false, &shortMean, 10, 40 * kFrameBytes, true},
    };
    for (const Case& c : cases) {
        OpenRecord rec(path, kFormatI16, 1, 0, kN);
        rec.r.position = c.position;
        SpectrumModel model;
        // Without a mean of its own, channel 0 lies past the scan's results.
        model.setScanResults(c.mean ? SpectrumModel::Spectra{*c.mean} : SpectrumModel::Spectra{});
        model.beginPass(1, kBins, true);
        const bool curve = model.channelSpectrum(0, rec.r, kWindowHann, c.scanView, c.validEnd);
        std::vector<double> want(kBins, 0.0);
        if (c.scanView && c.mean) {
            for (size_t k = 0; k < kBins && k < c.mean->size(); ++k) want[k] = (*c.mean)[k];
        } else {
            bool engineCurve = false;
            want = spectrumAt(rec.r, c.validEnd, &engineCurve);
            EXPECT_EQ(engineCurve, c.curve) << c.what;
        }
        EXPECT_EQ(curve, c.curve) << c.what;
        ASSERT_EQ(model.spectra().size(), 1u) << c.what;
        EXPECT_EQ(model.spectra()[0], want) << c.what;
    }
}

// A channel the pass skips, or whose spectrum cannot be made, keeps the
// spectrum of an earlier pass (the view's read-out still reads it); a fresh
// pass or another number of channels zeroes them all.
TEST(SpectrumModel, SpectraLastUntilAFreshPass) {
    testing_support::TempDir dir;
    const std::string path = dir.file("tone.i16");
    writeTone(path);
    OpenRecord rec(path, kFormatI16, 1, 0, kN);
    SpectrumModel model;
    model.beginPass(2, kBins, true);
    ASSERT_TRUE(model.channelSpectrum(0, rec.r, kWindowHann, false, kNoReadLimit));
    ASSERT_TRUE(model.channelSpectrum(1, rec.r, kWindowHann, false, kNoReadLimit));
    const std::vector<double> tone = model.spectra()[1];
    ASSERT_GT(tone[8], 1000.0);
    const std::vector<double> zeros(kBins, 0.0);

    model.beginPass(2, kBins, false);
    OpenRecord refused(path, kFormatI16, 1, 0, 48);
    EXPECT_FALSE(model.channelSpectrum(0, refused.r, kWindowHann, false, kNoReadLimit));
    rec.r.position = kFrames;
    EXPECT_FALSE(model.channelSpectrum(1, rec.r, kWindowHann, false, kNoReadLimit));
    EXPECT_FALSE(model.channelSpectrum(2, rec.r, kWindowHann, false, kNoReadLimit));
    EXPECT_EQ(model.spectra(), SpectrumModel::Spectra(2, tone)) << "kept";

    model.beginPass(3, kBins, false);
    EXPECT_EQ(model.spectra(), SpectrumModel::Spectra(3, zeros)) << "three channels";
    model.beginPass(3, kBins, true);
    EXPECT_EQ(model.spectra(), SpectrumModel::Spectra(3, zeros)) << "fresh";
    model.setScanResults({tone});
    model.clear();
    EXPECT_TRUE(model.spectra().empty());
    EXPECT_FALSE(model.hasScanResults());
}
