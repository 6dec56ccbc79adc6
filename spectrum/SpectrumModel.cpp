/*
 * Keeps one array of magnitudes a channel and fills it from a transform at the record's position
 * or from a stored scan mean. beginPass has to come first in a pass: it sets the number of arrays
 * and the bin count that channelSpectrum sizes its output by.
 */
#include "spectrum/SpectrumModel.h"

#include <algorithm>
#include <limits>

namespace trw {

int64_t positionByte(const ChannelRecord& r) {
    int64_t byte = 0;
    if (r.position > 0 && __builtin_mul_overflow(r.position, bytesPerFrame(r), &byte))
        return std::numeric_limits<int64_t>::max();
    return byte;
}

void SpectrumModel::beginPass(size_t count, size_t bins, bool fresh) {
    bins_ = bins;
    if (fresh || spectra_.size() != count) spectra_.assign(count, std::vector<double>(bins, 0.0));
}

bool SpectrumModel::channelSpectrum(size_t t, const ChannelRecord& r, int windowType, bool scanView,
                                    int64_t validEnd) {
    if (t >= spectra_.size() || !engine_.setSize(r.fftSize)) return false;
    std::vector<double>& out = spectra_[t];
    if (out.size() != bins_) out.assign(bins_, 0.0);
    if (!scanView || t >= scanSpectra_.size())
        return engine_.spectrumAtPosition(r, windowType, out.data(), validEnd);
    const std::vector<double>& mean = scanSpectra_[t];
    std::fill(out.begin(), out.end(), 0.0);
    std::copy_n(mean.begin(), std::min(mean.size(), out.size()), out.begin());
    // The mean needs no transform, so the engine is asked only how many bytes lie at the position;
    // one frame or less means no curve.
    return engine_.analysisFrameBytes(r, positionByte(r), dataReadEnd(r, validEnd)) >
           bytesPerFrame(r);
}

void SpectrumModel::clear() {
    spectra_.clear();
    scanSpectra_.clear();
}

}  // namespace trw
