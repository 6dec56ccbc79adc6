// A sound file as a recording's source: any file libsndfile decodes, read
// as exactly as its samples allow. Files of up to 16 bits are read as
// 16-bit integers (their samples exactly), 24- and 32-bit integer files as
// 32-bit integers (kept with their fraction on the 16-bit scale), floating
// and lossy files as doubles scaled from -1..1 to the 16-bit scale.
//
// Owner: the recording session (or a check that opens and drops it).
// Threads: open on any; read() on one thread at a time.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "host/InputSource.h"

class FileSource : public InputSource {
public:
    // How the samples are taken from libsndfile.
    enum class Reading { kShort, kInt, kDouble };

    // Opens a regular file (never a FIFO or a folder); null with one line
    // ("cannot decode PATH: <libsndfile's reason>") when it cannot.
    static std::unique_ptr<FileSource> open(const std::string& path, std::string* error);
    ~FileSource() override;

    int channels() const override { return info_.channels; }
    int sampleRate() const override { return info_.samplerate; }
    int64_t length() const override { return int64_t(info_.frames); }
    Reading reading() const { return reading_; }
    // Buffers for reads of up to `frames` frames; call before read().
    void reserve(int frames) override;
    int read(double* out, int frames, const std::atomic<bool>& stop) override;

    // Set (on the reading thread) when the file ended early with an error.
    std::string endReason() const override { return endReason_; }

    // The reading that keeps a libsndfile format's samples exact.
    static Reading readingFor(int format);

private:
    FileSource() = default;
    std::string path_;
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    std::string endReason_;
    SF_INFO info_{};
    Reading reading_ = Reading::kDouble;
    // 16-bit samples are read ahead in chunks of about 1 MiB, one call to
    // libsndfile for many blocks; frames [taken_, held_) are not read yet.
    std::vector<short> shorts_;
    int64_t taken_ = 0, held_ = 0;
    bool ended_ = false;
    std::vector<int> ints_;
};
