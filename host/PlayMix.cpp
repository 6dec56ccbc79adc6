/*
 * Builds the gain matrix that takes the played channels to the device's, applies it to interleaved
 * frames, and parses the list of channels to play. playMix() does the trigonometry once, so
 * applyPlayMix() has only multiplications and sums left for each frame.
 */
#include "host/PlayMix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

PlayMix playMix(int inputs, int outputs) {
    PlayMix m;
    m.inputs = std::max(inputs, 0);
    m.outputs = std::max(outputs, 0);
    m.gain.assign(size_t(m.inputs) * size_t(m.outputs), 0.0f);
    if (m.inputs == 0 || m.outputs == 0) return m;
    auto set = [&](int out, int in, double g) {
        m.gain[size_t(out) * size_t(m.inputs) + size_t(in)] = float(g);
    };
    if (m.inputs <= m.outputs) {
        for (int i = 0; i < m.inputs; ++i) set(i, i, 1.0);
        if (m.inputs == 1 && m.outputs >= 2) set(1, 0, 1.0);
        return m;
    }
    const double scale = std::sqrt(double(m.outputs) / double(m.inputs));
    if (m.outputs == 1) {
        // A single output has no neighbour to pan to, so the inputs are summed equally: four
        // inputs get 0.5 each.
        for (int i = 0; i < m.inputs; ++i) set(0, i, scale);
        return m;
    }
    for (int i = 0; i < m.inputs; ++i) {
        // The input's place across the outputs, 0 .. outputs - 1.
        const double place = double(i) * double(m.outputs - 1) / double(m.inputs - 1);
        // The last input lies exactly on the last output, where left + 1 would be past the matrix.
        // Held one lower, its theta is pi / 2 and the whole gain goes to left + 1. For 3 inputs on
        // 2 outputs the scale is 0.816, and the middle input gets 0.577 on both sides.
        const int left = std::min(int(place), m.outputs - 2);
        const double theta = (place - left) * std::numbers::pi / 2;
        set(left, i, scale * std::cos(theta));
        set(left + 1, i, scale * std::sin(theta));
    }
    return m;
}

// out must not overlap in, since a frame's inputs are read again for each output.
void applyPlayMix(const PlayMix& mix, const float* in, int frames, float* out) {
    const int ni = mix.inputs, no = mix.outputs;
    const float* g = mix.gain.data();
    for (int f = 0; f < frames; ++f) {
        const float* x = in + size_t(f) * size_t(ni);
        float* y = out + size_t(f) * size_t(no);
        for (int o = 0; o < no; ++o) {
            float sum = 0;
            const float* row = g + size_t(o) * size_t(ni);
            for (int i = 0; i < ni; ++i) sum += row[i] * x[i];
            y[o] = sum;
        }
    }
}

bool parsePlayChannels(const std::string& text, int channels, std::vector<int>* picked,
                       std::string* error) {
    picked->clear();
    size_t at = 0;
    while (at <= text.size()) {
        // Without a further comma the word runs to the end, and at then passes text.size() and
        // ends the loop. A trailing comma leaves an empty last word, which is refused, as is an
        // empty text.
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string word = text.substr(at, comma - at);
        char* end = nullptr;
        const long c = word.empty() ? -1 : std::strtol(word.c_str(), &end, 10);
        if (word.empty() || *end || c < 0 || c >= channels) {
            *error = "--play-channels takes channel numbers from 0 to " +
                     std::to_string(channels - 1) + ", separated by commas";
            return false;
        }
        if (std::find(picked->begin(), picked->end(), int(c)) != picked->end()) {
            *error = "--play-channels names channel " + word + " twice";
            return false;
        }
        picked->push_back(int(c));
        at = comma + 1;
    }
    return !picked->empty();
}
