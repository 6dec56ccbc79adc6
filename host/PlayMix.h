// The channels the player sends to the device: a choice of the file's
// channels (--play-channels), mixed to the device's channel count.
//
// Plain functions and values; any thread.
#pragma once

#include <string>
#include <vector>

// The gains from each played channel to each device channel, row-major:
// gain[out * inputs + in].
struct PlayMix {
    int inputs = 0;
    int outputs = 0;
    std::vector<float> gain;
    float at(int out, int in) const { return gain[size_t(out) * size_t(inputs) + size_t(in)]; }
};

// inputs played channels onto outputs device channels. As many or fewer
// inputs than outputs: input i goes to output i as it is, and a single
// input to the first two outputs (a mono file is heard on both sides).
// More inputs than outputs: the equal-power rule. The inputs are spread in
// order across the outputs, each one panned between its two nearest outputs
// with gains cos and sin of its place between them (the square gains of an
// input add up to the same power everywhere), all scaled by
// sqrt(outputs / inputs) so that the mix keeps the level of one channel.
PlayMix playMix(int inputs, int outputs);

// Applies a mix to frames of interleaved inputs, writing interleaved
// outputs. Neither allocates.
void applyPlayMix(const PlayMix& mix, const float* in, int frames, float* out);

// Parses "0,1,..." (file channels from 0, each once, at most max of
// them, each below channels) into *picked; false with one line.
bool parsePlayChannels(const std::string& text, int channels, std::vector<int>* picked,
                       std::string* error);
