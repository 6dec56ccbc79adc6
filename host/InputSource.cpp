/*
 * Settles where a recording gets its samples and opens that source. resolveSource runs first: it
 * refuses options that contradict each other, then fits the inputs, the rate and the duration in
 * HostOptions to the file or JACK server, or asks the ALSA device whether it takes them as they
 * are. openInputSource later opens the source from these settled options and checks that it still
 * agrees with them. Failures in the first step set exit code 2 when the options are at fault and 1
 * when the source or the build cannot deliver. The generated tone needs no InputSource, so it
 * passes the first step unchanged and gets a null pointer from the second.
 */
#include "host/InputSource.h"

#include <sys/stat.h>

#include "host/FileSource.h"
#include "host/HostOptions.h"
#ifdef TRHOST_HAVE_JACK
#include "host/JackSource.h"
#endif
#ifdef TRHOST_HAVE_ALSA
#include "host/AlsaSource.h"
#endif

namespace {

// Equal to the upper bound of --inputs. It is checked again here because a file brings its own
// channel count, which never went through that option.
constexpr int kMaxInputs = 8;
constexpr int kMaxRate = 1000000;  // what --rate takes

// why is taken by value because some callers pass *error itself; through a reference the string
// would be moved onto itself. The constant false lets a caller report and return in one statement.
bool fail(std::string* error, int* exitCode, int code, std::string why) {
    *error = std::move(why);
    *exitCode = code;
    return false;
}

// The same file under two names: stat's device and inode agree.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // stat follows symbolic links, so a link to the source is recognized as well. If either path
    // does not exist the answer is false, which is the usual case for a recording still to be
    // created.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// All checks come before the first write to *o, so a refused file leaves the options as they were.
bool resolveFile(HostOptions* o, std::string* error, int* exitCode) {
    const std::string& path = o->sourcePath;
    if (!o->recordPath.empty() && sameFile(path, o->recordPath))
        return fail(error, exitCode, 2,
                    path + " is both the source and the recording; record into another file");
    // Opened just to read its properties and closed on return; openInputSource opens it again for
    // the recording.
    std::unique_ptr<FileSource> file = FileSource::open(path, error);
    if (!file) return fail(error, exitCode, 1, *error);
    const int channels = file->channels();
    const int rate = file->sampleRate();
    if (channels > kMaxInputs)
        return fail(
            error, exitCode, 1,
            path + " has " + std::to_string(channels) + " channels; the plug-in records 8 at most");
    if (channels < 1 || rate < 1 || rate > kMaxRate)
        return fail(error, exitCode, 1,
                    path + " names " + std::to_string(channels) + " channels at " +
                        std::to_string(rate) + " Hz, which trhost cannot feed");
    if (file->length() <= 0) return fail(error, exitCode, 1, path + " holds no frames");
    // The file decides; a command line that says otherwise is refused
    // rather than silently overruled.
    if (o->gave("--inputs") && o->inputs != channels)
        return fail(error, exitCode, 2,
                    "--inputs " + std::to_string(o->inputs) + " conflicts with " + path +
                        ", which has " + std::to_string(channels) +
                        " channels (the file sets the inputs; leave --inputs out)");
    if (o->gave("--rate") && o->sampleRate != rate)
        return fail(error, exitCode, 2,
                    "--rate " + std::to_string(o->sampleRate) + " conflicts with " + path +
                        ", which is at " + std::to_string(rate) +
                        " Hz (the file sets the rate; leave --rate out)");
    // A default is no conflict: with neither option given, a mono file at 48000 Hz turns the
    // preset 2 inputs at 44100 Hz into 1 at 48000.
    o->inputs = channels;
    o->sampleRate = rate;
    // Without this the preset of 2 seconds would cut the file short. A duration named by the user
    // stays.
    if (!o->gave("--seconds")) o->seconds = 0;  // to the file's end
    return true;
}

bool resolveJack(HostOptions* o, std::string* error, int* exitCode) {
#ifdef TRHOST_HAVE_JACK
    const int ports = int(o->connectPorts.size());
    // Three names in --connect make three inputs. With no names the preset count stays, and an
    // explicit --inputs wins over both.
    if (!o->gave("--inputs") && ports > 0) o->inputs = ports;
    if (o->inputs < 1) return fail(error, exitCode, 2, "--source jack needs at least one input");
    // Fewer ports than inputs are accepted; more would leave a port without a pin.
    if (ports > o->inputs)
        return fail(error, exitCode, 2,
                    "--connect names " + std::to_string(ports) + " ports for " +
                        std::to_string(o->inputs) + " inputs");
    if (o->fast)
        return fail(error, exitCode, 2,
                    "--fast does not go with --source jack, which runs at "
                    "the server's pace");
    int rate = 0;
    // Asks the server before anything is recorded, so a failure here ends with exit code 1. rate
    // starts at 0, which the range test below refuses.
    if (!JackSource::probe(o->connectPorts, &rate, error)) return fail(error, exitCode, 1, *error);
    if (rate < 1 || rate > kMaxRate)
        return fail(error, exitCode, 1,
                    "the JACK server runs at " + std::to_string(rate) +
                        " Hz, which trhost "
                        "cannot record");
    if (o->gave("--rate") && o->sampleRate != rate)
        return fail(error, exitCode, 2,
                    "--rate " + std::to_string(o->sampleRate) +
                        " conflicts with the JACK server, which runs at " + std::to_string(rate) +
                        " Hz (leave --rate out)");
    o->sampleRate = rate;
    if (!o->gave("--seconds")) o->seconds = 0;  // until stopped
    return true;
#else
    return fail(error, exitCode, 1,
                "this trhost was built without JACK support (install libjack-jackd2-dev and "
                "build again)");
#endif
}

// The device records at the host's rate and input count: the command
// line's or their defaults, which the device must take as they are.
bool resolveAlsa(HostOptions* o, std::string* error, int* exitCode) {
#ifdef TRHOST_HAVE_ALSA
    if (o->fast)
        return fail(error, exitCode, 2,
                    "--fast does not go with --source alsa, which runs at the device's pace");
    // An empty answer means the name is acceptable. This comes before the probe so that a bad name
    // counts as a mistake in the options, exit code 2, not as a failing device.
    if (std::string why = AlsaSource::checkDeviceName(o->sourcePath); !why.empty())
        return fail(error, exitCode, 2, why);
    // --inputs admits 0, which leaves nothing to capture, so the range is narrower here.
    if (o->inputs < 1 || o->inputs > kMaxInputs || o->sampleRate < 1 || o->sampleRate > kMaxRate)
        return fail(error, exitCode, 2, "--source alsa records 1 to 8 inputs at 1 to 1000000 Hz");
    if (!AlsaSource::probe(o->sourcePath, o->inputs, o->sampleRate, error))
        return fail(error, exitCode, 1, *error);
    if (!o->gave("--seconds")) o->seconds = 0;  // until stopped
    return true;
#else
    return fail(error, exitCode, 1,
                "this trhost was built without ALSA support (install libasound2-dev and build "
                "again)");
#endif
}

}  // namespace

// The tone yields an empty string, as it comes from no outside place.
std::string sourceWords(const HostOptions& o) {
    switch (o.source) {
        case HostOptions::Source::kFile:
            return "from " + o.sourcePath;
        case HostOptions::Source::kJack:
            return "from JACK";
        case HostOptions::Source::kAlsa:
            return "from ALSA device \"" + o.sourcePath + "\"";
        default:
            return {};
    }
}

// Checks that involve two options sit here and not in the option table, because the options may
// come in any order and are all known only now.
bool resolveSource(HostOptions* o, std::string* error, int* exitCode) {
    if (o->source != HostOptions::Source::kJack && !o->connectPorts.empty())
        return fail(error, exitCode, 2, "--connect needs --source jack");
    // kTone is also the preset, so an explicit --signal tone beside another source cannot be told
    // apart and is let through.
    if (o->source != HostOptions::Source::kTone && o->signal != HostOptions::Signal::kTone)
        return fail(error, exitCode, 2,
                    std::string("--signal ") + signalName(o->signal) + " is for --source tone");
    switch (o->source) {
        case HostOptions::Source::kFile:
            return resolveFile(o, error, exitCode);
        case HostOptions::Source::kJack:
            return resolveJack(o, error, exitCode);
        case HostOptions::Source::kAlsa:
            return resolveAlsa(o, error, exitCode);
        default:
            return true;
    }
}

// A null result has two meanings: for the tone *error is left untouched, for the other sources it
// carries the reason.
std::unique_ptr<InputSource> openInputSource(const HostOptions& o, std::string* error) {
    std::unique_ptr<InputSource> source;
    switch (o.source) {
        case HostOptions::Source::kFile:
            source = FileSource::open(o.sourcePath, error);
            break;
        case HostOptions::Source::kJack:
#ifdef TRHOST_HAVE_JACK
            source = JackSource::open(o.inputs, o.connectPorts, error);
            break;
#else
            *error = "this trhost was built without JACK support";
            return nullptr;
#endif
        case HostOptions::Source::kAlsa:
#ifdef TRHOST_HAVE_ALSA
            source = AlsaSource::open(o.sourcePath, o.inputs, o.sampleRate, error);
            break;
#else
            *error = "this trhost was built without ALSA support";
            return nullptr;
#endif
        default:
            return nullptr;
    }
    if (!source) return nullptr;
    // The source may have changed since resolveSource looked, for example a JACK server restarted
    // at 48000 Hz after 44100 was settled. Going on would record at the wrong speed or with the
    // wrong number of pins.
    if (source->channels() != o.inputs || source->sampleRate() != o.sampleRate) {
        const std::string name = o.source == HostOptions::Source::kFile   ? o.sourcePath
                                 : o.source == HostOptions::Source::kAlsa ? "ALSA"
                                                                          : "JACK";
        *error = name + " gives " + std::to_string(source->channels()) + " channels at " +
                 std::to_string(source->sampleRate()) + " Hz; the host runs " +
                 std::to_string(o.inputs) + " inputs at " + std::to_string(o.sampleRate) + " Hz";
        return nullptr;
    }
    return source;
}
