/*
 * Decodes a sound file through libsndfile into interleaved doubles on the 16-bit scale. The file's
 * sample format picks one of three readings when it is opened, and that reading decides which
 * buffer reserve() sizes and which path read() takes, so reserve() has to come before the first
 * read(). Short samples pass through a read-ahead chunk that outlives the call, while int and
 * double samples are fetched afresh each time.
 */
#include "host/FileSource.h"

#include <unistd.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/PinValues.h"
#include "support/FileAccess.h"

namespace {

// 16-bit samples as doubles, eight at a time with SSE2 (exact: every short
// is a double), so that no optimiser setting leaves it one at a time.
void shortsToDoubles(const short* in, double* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // The arithmetic shift gives 0 or -1 per sample, the upper half of its 32-bit form: -2 is
        // FFFE, and paired with FFFF it becomes FFFFFFFE, still -2.
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128i low = _mm_unpacklo_epi16(v, sign);
        const __m128i high = _mm_unpackhi_epi16(v, sign);
        _mm_storeu_pd(out + i, _mm_cvtepi32_pd(low));
        // The conversion takes just the two lowest ints, so the upper pair is moved down first.
        _mm_storeu_pd(out + i + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(low, low)));
        _mm_storeu_pd(out + i + 4, _mm_cvtepi32_pd(high));
        _mm_storeu_pd(out + i + 6, _mm_cvtepi32_pd(_mm_unpackhi_epi64(high, high)));
    }
#endif
    // Takes the last 0 to 7 samples, or the whole run where SSE2 is absent.
    for (; i < n; ++i) out[i] = in[i];
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string* error) {
    trw::FileStatus status;
    const int fd = trw::openRegular(path, trw::OpenMode::kRead, false, &status);
    if (fd < 0) {
        *error = trw::describeFileStatus(status, path);
        return nullptr;
    }
    // From here on the object owns the descriptor, so the failure return below closes it too.
    std::unique_ptr<FileSource> source(new FileSource);
    source->path_ = path;
    source->fd_ = fd;  // closed by the source, whatever libsndfile does
    source->file_ = sf_open_fd(fd, SFM_READ, &source->info_, SF_FALSE);
    if (!source->file_) {
        *error = "cannot decode " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    source->reading_ = readingFor(source->info_.format);
    // Floating files are read normalised to -1..1 whatever their own peak.
    sf_command(source->file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    return source;
}

FileSource::~FileSource() {
    // libsndfile works on the descriptor, so its handle goes first.
    if (file_) sf_close(file_);
    if (fd_ >= 0) ::close(fd_);
}

FileSource::Reading FileSource::readingFor(int format) {
    // The mask drops the container type: 16-bit PCM gets the same reading in a WAV as in an AIFF.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
        case SF_FORMAT_DWVW_12:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_DPCM_8:
        case SF_FORMAT_DPCM_16:
        case SF_FORMAT_ALAC_16:
            return Reading::kShort;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32:
            return Reading::kInt;
        default:
            return Reading::kDouble;
    }
}

void FileSource::reserve(int frames) {
    const size_t n = size_t(frames > 0 ? frames : 0) * size_t(info_.channels);
    if (reading_ == Reading::kShort) {
        // A block at least, else as many whole frames as 1 MiB holds.
        const size_t chunk = (size_t(1) << 19) / size_t(info_.channels) * size_t(info_.channels);
        // For 6 channels the chunk is 87381 frames, 524286 shorts, so no frame is split across its
        // end.
        shorts_.resize(std::max(n, chunk));
    }
    if (reading_ == Reading::kInt) ints_.resize(n);
}

int FileSource::read(double* out, int frames, const std::atomic<bool>& stop) {
    if (frames <= 0 || stop.load()) return 0;
    const size_t values = size_t(frames) * size_t(info_.channels);
    sf_count_t got = 0;
    switch (reading_) {
        case Reading::kShort: {
            // A block larger than reserve() allowed for yields 0 frames instead of overrunning the
            // buffer.
            if (shorts_.size() < values) return 0;
            const size_t channels = size_t(info_.channels);
            // With a stereo chunk of 262144 frames and blocks of 1000, 262 blocks use 262000. The
            // 144 left move to the front and 262000 new ones follow.
            if (held_ - taken_ < frames && !ended_) {
                // What is left moves to the front; the rest of the chunk is
                // read behind it.
                const int64_t left = held_ - taken_;
                std::copy(shorts_.begin() + taken_ * int64_t(channels),
                          shorts_.begin() + held_ * int64_t(channels), shorts_.begin());
                const sf_count_t room = sf_count_t(shorts_.size() / channels) - left;
                const sf_count_t more =
                    sf_readf_short(file_, shorts_.data() + left * channels, room);
                // A short refill means end or error. libsndfile is not asked again, but the frames
                // already held are still handed out.
                ended_ = more < room;
                taken_ = 0;
                held_ = left + (more > 0 ? more : 0);
            }
            got = std::min<int64_t>(frames, held_ - taken_);
            if (got > 0)
                shortsToDoubles(shorts_.data() + taken_ * int64_t(channels), out,
                                size_t(got) * channels);
            taken_ += got;
            break;
        }
        case Reading::kInt:
            if (ints_.size() < values) return 0;
            // A 24-bit sample of 1 arrives as 256 and becomes 256 / 65536 = 1/256 of a 16-bit
            // step.
            got = sf_readf_int(file_, ints_.data(), frames);
            // libsndfile puts every integer width in the upper bits.
            for (size_t i = 0; i < size_t(got) * size_t(info_.channels); ++i)
                out[i] = double(ints_[i]) / 65536.0;
            break;
        case Reading::kDouble:
            // Decoded straight into the caller's buffer and scaled in place, so this reading needs
            // nothing from reserve().
            got = sf_readf_double(file_, out, frames);
            for (size_t i = 0; i < size_t(got) * size_t(info_.channels); ++i)
                out[i] = pinvalues::fromUnit(out[i]);
            break;
    }
    // An ordinary end is short as well, so sf_error decides. An error met while reading ahead is
    // reported once the held frames run out.
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        endReason_ = "a read error in " + path_ + " (" + sf_strerror(file_) + ")";
    return got > 0 ? int(got) : 0;
}
