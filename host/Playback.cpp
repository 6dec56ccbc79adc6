/*
 * Runs one play at a time, tying an editor widget, a Player and a PlayOutput together. play()
 * takes the file and range, opens or reuses a device, primes a Player for that device's channels
 * and rate, and only then starts the device and the timer. Each tick turns the frames heard so far
 * into a file frame, sends it to the editor and looks for the end. end() takes the play down and
 * keeps its counters for summary(); a new play first ends the one before.
 */
#include "host/Playback.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "abi/EditorMessages.h"
#include "host/PlayMix.h"
#include "host/Player.h"
#include "platform/WindowMessage.h"

namespace em = editor_messages;

bool askEditorWhatToPlay(QWidget* editor, PlaySpec* spec, int64_t* first, int64_t* last,
                         bool* selection, std::string* error) {
    if (!editor) {
        *error = "nothing to play: there is no editor";
        return false;
    }
    char path[4096];
    const intptr_t length = platform::sendWindowMessage(
        editor, em::kShownFile, reinterpret_cast<intptr_t>(path), intptr_t(sizeof path));
    // A reply that is empty or as long as the buffer is refused, so the longest path taken is 4095
    // bytes. The format is asked for only once the path is good.
    em::ShownFormat f{};
    if (length <= 0 || length >= intptr_t(sizeof path) ||
        platform::sendWindowMessage(editor, em::kShownFormat, reinterpret_cast<intptr_t>(&f),
                                    intptr_t(sizeof f)) != 1) {
        *error = "nothing to play: the editor shows no file";
        return false;
    }
    spec->path.assign(path, size_t(length));
    spec->format = f.format;
    spec->channels = f.channels;
    spec->sampleRate = f.sampleRate;
    spec->sampleType = f.sampleType;
    spec->dataStart = f.dataStart;
    spec->frames = f.frames;
    int64_t range[2] = {0, 0};
    *selection = platform::sendWindowMessage(editor, em::kSelection,
                                             reinterpret_cast<intptr_t>(range), 0) == 1;
    if (*selection) {
        *first = range[0];
        *last = range[1];
    } else {
        // Without a selection the play starts at the cursor, a negative one counting as 0.
        // Player::prepare turns a last of -1 into the file's final frame.
        const intptr_t cursor = platform::sendWindowMessage(editor, em::kCursor, 0, 0);
        *first = std::max<int64_t>(0, cursor);
        *last = -1;
    }
    return true;
}

Playback::Playback(PlaybackOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), timer_(new QTimer(this)) {
    // The line moves at the display's rate.
    double hz = 60;
    if (const QScreen* s = QGuiApplication::primaryScreen(); s && s->refreshRate() >= 20)
        hz = std::min(s->refreshRate(), 240.0);
    // Rounded to whole milliseconds: 60 Hz gives 17, the cap of 240 Hz gives 4.
    timer_->setInterval(int(std::lround(1000.0 / hz)));
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

Playback::~Playback() {
    stop();
    // stop() may just have put the device into idle_, so this has to come after it.
    idle_.reset();
}

bool Playback::play(QWidget* editor, std::string* error) {
    PlaySpec spec;
    int64_t first = 0, last = -1;
    bool selection = false;
    if (!askEditorWhatToPlay(editor, &spec, &first, &last, &selection, error)) return false;
    return play(editor, spec, first, last, error);
}

bool Playback::play(QWidget* editor, const PlaySpec& spec, int64_t first, int64_t last,
                    std::string* error) {
    stop();
    failure_.clear();
    Player::Config config;
    config.spec = spec;
    config.first = first;
    config.last = last;
    config.loop = loop_;
    if (!options_.channels.empty() &&
        !parsePlayChannels(options_.channels, spec.channels, &config.channels, error))
        return false;
    const int played = config.channels.empty() ? spec.channels : int(config.channels.size());
    std::unique_ptr<PlayOutput> output;
    // An idle device is reused only for the same channel count; a file at another rate is left to
    // the Player's conversion. One that does not fit is closed before another is opened.
    if (idle_ && idleChannels_ == played) output = std::move(idle_);
    idle_.reset();
    if (!output) output = openPlayOutput(options_.output, played, spec.sampleRate, error);
    if (!output || !output->connect(error)) return false;
    auto player = std::make_unique<Player>();
    if (!player->prepare(config, output->channels(), output->rate(), error)) return false;
    if (!output->start(player.get(), error)) {
        // On return player is destroyed before output, so the device must stop before the source
        // it renders from goes.
        output->stop();
        return false;
    }
    editor_ = editor;
    path_ = spec.path;
    device_ = output->describe();
    first_ = player->first();
    last_ = player->last();
    underruns_ = xruns_ = 0;
    // A reused device may count on across plays: with a base of 7, a count of 9 means 2 xruns in
    // this play.
    xrunBase_ = output->xruns();
    outputChannels_ = played;
    player_ = std::move(player);
    output_ = std::move(output);
    position_ = first_;
    sendPosition(position_);
    timer_->start();
    return true;
}

void Playback::setLoop(bool on) {
    loop_ = on;
    if (player_) player_->setLoop(on);
}

int64_t Playback::underruns() const {
    return player_ ? player_->underruns() : underruns_;
}

int64_t Playback::xruns() const {
    return output_ ? output_->xruns() - xrunBase_ : xruns_;
}

void Playback::sendPosition(int64_t frame) {
    if (editor_) platform::sendWindowMessage(editor_, em::kSetPlayPosition, intptr_t(frame), 0);
}

void Playback::tick() {
    if (!player_) return;
    position_ = player_->filePosition(output_->heardFrames());
    sendPosition(position_);
    if (onTick_) onTick_();
    // After a failed read the play ends as soon as the ring is empty, without waiting for the
    // device to finish.
    if (output_->finished() || (player_->drained() && !player_->failure().empty())) end(true);
}

// With no play on, this only stops the timer. The device is detached before the player is stopped
// and freed, since the device's thread renders from that player.
void Playback::end(bool byItself) {
    timer_->stop();
    if (!player_) return;
    const bool ready = output_->detach();
    player_->stop();
    // Copied before the resets below: underruns(), xruns() and summary() rely on these copies once
    // player_ and output_ are gone.
    failure_ = player_->failure();
    underruns_ = player_->underruns();
    xruns_ = output_->xruns() - xrunBase_;
    if (ready) {
        idle_ = std::move(output_);
        idleChannels_ = outputChannels_;
    }
    output_.reset();
    player_.reset();
    position_ = -1;
    sendPosition(-1);
    if (onTick_) onTick_();
    // Comes last, when playing() is already false, so the callback finds the play fully taken
    // down.
    if (byItself && onEnded_) onEnded_();
}

void Playback::stop() {
    end(false);
}

std::string Playback::summary() const {
    // Both ends count: 100:299 is 200 frames. A loop is counted once, however often it went round.
    const int64_t frames = last_ - first_ + 1;
    std::string text = "played frames " + std::to_string(first_) + ":" + std::to_string(last_) +
                       " of " + path_ + " (" + std::to_string(frames) + " frames) through " +
                       device_ + "; " + std::to_string(underruns()) + " underruns";
    if (const int64_t x = xruns()) text += ", " + std::to_string(x) + " device xruns";
    if (!failure_.empty()) text += "; the play ended early: " + failure_;
    return text;
}
