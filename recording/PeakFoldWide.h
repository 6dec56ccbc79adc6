// The integer peak entries with passes of 32-byte vectors, for processors
// with AVX2. PeakFoldWide.cpp alone is compiled for AVX2; PeakFold takes
// these kernels only where the processor has it.
//
// Plain functions; any thread.
#pragma once

#include <cstdint>

#include "recording/SampleFormat.h"

namespace trw {

// Folds count frames at data into entries of framesPerEntry frames at out,
// as PeakFold::foldEntries writes them, and every channel's extremes over
// all the frames into allHi and allLo (stored values of the type, one per
// channel).
using WideEntries = void (*)(const uint8_t* data, int count, int framesPerEntry, uint8_t* out,
                             bool minFirst, void* allHi, void* allLo);

// The kernel for integers of the type over channels (1 .. kMaxChannels) on
// a processor with AVX2; nullptr elsewhere, for floats and for other
// channel counts.
WideEntries wideEntriesFor(SampleType type, int channels);

}  // namespace trw
