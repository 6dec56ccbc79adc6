// The coordinator's spectrum operations on a shown file: "Auto FFT Scan"
// scans the selection again after a window change, and the frequency scale
// goes to the spectrum view.
#include "spectrum/FFTNav.h"
#include "tests/editor/ShownFile.h"

namespace {

class SpectrumOps : public ShownFile {
protected:
    void SetUp() override {
        ShownFile::SetUp();
        showFile(2, 20000);
    }
};

TEST_F(SpectrumOps, AWindowChangeRescansOnlyWithAutoScan) {
    struct Case {
        bool autoScan;
        bool scanViewAfter;
    } cases[] = {{false, false}, {true, true}};
    int window = 1;
    for (const Case& c : cases) {
        coordinator->setAutoScan(c.autoScan);
        coordinator->setSelection(100, 5000);
        coordinator->scan(100, 5000, 1);
        ASSERT_TRUE(coordinator->spectrum()->scanView());
        EXPECT_TRUE(coordinator->setWindowType(++window));
        EXPECT_EQ(coordinator->spectrum()->scanView(), c.scanViewAfter) << c.autoScan;
        EXPECT_EQ(coordinator->spectrum()->windowType(), window);
    }
}

TEST_F(SpectrumOps, TheScaleGoesToTheView) {
    for (bool log : {true, false}) {
        ASSERT_NE(coordinator->viewedSpectrum(), nullptr);
        coordinator->viewedSpectrum()->setScale(log);
        EXPECT_EQ(coordinator->viewedSpectrum()->logScale(), log);
        EXPECT_EQ(coordinator->spectrum()->range().logScale, log);
    }
}

}  // namespace
