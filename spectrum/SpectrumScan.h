// The scan job: the mean magnitude spectrum of every channel over a range of
// frames, with the current window, FFT size and overlap, reporting how far it
// has come about every 1 % and polling a stop request before every frame.
//
// Plain code over the caller's channel records, which it reads and never
// changes. Runs on whichever thread calls it (the scan dialog's worker, or a
// command line); it owns its working buffers and transform plans for the
// run. Consecutive channels of one stream with one layout are scanned
// together: each stretch of frames is read once for all of them, and with
// more than one thread their channels are shared out over helper threads
// that the call starts and joins before it returns. Each channel's mean is
// summed in frame order whatever the thread count, so the results are the
// same bytes with one thread or many. Only the calling thread talks to the
// report. Memory is O(N) per channel and thread, plus one stretch of frames
// (about 8 MiB), whatever the range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/LevelReference.h"
#include "spectrum/SpectrumMath.h"
#include "support/FileAccess.h"

namespace trw {

// How the scan reports: the total frame count once before the first frame,
// the frames done so far (never decreasing), and the stop test, asked before
// every frame. A modal progress dialog and a command line both drive it.
class ScanReport {
public:
    virtual void begin(int64_t total) = 0;
    virtual void progress(int64_t done) = 0;
    virtual bool stopRequested() = 0;

protected:
    ~ScanReport() = default;
};

struct ScanSettings {
    int64_t start = 0;  // first frame of the range
    int64_t end = 0;    // last frame of the range
    int windowType = kWindowNone;
    double overlap = 0.5;
    int threads = 1;  // threads that transform, the caller's included (below 1: 1)
    // Where 0 dB lies (FftEngine::setLevelReference).
    LevelReference reference = LevelReference::SixteenBit;
};

struct ScanResult {
    // One array of N/2 + 1 values per channel (N of channel 0); empty when
    // nothing was scanned (no channels, or channel 0's N is no size a
    // transform is made for).
    std::vector<std::vector<double>> spectra;
    int64_t total = 0;     // frames of all channels' ranges
    bool stopped = false;  // the stop test fired
    // A read of a channel's file failed (kCannotRead): the scan ended there
    // and spectra is empty, as no mean was taken over the whole range.
    FileStatus failure;
    std::string failedPath;  // the file that failed
};

// The range of one channel: s = max(start, 0), e = min(end, the channel's
// last frame); empty (s >= e) also for a record without channels.
struct ScanRange {
    int64_t s = 0;
    int64_t e = 0;
    bool empty() const { return s >= e; }
};
ScanRange scanRangeOf(const ChannelRecord& r, int64_t start, int64_t end);

// The cores this process may run on (at least 1): the scan's default
// thread count.
int availableCores();

// Runs the scan over count channels in order; a run of channels that read
// one stream at one layout goes frame by frame for all of them, and its
// frames done count once per channel.
ScanResult runSpectrumScan(const ChannelRecord* channels, int count, const ScanSettings& settings,
                           ScanReport& report);

}  // namespace trw
