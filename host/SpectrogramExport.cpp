/*
 * Computes the spectrogram of one channel over a range of frames and writes it as a PNG picture or
 * a CSV table. runSpectrogramExport drives it: parseSpectrogramOptions fills one
 * SpectrogramOptions through the option table, openFile opens the input and checks channel and
 * range against it, then writeCsv or writePng does the work. The writers take those checks as
 * done, so openFile has to come first. Both cut the range at the file's last frame, print their
 * own errors and return the exit code. Output goes through openOutput and closeOutput, so "-"
 * works for either format.
 */
#include "host/SpectrogramExport.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>

#include <strings.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/CommandFile.h"
#include "host/HostOptions.h"
#include "recording/ChannelRecord.h"
#include "recording/FileLayout.h"
#include "recording/SampleFormat.h"
#include "spectrum/FftEngine.h"
#include "spectrum/Spectrogram.h"
#include "spectrum/SpectrumMath.h"
#include "support/FileAccess.h"

namespace {

// 8192 x 8192 levels take 256 MiB.
constexpr long kMaxPictureSide = 8192;

using O = SpectrogramOptions;

// Splits at the first x: "1024x512" gives "1024" and "512". Both sides are checked before o is
// touched, so a refused size leaves the earlier width and height in place.
bool parseSize(const char* v, O& o) {
    const char* x = std::strchr(v, 'x');
    if (!x) return false;
    const std::string w(v, x);
    long width = 0, height = 0;
    if (!parseWholeNumber(w.c_str(), 16, kMaxPictureSide, &width) ||
        !parseWholeNumber(x + 1, 16, kMaxPictureSide, &height))
        return false;
    o.width = int(width);
    o.height = int(height);
    return true;
}

// The limits in the bad and help texts are written out by hand: 7, 16 and 8192 have to follow
// kMaxChannels, parseSize and kMaxPictureSide. The table checks words on their own; what depends
// on several options is left to parseSpectrogramOptions, and what depends on the file to openFile.
const Option<O> kSpectrogramOptions[] = {
    {.name = "--range",
     .argument = "START:END",
     .take = [](O& o, const char* v, std::string*) { return parseFrameRange(v, &o.start, &o.end); },
     .bad = "--range takes START:END, two frame numbers with START <= END",
     .badWhenMissing = true,
     .help = "the frames to show, START below END (cut at the end of\n"
             "the data); transforms start at START, a hop apart, and\n"
             "end at END or before"},
    {.name = "--channel",
     .argument = "C",
     .take = keepNumber<&O::channel, 0, trw::kMaxChannels - 1>,
     .bad = "--channel takes a channel number from 0 to 7",
     .badWhenMissing = true,
     .help = "the channel, from 0 (default 0)"},
    windowOption<O>(),
    fftSizeOption<O>(),
    overlapOption<O>(),
    {.name = "--size",
     .argument = "WxH",
     .take = [](O& o, const char* v, std::string*) { return parseSize(v, o); },
     .bad = "--size takes WIDTHxHEIGHT in pixels, each from 16 to 8192",
     .badWhenMissing = true,
     .help = "the picture's size in pixels, each side 16 to 8192\n"
             "(default 1024x512)"},
    {.name = "--png",
     .argument = "OUT.png",
     .take = keepText<&O::pngPath>,
     .help = "write the picture there"},
    {.name = "--csv",
     .argument = "OUT.csv",
     .take = keepText<&O::csvPath>,
     .help = "write the levels there (- for standard output)"},
    {.name = "--dbfs",
     .take = turnOn<&O::dbfs>,
     .help = "0 dB at the full scale of the file's type (8-bit\n"
             "centred on 128 first); default: 16-bit full scale"},
    headerlessChannels<O>(true),
    headerlessRate<O>(true),
    {.name = "--quiet", .take = turnOn<&O::quiet>, .help = "no closing line"},
    helpOption<O>(),
};

// Defined after the table it is built from, since objects at this level are initialised in the
// order they stand in the file. The word that is not an option lands in path.
const CommandLine<O> kSpectrogramCommandLine{kSpectrogramOptions, keepOnlyOperand<&O::path>};

// The shared open of FILE, then the chosen channel's record, or a message.
int openFile(const O& o, CommandFile* f) {
    // A nonzero code is the exit code and is passed on as it is. The flag is true only when
    // standard error is a terminal and --quiet is absent.
    if (const int code = openCommandFile(o.path, o.channels, o.sampleRate, o.fftSize,
                                         !o.quiet && isatty(STDERR_FILENO), f))
        return code;
    const trw::FileLayout& layout = f->layout;
    // The option table only knows the program's limit of channels; this holds the number to the
    // channels the file has, before runSpectrogramExport indexes the records with it.
    if (o.channel >= layout.channels) {
        std::fprintf(stderr, "trhost: %s: --channel %d: the file has channels 0 to %d\n",
                     o.path.c_str(), o.channel, layout.channels - 1);
        return 1;
    }
    // START equal to the last frame is refused too, because the cut range would have START equal
    // to END. With a last frame of 999, 999:2000 is refused and 998:2000 becomes 998 to 999. Since
    // START is also below END, the writers are left with at least two frames, and writePng's
    // division has no zero below it.
    if (o.start >= layout.lastFrame) {
        std::fprintf(stderr,
                     "trhost: %s: --range %lld:%lld holds no frames of the file (its frames are "
                     "0 to %lld)\n",
                     o.path.c_str(), static_cast<long long>(o.start), static_cast<long long>(o.end),
                     static_cast<long long>(layout.lastFrame));
        return 1;
    }
    return 0;
}

// The output stream: standard output for "-", else OUT opened as a regular
// file (never through a link, never a folder).
FILE* openOutput(const std::string& path) {
    // Standard output is handed out without being opened here, so whoever gets it must not close
    // it. A null return has already been reported; callers just return 1.
    if (path == "-") return stdout;
    trw::FileStatus status;
    FILE* out = trw::openRegularStream(path, trw::OpenMode::kTruncate, false, &status);
    if (!out) std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, path).c_str());
    return out;
}

// Settles whether everything reached OUT: the writers don't check their single writes, as a failed
// one leaves the stream's error flag set for ferror to find here. Takes over the stream; a file is
// closed on every path, standard output only flushed.
bool closeOutput(FILE* out, const std::string& path) {
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    // Kept now because fclose may overwrite errno before the message is printed.
    const int error = errno;
    if (out != stdout && std::fclose(out) != 0) {
        std::fprintf(stderr, "trhost: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (!written) {
        std::fprintf(stderr, "trhost: cannot write %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

// Where 0 dB lies.
trw::LevelReference levelOf(const O& o) {
    return o.dbfs ? trw::LevelReference::TypeFullScale : trw::LevelReference::SixteenBit;
}

// The levels of every analysis frame: from START a hop apart while a frame
// ends at or before END; a range shorter than N is one frame, zero past END.
int writeCsv(const O& o, const trw::ChannelRecord& r) {
    const int64_t last = std::min<int64_t>(o.end, trw::fileLastFrame(r));
    // Both ends count, hence the + 1: START 0 and a last frame of 9999 select 10000 frames.
    const int64_t selected = last - o.start + 1;
    const int64_t hop = trw::analysisHop(o.fftSize, o.overlap);
    // Counts the whole transforms that fit. With N 4096, a hop of 2048 and 10000 selected frames:
    // (10000 - 4096) / 2048 = 2, plus 1 makes 3, starting at START, START + 2048 and START + 4096.
    // A fourth would run past the range.
    const int64_t frames = selected < o.fftSize ? 1 : (selected - o.fftSize) / hop + 1;
    const int64_t fb = trw::bytesPerFrame(r);
    // One byte past the last selected frame, counted from the start of the file: with data at byte
    // 44, 4 bytes a frame and a last frame of 9999 it is 40044.
    const int64_t end = r.dataStart + (last + 1) * fb;
    trw::FftEngine engine;
    // Comes before openOutput, so a refused size leaves OUT alone, and before bins(), which sizes
    // both the header and the magnitudes.
    if (!engine.setSize(o.fftSize)) {
        std::fprintf(stderr, "trhost: no transform of size %d\n", o.fftSize);
        return 1;
    }
    engine.setLevelReference(levelOf(o));
    FILE* out = openOutput(o.csvPath);
    if (!out) return 1;
    const int bins = engine.bins();
    std::vector<double> magnitudes(static_cast<size_t>(bins));
    const double reference = trw::fullScaleDb(o.fftSize);
    std::fputs("frame", out);
    for (int k = 0; k < bins; ++k) std::fprintf(out, ",%.6f", trw::binFrequency(k, r));
    std::fputc('\n', out);
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t first = o.start + i * hop;
        // The two positions have different origins: first * fb counts from the start of the data,
        // end includes dataStart.
        engine.readAnalysisFrame(r, first * fb, end);
        if (engine.readError()) {
            std::fprintf(stderr, "trhost: cannot read %s at byte %lld: %s\n", o.path.c_str(),
                         static_cast<long long>(engine.readErrorAt()),
                         std::strerror(engine.readError()));
            // Closed directly rather than through closeOutput, as the failure is already reported.
            // The rows written so far stay in OUT.
            if (out != stdout) std::fclose(out);
            return 1;
        }
        // The engine holds the samples between these calls, so they must follow the read in this
        // order: window, transform, magnitudes.
        engine.applyWindow(o.window);
        engine.forwardFft();
        engine.magnitudeSpectrum(magnitudes.data());
        std::fprintf(out, "%lld", static_cast<long long>(first));
        for (int k = 0; k < bins; ++k)
            std::fprintf(out, ",%.6f", trw::spectrogramLevel(magnitudes[size_t(k)], reference));
        std::fputc('\n', out);
    }
    if (!closeOutput(out, o.csvPath)) return 1;
    if (!o.quiet && out != stdout)
        std::fprintf(stderr, "trhost: wrote %s (%lld frames of %d bins, channel %d)\n",
                     o.csvPath.c_str(), static_cast<long long>(frames), bins, o.channel);
    return 0;
}

// The picture: columns on START ... END as the strips map a range, rows on
// 0 ... fs/2, colours on the view's default level range.
int writePng(const O& o, const trw::ChannelRecord& r) {
    const int64_t last = std::min<int64_t>(o.end, trw::fileLastFrame(r));
    trw::SpectrogramSettings s;
    s.fftSize = o.fftSize;
    s.windowType = o.window;
    s.overlap = o.overlap;
    s.minFrequency = 0;
    // Divided as floating point, so an odd rate keeps its half: 11025 Hz gives 5512.5.
    s.maxFrequency = r.sampleRate / 2.0;
    s.rows = o.height;
    s.origin = o.start;
    s.level = levelOf(o);
    trw::SpectrogramTime time;
    time.viewStartExact = double(o.start);
    // Spreads the selected frames, the last one included, over the whole width: 10000 frames on
    // 1024 columns are 0.1024 pixels a frame.
    time.pxPerFrame = double(o.width) / double(last + 1 - o.start);
    time.columns = o.width;
    trw::SpectrogramModel model;
    model.setKeepFrames(false);
    trw::SpectrogramPicture picture;
    const int64_t end = r.dataStart + (last + 1) * trw::bytesPerFrame(r);
    if (!model.render(r, s, time, end, &picture)) {
        std::fprintf(stderr, "trhost: %s: no spectrogram of this file\n", o.path.c_str());
        return 1;
    }
    // Asked separately, because render can return true with a read error noted. Both tests come
    // before OUT is opened.
    if (model.readError()) {
        std::fprintf(stderr, "trhost: cannot read %s: %s\n", o.path.c_str(),
                     std::strerror(model.readError()));
        return 1;
    }
    // A picture of the colour map's entries: a palette image, which PNG
    // stores and compresses as one byte a pixel. A pixel without a frame
    // takes the darkest entry.
    QImage image(o.width, o.height, QImage::Format_Indexed8);
    // Entry n of the table is entry n of kViridis, so the index from spectrogramColourIndex can be
    // stored as the pixel itself. One byte a pixel allows at most 256 entries.
    QList<QRgb> table;
    for (const auto& c : trw::kViridis) table.push_back(qRgb(c[0], c[1], c[2]));
    image.setColorTable(table);
    // Column by column, as the picture holds its levels.
    uchar* pixels = image.bits();
    // Qt pads each image line to a multiple of 4 bytes, so the step between rows can exceed the
    // width: 1022 pixels take 1024 bytes.
    const qsizetype stride = image.bytesPerLine();
    for (int c = 0; c < picture.columns; ++c) {
        // Levels lie column after column, pixels row after row. With 512 rows, level 3 of column 2
        // is levels[2 * 512 + 3] and goes to pixels[3 * stride + 2]. Row 0 is the top of the image
        // and nothing is flipped here, so the vertical order is the model's.
        const float* levels = picture.levels.data() + size_t(c) * size_t(picture.rows);
        for (int i = 0; i < picture.rows; ++i)
            pixels[i * stride + c] = uchar(
                trw::spectrogramColourIndex(levels[i], trw::kDefaultMinDb, trw::kDefaultMaxDb));
    }
    // PNG is built into Qt: asking the image-format plug-ins (GIF, JPEG, ...)
    // whether one writes it would only load them.
    QCoreApplication::setLibraryPaths({});
    // Encoded in memory first: OUT is opened only once the whole PNG exists, and by openOutput
    // rather than by Qt.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // zlib's fastest level: most of the time would go into compressing.
    if (!image.save(&buffer, "PNG", 80)) {
        std::fprintf(stderr, "trhost: cannot make the picture for %s\n", o.pngPath.c_str());
        return 1;
    }
    FILE* out = openOutput(o.pngPath);
    if (!out) return 1;
    // A short write shows up in closeOutput.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    if (!closeOutput(out, o.pngPath)) return 1;
    if (!o.quiet && out != stdout) {
        // The caption is added after a comma only when there is one. The frames named are those
        // after the cut at the end of the file.
        const std::string note = trw::decimationCaption(picture.decimation);
        std::fprintf(stderr, "trhost: wrote %s (%dx%d, channel %d, frames %lld to %lld%s%s)\n",
                     o.pngPath.c_str(), o.width, o.height, o.channel,
                     static_cast<long long>(o.start), static_cast<long long>(last),
                     note.empty() ? "" : ", ", note.c_str());
    }
    return 0;
}

}  // namespace

const CommandLine<SpectrogramOptions>& spectrogramCommandLine() {
    return kSpectrogramCommandLine;
}

// The -150 to 6 dB in this text is typed in, while writePng takes kDefaultMinDb and kDefaultMaxDb;
// they have to change together.
std::string spectrogramUsage() {
    return "usage: trhost spectrogram FILE --range START:END (--png OUT | --csv OUT) [options]\n"
           "The spectrogram of one channel of FILE over frames START to END: a picture\n"
           "(time along, frequency 0 to half the rate up, levels -150 to 6 dB in the\n"
           "editor's colours) or CSV (a header row of the bins' frequencies in Hz, then\n"
           "a row per analysis frame: its first frame, then each bin's level in dB;\n"
           "0 dB: a constant at 16-bit full scale, or with --dbfs at the full scale of\n"
           "the file's type).\n"
           "\n" +
           optionHelp(kSpectrogramCommandLine.options);
}

bool parseSpectrogramOptions(int argc, char** argv, SpectrogramOptions* o, std::string* error) {
    if (!parseCommandLine(kSpectrogramCommandLine, argc, argv, 0, o, error)) return false;
    // Help is accepted before the required options are asked for, so --help works alone.
    if (o->help) return true;
    if (o->path.empty()) {
        *error = "spectrogram needs a FILE";
        return false;
    }
    // start is -1 until --range sets it; 0 is a valid START.
    if (o->start < 0) {
        *error = "spectrogram needs --range START:END";
        return false;
    }
    if (o->start == o->end) {
        *error = "--range " + std::to_string(o->start) + ":" + std::to_string(o->end) +
                 " is empty: START must be below END";
        return false;
    }
    // Equal means both given or both missing. Exactly one gets through, which lets
    // runSpectrogramExport choose the writer by csvPath alone.
    if (o->pngPath.empty() == o->csvPath.empty()) {
        *error = "spectrogram needs one of --png OUT and --csv OUT";
        return false;
    }
    return true;
}

int runSpectrogramExport(int argc, char** argv) {
    SpectrogramOptions o;
    std::string error;
    if (!parseSpectrogramOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "trhost: %s (see trhost spectrogram --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(spectrogramUsage().c_str(), stdout);
        return 0;
    }
    // Owns the records that r refers to, so it has to outlive the writer's call.
    CommandFile f;
    if (const int code = openFile(o, &f)) return code;
    const trw::ChannelRecord& r = f.records[size_t(o.channel)];
    return o.csvPath.empty() ? writePng(o, r) : writeCsv(o, r);
}
