// The spectra the spectrum view shows, one per channel: the magnitudes of
// N frames from the channel's position, or, in scan view, the mean spectrum
// a scan gave; and whether a channel gets a curve. The view's draw pass asks
// for each channel's spectrum and plots what it gets: the reading and the
// transform happen here.
//
// Owner: the spectrum view (FFTNav) holds one SpectrumModel. Threads: the
// view's (the editor's) thread; a scan's worker never touches it, its means
// come in through setScanResults once the scan dialog has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "recording/ChannelRecord.h"
#include "spectrum/FftEngine.h"

namespace trw {

// The byte of the record's position in its data: 0 for a position before
// the first frame, INT64_MAX for one whose offset passes int64 (no file
// holds it).
int64_t positionByte(const ChannelRecord& r);

class SpectrumModel {
public:
    using Spectra = std::vector<std::vector<double>>;

    // Starts a draw pass over count channels of bins magnitudes each: every
    // spectrum is zeroed when fresh is set (the plot's width changed or the
    // buffers were dropped) or the number of channels changed. Spectra of
    // channels the pass skips keep their values.
    void beginPass(size_t count, size_t bins, bool fresh);
    // Channel t's spectrum of the pass into spectra()[t] (bins values, zeroed
    // first when it had another size). In scan view with a mean for the
    // channel: that mean, zero past its values; the channel has a curve when
    // more than one frame's bytes lie at its position up to
    // dataReadEnd(r, validEnd), which is asked without reading them. Else
    // the spectrum at the record's position with windowType, as
    // FftEngine::spectrumAtPosition gives it and tells whether there is a
    // curve. False, leaving spectra()[t] as it was, for an N no transform is
    // made for.
    bool channelSpectrum(size_t t, const ChannelRecord& r, int windowType, bool scanView,
                         int64_t validEnd);
    const Spectra& spectra() const { return spectra_; }

    // The means of the last scan that gave them, one array per channel.
    void setScanResults(Spectra means) { scanSpectra_ = std::move(means); }
    void clearScanResults() { scanSpectra_.clear(); }
    bool hasScanResults() const { return !scanSpectra_.empty(); }
    const Spectra& scanResults() const { return scanSpectra_; }

    // Where 0 dB lies for the spectra at the position (FftEngine).
    void setLevelReference(LevelReference r) { engine_.setLevelReference(r); }
    LevelReference levelReference() const { return engine_.levelReference(); }

    // Both sets of spectra go (the view lets its channels go).
    void clear();

private:
    FftEngine engine_;
    size_t bins_ = 0;
    Spectra spectra_;
    Spectra scanSpectra_;
};

}  // namespace trw
