/*
 * Loads the plug-in library, creates its effect object and answers what the effect asks for.
 * Control runs both ways: the host calls the effect to process and to move settings, and the
 * effect calls back through a static function that finds the host by a global and dispatches on
 * the opcode. Pin formats, the input count and the settings stream are the state both sides
 * change. Process calls and reconfiguring hold one lock, which the plug-in can also take by
 * request.
 */
#include "host/Host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QWidget>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "abi/EditorMessages.h"
#include "host/Project.h"
#include "platform/WindowMessage.h"
#include "support/FileAccess.h"

namespace {
// The callback's arguments carry no Host, so the one constructed last is kept here.
Host* current = nullptr;
}

Host::Host(const HostOptions& options) : options_(options) {
    // Set before load(), because the plug-in receives the callback while it is being created and
    // may use it at once.
    current = this;
    resizePins(options_.inputs);
}

Host::~Host() {
    // The destructor's code lies in the library, so the object must go before dlclose. The global
    // is still set at this point, so requests made during destruction are answered.
    delete effect_;  // the plug-in's virtual destructor
    effect_ = nullptr;
    if (library_) dlclose(library_);
    if (current == this) current = nullptr;
}

#ifndef TRHOST_PLUGIN_SUBDIR
#define TRHOST_PLUGIN_SUBDIR "../lib/trwriter"
#endif

std::vector<std::string> Host::defaultPluginPaths() {
    char exe[PATH_MAX] = {};
    // readlink writes no terminator, so the returned length bounds the string. If it fails, the
    // search falls back to the current folder.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string("./trhost");
    // For /usr/bin/trhost this keeps "/usr/bin/", and the default subfolder then normalises to
    // /usr/lib/trwriter/libtrwriter.so.
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    // Beside trhost in the build tree; the installed plug-in folder.
    const std::string installed =
        std::filesystem::path(dir + TRHOST_PLUGIN_SUBDIR "/libtrwriter.so").lexically_normal();
    return {dir + "libtrwriter.so", installed};
}

void Host::resizePins(int count) {
    PinBuffer format{};
    format.flags = options_.pinFlags;
    // An explicit length wins, then the play-buffer flag, then the scalar flag, and the block
    // length is the fallback.
    if (options_.pinLength > 0)
        format.length = options_.pinLength;
    else if (options_.pinFlags & kPinPlayBuffer)
        format.length = options_.sampleRate;
    else if (options_.pinFlags & kPinScalar)
        format.length = 1;
    else
        format.length = options_.blockFrames;
    format.frames = options_.blockFrames;
    // Once pins exist, the first one's format is copied to all and the options above no longer
    // count. Callers wanting the options applied must empty pins_ first.
    if (!pins_.empty()) format = pins_.front();
    // At least one pin stays even for a count of 0, because pins_.front() is read without a check.
    pins_.assign(size_t(count < 1 ? 1 : count), format);
}

bool Host::load(std::string* error) {
    std::string path = options_.pluginPath;
    if (path.empty()) {
        const std::vector<std::string> places = defaultPluginPaths();
        for (const std::string& place : places)
            if (trw::isRegularFile(place)) {
                path = place;
                break;
            }
        if (path.empty()) {
            *error = "no plug-in library: no file at " + places[0];
            for (size_t i = 1; i < places.size(); ++i) *error += " or at " + places[i];
            *error += " (--plugin PATH names one)";
            return false;
        }
    }
    // A name without a slash is the file of that name here: dlopen would
    // search the library path for it instead.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here with a message rather than at a later call.
    // RTLD_LOCAL keeps the plug-in's symbols from libraries loaded afterwards.
    library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        *error = std::string("cannot load ") + path + ": " + dlerror();
        return false;
    }
    auto info =
        reinterpret_cast<void (*)(char*, int*, EffectInfo*)>(dlsym(library_, "GetInfoEffect"));
    auto make =
        reinterpret_cast<VXEffect* (*)(HostCallback, int, int)>(dlsym(library_, "LoadEffect"));
    if (!info || !make) {
        *error = path + " exports no LoadEffect / GetInfoEffect";
        return false;
    }
    char name[13] = {};
    int value = 0;
    EffectInfo ei{};
    info(name, &value, &ei);
    name_ = name;
    // Until this returns, effect_ is null, so process(), saveSettings() and loadSettings() do
    // nothing if reached from inside it.
    effect_ = make(&Host::callback, 0, 0);
    if (!effect_) {
        *error = "the plug-in refused to load (set TRWRITER_TRACE=1 to see why)";
        return false;
    }
    return true;
}

void Host::closePlugIn() {
    if (!effect_) return;
    // Both the log scale and the settings are fetched from the living effect, so they come before
    // the delete. A second call finds no effect and keeps the values.
    closedLogScale_ = project::editorLogScale(editor());
    saveSettings();
    delete effect_;
    effect_ = nullptr;
}

QWidget* Host::editor() const {
    return effect_ ? static_cast<QWidget*>(effect_->getWindow()) : nullptr;
}

std::string Host::lastRefusal() const {
    QWidget* window = editor();
    if (!window) return {};
    char text[1024] = {};
    const intptr_t length =
        platform::sendWindowMessage(window, editor_messages::kLastRefusal,
                                    reinterpret_cast<intptr_t>(text), intptr_t(sizeof text));
    // The reply's length serves just as a yes or no. strnlen finds the text's end and stays within
    // the buffer even without a terminator.
    return length > 0 ? std::string(text, strnlen(text, sizeof text)) : std::string();
}

void Host::reconfigure(const HostOptions& o) {
    // Keeps process() out while the pins are replaced.
    std::lock_guard lock(processLock_);
    options_.source = o.source;
    options_.sourcePath = o.sourcePath;
    options_.connectPorts = o.connectPorts;
    options_.inputs = o.inputs;
    options_.sampleRate = o.sampleRate;
    options_.blockFrames = o.blockFrames;
    options_.pinFlags = o.pinFlags;
    options_.pinLength = o.pinLength;
    // Without this, resizePins() would copy the old first pin and ignore the new flags and
    // lengths.
    pins_.clear();
    resizePins(options_.inputs);
}

void Host::setSettings(std::vector<uint8_t> bytes) {
    settings_ = std::move(bytes);
    readPos_ = 0;
}

void Host::saveSettings() {
    if (!effect_) return;
    // The effect delivers its stream through kOpStoreSettings, which appends, so an old stream
    // would otherwise stay in front of the new one.
    settings_.clear();
    effect_->saveSettings();
}

void Host::loadSettings() {
    // With no stream kept, the effect is not called at all, rather than being fed zeros.
    if (!effect_ || settings_.empty()) return;
    readPos_ = 0;
    effect_->loadSettings();
}

int Host::process(PinBuffer** inputs) {
    // The mutex is recursive, so a plug-in that asks for the lock from within process() on the
    // same thread does not block itself.
    std::lock_guard lock(processLock_);
    return effect_ ? effect_->process(inputs, 0, 0) : 0;
}

int Host::callback(VXEffect* effect, int opcode, intptr_t a, intptr_t b) {
    if (!current) return 0;
    return current->handle(opcode, a, b);
}

int Host::handle(int opcode, intptr_t a, intptr_t b) {
    auto* record = reinterpret_cast<PinBuffer*>(b);
    switch (opcode) {
        case kOpSetInputCount:
            // Counted before any test, so refused and out-of-range requests show up too.
            ++inputRequests_;
            lastInputRequest_ = int(a);
            if (a == 0 && b == 0) {
                // The refusal of a stored file: the host keeps its pins (a
                // project that named the file keeps its inputs).
                ++refusals_;
                return 0;
            }
            if (a >= 0 && a <= 8) {
                if (record) {
                    PinBuffer f{};
                    f.flags = record->flags;
                    f.length = record->length;
                    f.frames = record->frames > 0 ? record->frames : options_.blockFrames;
                    // Written to the present pins first because resizePins() spreads the front
                    // one: with 2 pins and a request for 4, all 4 end up with this format.
                    pins_.assign(pins_.size(), f);
                }
                options_.inputs = int(a);
                resizePins(int(a));
                if (pinsChanged_) pinsChanged_();
            }
            return 0;
        case kOpQuery:
            return 0;
        case kOpSetPinFormat:
            if (record && a >= 0 && size_t(a) < pins_.size()) {
                // Changes this pin alone, and lasts until the next count change, when pin 0's
                // format is copied over every pin.
                PinBuffer& p = pins_[size_t(a)];
                p.flags = record->flags;
                p.length = record->length;
                // The block length stays the host's; the record's word 4 is the
                // plug-in's wish for the vector length.
                if (pinsChanged_) pinsChanged_();
            }
            return 0;
        case kOpGetInputFormat:
            if (record) {
                // The pin number in a is not looked at; the first pin answers for all.
                const PinBuffer& p = pins_.front();
                record->flags = p.flags;
                record->length = p.length;
                record->frames = p.frames;
            }
            return 0;
        case kOpSampleRate:
            return options_.sampleRate;
        case kOpStoreSettings:
            if (record && a > 0) {
                auto* bytes = reinterpret_cast<const uint8_t*>(b);
                settings_.insert(settings_.end(), bytes, bytes + a);
            }
            return 0;
        case kOpReadSettings:
            if (b && a > 0) {
                auto* out = reinterpret_cast<uint8_t*>(b);
                size_t want = size_t(a);
                size_t have = readPos_ < settings_.size() ? settings_.size() - readPos_ : 0;
                // Reads past the end are padded: with 10 bytes stored and 4 read, a request for 8
                // gets 6 bytes and 2 zeros.
                size_t n = want < have ? want : have;
                if (n) std::memcpy(out, settings_.data() + readPos_, n);
                if (n < want) std::memset(out + n, 0, want - n);
                readPos_ += n;
            }
            return 0;
        case kOpPlayBufferScaling:
            return options_.scaling;
        case kOpModal:
            // Zero enters a modal state, any other value leaves it. Nested dialogs disable the
            // window once, and it comes back when the outermost ends; a surplus leave is ignored.
            if (a == 0) {
                if (modalDepth_++ == 0 && hostWindow_) hostWindow_->setEnabled(false);
            } else if (modalDepth_ > 0 && --modalDepth_ == 0 && hostWindow_) {
                hostWindow_->setEnabled(true);
            }
            return 0;
        case kOpInputCount:
            return options_.inputs;
        case kOpOutputCount:
            return options_.outputs;
        case kOpEnterLock:
            processLock_.lock();
            ++lockDepth_;
            return 0;
        case kOpLeaveLock:
            // A leave with no enter outstanding is dropped, since unlocking a mutex that is not
            // held is undefined. The count changes while the lock is still held.
            if (lockDepth_ > 0) {
                --lockDepth_;
                processLock_.unlock();
            }
            return 0;
        case kOpRecordingStarts:
            return 0;
        default:
            return 0;
    }
}
