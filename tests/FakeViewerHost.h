// A viewer host for tests and benchmarks: the loading "dialog" runs the
// loader at once on the calling thread; warnings and the views' calls are
// kept for the test to read.
#pragma once

#include <string>
#include <vector>

#include "recording/FileViewer.h"

namespace testing_support {

struct FakeViewerHost : trw::ViewerHost {
    trw::FileViewer* viewer = nullptr;
    trw::LoadProgress* progress = nullptr;
    std::vector<std::string> warnings;
    int builds = 0, loaderRuns = 0, resets = 0, redraws = 0, opened = 0, added = 0;
    int recordingCloses = 0;
    trw::ChannelRecord shown{};
    std::vector<double> channelMax, channelMin;  // of the file shown last

    void closeRecordingForView() override { ++recordingCloses; }
    void showWarning(const std::string& text) override { warnings.push_back(text); }
    void runLoadDialog() override {
        ++loaderRuns;
        if (viewer) builds += viewer->buildPeakFile(progress);
    }
    bool firstStripRange(double*, double*) override { return false; }
    bool firstStripCursor(int64_t*, int64_t*) override { return false; }
    void showOpenedFile(const trw::ChannelRecord& r, const std::vector<double>& max,
                        const std::vector<double>& min, int, double) override {
        ++opened;
        shown = r;
        channelMax = max;
        channelMin = min;
    }
    void showAddedFile(const trw::ChannelRecord& r, const std::vector<double>& max,
                       const std::vector<double>& min, int, double) override {
        ++added;
        shown = r;
        channelMax = max;
        channelMin = min;
    }
    void resetViews() override { ++resets; }
    void redrawViews() override { ++redraws; }
};

}  // namespace testing_support
