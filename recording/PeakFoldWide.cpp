// Compiled for AVX2 (see cmake/Sources.cmake): only the kernels of
// PeakKernels.h, which have internal linkage, and nothing the rest of the
// program shares, so that no AVX2 code can stand in for baseline code.
#include "recording/PeakFoldWide.h"

#include "recording/PeakKernels.h"

namespace trw {
namespace {

#if defined(__AVX2__)
template <class T, int C>
void wideEntries(const uint8_t* data, int count, int framesPerEntry, uint8_t* out, bool minFirst,
                 void* allHi, void* allLo) {
    packedEntries<T, C, 32>(data, count, framesPerEntry, out, minFirst, static_cast<T*>(allHi),
                            static_cast<T*>(allLo));
}

template <class T, int C = kMaxChannels>
WideEntries pick(int channels) {
    if constexpr (C == 0)
        return nullptr;
    else if (channels == C)
        return &wideEntries<T, C>;
    else
        return pick<T, C - 1>(channels);
}
#endif

}  // namespace

WideEntries wideEntriesFor(SampleType type, int channels) {
#if defined(__AVX2__)
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    switch (type) {
        case SampleType::U8:
            return pick<uint8_t>(channels);
        case SampleType::I16:
            return pick<int16_t>(channels);
        case SampleType::I32:
            return pick<int32_t>(channels);
        default:
            return nullptr;
    }
#else
    (void)type, (void)channels;
    return nullptr;
#endif
}

}  // namespace trw
