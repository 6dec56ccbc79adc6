/*
 * Answers a host that plays the shown file and moves the play line across the strips. Each answer
 * starts from shownRecord, which gives the first strip's record or null, so a missing coordinator
 * and an unusable file end alike: 0, or -1 for the cursor. Nothing is kept between calls;
 * positions are read from the record each time. Only showPlayPosition changes the views, and it
 * pages them before it hands the frame to the strips.
 */
#include "editor/PlayQueries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/WaveManager.h"
#include "recording/ChannelRecord.h"
#include "recording/Recorder.h"

namespace trw {

namespace {

// The record of the file the views show (the first strip's: an added
// file's strips come after it); null when none is shown.
const ChannelRecord* shownRecord(const WaveManager* views) {
    if (!views || views->fileState() != kViewing) return nullptr;
    const WaveNav* first = views->strip(0);
    if (!first || first->viewMode() != kViewFile) return nullptr;
    const ChannelRecord& r = first->record();
    // A file without one whole frame counts as not shown, so callers may rely on a last frame of
    // at least 0.
    if (!r.path[0] || fileLastFrame(r) < 0) return nullptr;
    return &r;
}

// The stored sample type of a record; 0 when the player could not read it.
int32_t sampleTypeOf(const ChannelRecord& r) {
    using namespace editor_messages;
    switch (r.format) {
        case kFormatWav: {
            if (!r.waveFormat) return 0;
            const WavInfo& w = *r.waveFormat;
            // Tag 3 is IEEE float in a WAV header; float of another width, say 16 bits, gives 0
            // instead of passing for an integer type.
            if (wavSampleTag(w) == 3)
                return w.bitsPerSample == 32 ? kSampleF32 : w.bitsPerSample == 64 ? kSampleF64 : 0;
            switch (w.bitsPerSample) {
                case 8:
                    return kSampleU8;
                case 16:
                    return kSampleI16;
                case 24:
                    return kSampleI24;
                case 32:
                    return kSampleI32;
                default:
                    return 0;
            }
        }
        case kFormatRaw:
        case kFormatI16:
            return kSampleI16;
        case kFormatSq:
        case kFormatF64:
            return kSampleF64;
        case kFormatI08:
            return kSampleU8;
        case kFormatI32:
            return kSampleI32;
        case kFormatF32:
            return kSampleF32;
        default:
            return 0;
    }
}

}  // namespace

intptr_t answerShownFile(const WaveManager* views, char* out, intptr_t size) {
    const ChannelRecord* r = shownRecord(views);
    if (!r) return 0;
    // The full length is returned even when the copy is cut: a path of 12 characters with size 5
    // copies 4 and a terminator and returns 12.
    const size_t length = strnlen(r->path, kPathField);
    if (out && size > 0) {
        const size_t n = std::min(length, size_t(size) - 1);
        std::memcpy(out, r->path, n);
        out[n] = 0;
    }
    return intptr_t(length);
}

intptr_t answerShownFormat(const WaveManager* views, editor_messages::ShownFormat* out,
                           intptr_t size) {
    const ChannelRecord* r = shownRecord(views);
    if (!r || !out || size < intptr_t(sizeof(editor_messages::ShownFormat))) return 0;
    const int32_t type = sampleTypeOf(*r);
    if (type == 0 || r->fileChannels < 1) return 0;
    editor_messages::ShownFormat f{};
    f.format = r->format;
    f.channels = r->fileChannels;
    f.sampleRate = r->sampleRate;
    f.sampleType = type;
    f.dataStart = r->dataStart;
    f.frames = fileLastFrame(*r) + 1;
    *out = f;
    return 1;
}

intptr_t answerCursor(const WaveManager* views) {
    const ChannelRecord* r = shownRecord(views);
    return r ? intptr_t(r->position) : -1;
}

intptr_t answerSelection(const WaveManager* views, int64_t* out) {
    const ChannelRecord* r = shownRecord(views);
    if (!r || !out) return 0;
    // Both ends are written even for an empty selection; the result tells the two cases apart.
    out[0] = r->position;
    out[1] = r->selectionEnd;
    return r->selectionEnd > r->position ? 1 : 0;
}

intptr_t showPlayPosition(WaveManager* views, int64_t frame, bool* paged) {
    *paged = false;
    if (!views) return 0;
    const ChannelRecord* r = shownRecord(views);
    if (!r || frame > fileLastFrame(*r)) frame = -1;
    if (frame >= 0 && (frame < r->viewStart || frame > r->viewEnd)) {
        // A page on: the view starts at the line, as long as it was, held
        // within the file.
        const int64_t length = r->viewEnd - r->viewStart;
        const int64_t last = fileLastFrame(*r);
        // With view 0 to 999, last frame 4999 and frame 4500, length is 999 and the view becomes
        // 4000 to 4999. The outer max keeps the start at 0 when the view is longer than the file.
        const int64_t start = std::max<int64_t>(0, std::min(frame, last - length));
        *paged = views->setTimeRange(start, start + length, true);
    }
    bool drawn = false;
    for (int i = 0; i < views->stripCount(); ++i) {
        WaveNav* s = views->strip(i);
        s->setPlayPosition(frame);
        drawn = drawn || s->playLineX() >= 0;
    }
    return frame >= 0 && drawn ? 1 : 0;
}

}  // namespace trw
