/*
 * Turns a sample type and a 0 dB reference into an offset and full scale, from which the dB shift
 * is derived.
 */
#include "recording/LevelReference.h"

#include <cmath>

namespace trw {

LevelScale levelScaleOf(SampleType type, LevelReference reference) {
    if (reference == LevelReference::SixteenBit) return {};
    switch (type) {
        case SampleType::U8:
            return {128.0, 128.0};
        case SampleType::I16:
        case SampleType::I24:  // read on the 16-bit scale
            return {0.0, 32768.0};
        case SampleType::I32:
            return {0.0, 2147483648.0};
        case SampleType::F32:
        case SampleType::F64:
            return {0.0, 1.0};
    }
    // A value outside the listed types falls back to the 16-bit scale.
    return {};
}

// Floats at their own full scale gain 20 log10(32768 / 1), about 90.3 dB; 32-bit integers lose
// about 96.3.
double levelReferenceShiftDb(SampleType type, LevelReference reference) {
    const LevelScale s = levelScaleOf(type, reference);
    return 20.0 * std::log10(32768.0 / s.fullScale);
}

}  // namespace trw
