#include "host/CommandFile.h"

#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

int openCommandFile(const std::string& path, int channels, int sampleRate, int fftSize,
                    CommandFile* file) {
    trw::FileStatus status;
    file->stream = trw::openRegularStream(path, trw::OpenMode::kRead, false, &status);
    if (!file->stream) {
        std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, path).c_str());
        return 1;
    }
    const int format = trw::formatFromName(path);
    if (format < 1) {
        std::fprintf(stderr,
                     "trhost: %s: the extension must be one of .wav .raw .sq .i08 .i16 .i32 .f32 "
                     ".f64\n",
                     path.c_str());
        return 1;
    }
    if (format == trw::kFormatWav && (channels > 0 || sampleRate > 0)) {
        std::fprintf(stderr,
                     "trhost: --channels and --rate are for headerless files; %s names its own\n",
                     path.c_str());
        return 2;
    }
    const trw::FileSpec spec{channels > 0 ? channels : 1,
                             sampleRate > 0 ? sampleRate : trw::kDefaultSampleRate, format, 0};
    trw::FileLayout& layout = file->layout;
    status = trw::readFileLayout(fileno(file->stream), format, &spec, &layout);
    if (status.ok() && layout.channels > trw::kMaxChannels)
        status = trw::FileStatus::fail(trw::FileError::kTooManyChannels);
    if (!status.ok()) {
        std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, path).c_str());
        return 1;
    }
    file->records.assign(size_t(layout.channels), trw::ChannelRecord{});
    for (int c = 0; c < layout.channels; ++c) {
        trw::ChannelRecord& r = file->records[size_t(c)];
        r.format = layout.format;
        r.file = file->stream;
        trw::setRecordPath(r.path, path);  // for traces; too long a path stays empty
        r.fileChannels = layout.channels;
        r.channelIndex = c;
        r.sampleRate = layout.sampleRate;
        r.dataStart = layout.dataStart;
        r.dataEnd = layout.dataStart + layout.dataBytes - 1;
        r.waveFormat = format == trw::kFormatWav ? &layout.wav : nullptr;
        r.fftSize = fftSize;
        r.lastFrame = r.viewEnd = layout.lastFrame;
    }
    return 0;
}
