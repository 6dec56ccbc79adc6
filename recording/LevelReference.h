// Where 0 dB lies: at 16-bit full scale for every sample type (the views'
// own reference), or at the full scale of the file's own type, so that a
// full-scale signal reads the same level whatever type holds it. With the
// type's full scale 8-bit data is centred first: its 128 offset is no level.
//
// Plain functions of their arguments; any thread may call them.
#pragma once

#include "recording/SampleFormat.h"

namespace trw {

enum class LevelReference { SixteenBit, TypeFullScale };

// A stored value v reads 20 log10(|v - offset| / fullScale) dB.
struct LevelScale {
    double offset = 0;
    double fullScale = 32768;
};

// SixteenBit: offset 0 and full scale 32768 for every type. TypeFullScale:
// 8-bit 128 and 128, 16-bit 0 and 32768, 32-bit integers 0 and 2^31,
// floats 0 and 1.
LevelScale levelScaleOf(SampleType type, LevelReference reference);
// The dB a level against 16-bit full scale gains with the reference:
// 20 log10(32768 / fullScale); 0 for SixteenBit.
double levelReferenceShiftDb(SampleType type, LevelReference reference);

}  // namespace trw
