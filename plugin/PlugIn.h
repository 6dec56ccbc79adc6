// The writer plug-in object the host creates through LoadEffect. It owns the
// editor dialog, answers the host's operations, decides when recording
// starts and stops, hands every input block to the recorder and stores its
// settings through the host.
//
// Owner: the host, from LoadEffect until it deletes the object. Threads: see
// abi/VXEffect.h (process on the host's processing thread, everything
// else on the Qt event loop's thread). process never blocks, traces nothing
// and reads the recorder only between the editor's kOpEnterLock/kOpLeaveLock
// spans; a host that calls process inside such a span breaks the interface.
//
// Hosts that break the rules get the safe behaviour:
// - a null pin array, a null first pin, a first pin of length 0 or less or
//   of a negative frame count: the block is refused, nothing is written;
// - a later pin that is null, has no samples, names no sample type or
//   several, or holds fewer frames than the first pin: its channel records
//   silence for that block (the sample width is unknown, or reading would
//   pass the array's end); a pin array shorter than the input count it
//   announced cannot be seen and must be padded with null entries;
// - a block of more frames than the announced block length is written whole,
//   in pieces of that length;
// - process on two threads at once: a block that arrives while another is
//   written is refused;
// Each kind of bad block is traced once a recording, from the editor's
// thread (the live tick or the recording's close).
// - a run announced with a block length of 0 or less, or of more than
//   16 Mi frames: nothing is prepared or recorded, and a "Warning!" box
//   says why;
// - kOpEnterLock and kOpLeaveLock that do nothing: blocks that meet a stop,
//   a start or a file change are lost (each one already begun is finished
//   first), never the editor;
// - process before start or after stop records nothing;
// - the start of recording that process asks for while a modal step of the
//   editor runs (a file loading, a scan, a box) begins once it has ended;
// - stop without start, or a second stop, only resets the controls;
// - start again without a stop is ignored (traced): the run and its
//   recording go on, nothing recorded is truncated;
// - loadSettings from a host that answers nothing (zeros, no callback)
//   restores the defaults and, with no stored path, opens, prepares and
//   refuses nothing and shows no warning;
// - openFile or loadSettings (with a path) while a take runs ends the take
//   as stop would, keeping its frames, records nothing more in that run,
//   and says so in a trace and a box;
// - delete during a modal step (the loading or scanning dialog, a box, a
//   file dialog: a nested loop in which the host's events still run): the
//   destructor ends the running progress dialog, stops and joins its
//   worker, and frees every object once; each frame of the plug-in that
//   ran the loop sees the deletion when it returns and returns at once,
//   up to the host's own call, without calling the host again (a step's
//   closing kOpModal is not sent).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "abi/VXEffect.h"
#include "editor/EditorOwner.h"
#include "editor/PropDialog.h"
#include "plugin/SettingsStream.h"
#include "support/FileAccess.h"
#include "support/LifeToken.h"

namespace trw {

class PlugIn : public VXEffect {
public:
    PlugIn(HostCallback callback, int factoryArg2, int factoryArg3);
    ~PlugIn() override;

    // Creates the editor window, hidden; false when that fails.
    bool createEditor();

    void getName(char* name) override;
    void start() override;
    int process(PinBuffer** inputs, intptr_t arg2, intptr_t arg3) override;
    void stop() override;
    bool getPinName(int index, int direction, char* name) override;
    int hostQuery(int a, intptr_t b) override;
    int openFile(int kind, const char* path, int unused) override;
    int getStreamInfo(int unused, int stream, StreamInfo* info) override;
    void* getWindow() override;
    int setPlayState(int state) override;
    void saveSettings() override;
    void loadSettings() override;
    void setPinConnected(int direction, int pin, uint8_t connected) override;

    // Starts recording on the editor's thread (from start, or on the
    // editor's message kMsgStartRecording, which starts nothing once the
    // host stopped).
    void startRecording();

    // Sends a request to the host; 0 without a host.
    int callHost(int opcode, intptr_t a = 0, intptr_t b = 0) {
        return hostCallback ? hostCallback(this, opcode, a, b) : 0;
    }

    PropDialog& editorDialog() { return *editor; }
    uint8_t connectedInputMask() const { return connectedInputs; }
    bool isArmed() const { return armed; }
    bool isRecording() const { return recording.load(); }

private:
    // The editor's way back to this object.
    class EditorLink : public EditorOwner {
    public:
        explicit EditorLink(PlugIn& p) : plugIn(p) {}
        int callHost(int opcode, intptr_t a, intptr_t b) override {
            return plugIn.callHost(opcode, a, b);
        }
        int inputCount() override { return plugIn.getInputCount(); }
        void requestInputs(int count, PinBuffer* format) override {
            plugIn.hostRequest(count, reinterpret_cast<intptr_t>(format));
        }
        void startRequested() override;

    private:
        PlugIn& plugIn;
    };

    // Shows the file a settings stream names, or makes it the file the next
    // recording goes to (creating nothing), or refuses it.
    void restoreStoredFile(std::string file, bool append);
    // The Yes/No question before a file that holds data is recorded over.
    bool askRecordOver(const std::string& file, const std::string& why);
    // Ends a take the host's run still feeds, before another file replaces
    // it (cause: what the host did): its frames are kept, the rest of the
    // run records nothing, and a trace and a box say so.
    void endRunningTake(const char* cause);
    // A "Warning!" box naming the file and what failed.
    void warnRefused(const trw::FileStatus& status, const std::string& path);
    // A "Warning!" box with an information icon, and its text traced.
    void warn(const std::string& text);

    EditorLink link{*this};
    std::unique_ptr<PropDialog> editor;
    LifeToken life;  // watched across every call that may run a modal step
    bool armed = false;
    uint8_t connectedInputs = 0;
    std::atomic<bool> recording{false};
    std::atomic<bool> startRequested{false};
    std::atomic<bool> running{false};  // between the host's start and stop
};

// The plug-in's name as the host sees it, a 12-byte field.
void copyPlugInName(char* field);

// The settings stream's sizes (layout in plugin/SettingsStream.h).
constexpr int kSettingsPathBytes = int(settings_stream::kPathBytes);
constexpr int kSettingsBytes = int(settings_stream::kBytes);

}  // namespace trw
