// The play of the file the plug-in's editor shows, as trhost's Play, Stop
// and Loop do it: the editor is asked what it shows (the file, its format,
// the cursor and the selection: abi/EditorMessages.h), the selection is
// played when there is one, else from the cursor to the end, through the
// device (host/PlayOutput.h) by a player (host/Player.h); the editor is
// told the play position at the display's rate, and draws the play line.
//
// Owner: the transport window or trhost's main. Threads: the Qt thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/PlayFile.h"
#include "host/PlayOutput.h"

class Player;
class QTimer;

struct PlaybackOptions {
    PlayOutputOptions output;
    std::string channels;  // --play-channels, "" for all
};

// What the editor shows to play: the file, and frames first..last (both
// included). False with one line when it shows nothing that can be played.
bool askEditorWhatToPlay(QWidget* editor, PlaySpec* spec, int64_t* first, int64_t* last,
                         bool* selection, std::string* error);

class Playback : public QObject {
public:
    explicit Playback(PlaybackOptions options, QObject* parent = nullptr);
    ~Playback() override;

    // Plays what the editor shows; false with one line (nothing shown, no
    // device, a file it cannot read).
    bool play(QWidget* editor, std::string* error);
    // Plays frames first..last of a file with a play line in editor (which
    // may be null).
    bool play(QWidget* editor, const PlaySpec& spec, int64_t first, int64_t last,
              std::string* error);
    void stop();
    bool playing() const { return player_ != nullptr; }
    // Loop: a selection played starts again at its first frame after its
    // last, until stopped. While playing, the disk reader takes it at once;
    // the loops it had already read ahead (a second at most) still play.
    void setLoop(bool on);
    bool loop() const { return loop_; }

    // The file frame heard now; -1 while not playing.
    int64_t position() const { return position_; }
    int64_t underruns() const;
    int64_t xruns() const;
    // One line on the play that ended or runs: frames, device, underruns.
    std::string summary() const;
    // A read of the file failed during the play (the play ended).
    const std::string& failure() const { return failure_; }
    // Called once a play has ended by itself (not by stop()).
    void setOnEnded(std::function<void()> f) { onEnded_ = std::move(f); }
    // Called at each move of the play line, and when the play ends.
    void setOnTick(std::function<void()> f) { onTick_ = std::move(f); }

private:
    void tick();
    void end(bool byItself);
    void sendPosition(int64_t frame);

    PlaybackOptions options_;
    QPointer<QWidget> editor_;
    std::unique_ptr<PlayOutput> output_;
    // The device of the last play, kept ready for the next one (a JACK
    // client stays connected), for plays of idleChannels_ channels.
    std::unique_ptr<PlayOutput> idle_;
    int idleChannels_ = 0;
    int outputChannels_ = 0;
    std::unique_ptr<Player> player_;
    QTimer* timer_;
    bool loop_ = false;
    int64_t position_ = -1;
    int64_t first_ = 0, last_ = 0;
    std::string path_, device_, failure_;
    int64_t underruns_ = 0, xruns_ = 0;  // of the play that ended
    int64_t xrunBase_ = 0;               // the device's count when the play began
    std::function<void()> onEnded_, onTick_;
};
