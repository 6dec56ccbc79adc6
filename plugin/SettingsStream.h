// The layout of the settings stream the plug-in stores through its host
// (kOpStoreSettings) and reads back (kOpReadSettings): five transfers, 275 bytes. Hosts
// that write or read a stream of their own (trhost) use these offsets too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace settings_stream {

constexpr size_t kPathBytes = 262;  // the path, zero-padded
constexpr size_t kWindowAt = 262;   // int32: window item value
constexpr size_t kFftSizeAt = 266;  // int32: FFT size item value
constexpr size_t kOverlapAt = 270;  // int32: overlap item value (percent)
constexpr size_t kAppendAt = 274;   // byte: 1 when "Append Data" is on
constexpr size_t kBytes = 275;

}  // namespace settings_stream
