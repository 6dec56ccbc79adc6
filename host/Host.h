// The substitute host: loads the plug-in library, answers its requests and
// drives it. One Host at a time (the callback finds it through a global).
//
// Threads: created and used on the Qt thread; process calls come from the
// host's own processing thread, under processLock (kOpEnterLock/kOpLeaveLock).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "abi/VXEffect.h"
#include "host/HostOptions.h"

class QWidget;

class Host {
public:
    explicit Host(const HostOptions& options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the library and creates the plug-in object; false with a message.
    bool load(std::string* error);
    // Ends the plug-in object when trhost ends and nothing is shown any
    // more: its settings stream (settings()) and the editor's LogScale
    // (closedLogScale()) are kept first, then it is deleted. A recording it
    // still makes is closed as it stands, without the take being opened
    // again for viewing (which stop() does). The library stays loaded.
    void closePlugIn();
    bool closedLogScale() const { return closedLogScale_; }
    VXEffect* effect() const { return effect_; }
    QWidget* editor() const;
    const std::string& pluginName() const { return name_; }

    // The plug-in's settings stream, kept for the project file (host/Project.h).
    const std::vector<uint8_t>& settings() const { return settings_; }
    void setSettings(std::vector<uint8_t> bytes);
    // Asks the plug-in to store its settings, then keeps them.
    void saveSettings();
    void loadSettings();

    // The host's settings as they are now: the command line's, with the
    // input count and pin formats the plug-in asked for since.
    const HostOptions& options() const { return options_; }
    // Takes another source, input count, rate, block and pin format (a
    // project opened while the host runs); never while processing runs.
    void reconfigure(const HostOptions& options);
    // Called on the Qt thread after the plug-in changed the input count or a
    // pin's format (opcodes 2 and 6).
    void setPinsChanged(std::function<void()> onChange) { pinsChanged_ = std::move(onChange); }

    void setHostWindow(QWidget* w) { hostWindow_ = w; }
    int modalDepth() const { return modalDepth_; }
    int inputCount() const { return options_.inputs; }
    const PinBuffer& pinFormat(int pin) const { return pins_.at(pin); }
    // Opcode 2 requests with (0, 0): the plug-in's sign that it refused the
    // file its settings named (the input count stays as it was).
    int refusals() const { return refusals_; }
    // Why the plug-in refused the last file asked of it, in its own words
    // (asked of its editor window); empty when it does not say.
    std::string lastRefusal() const;
    // Opcode 2 requests of any count.
    int inputRequests() const { return inputRequests_; }
    int lastInputRequest() const { return lastInputRequest_; }

    // Runs one process call under the processing lock.
    int process(PinBuffer** inputs);

    static int callback(VXEffect* effect, int opcode, intptr_t a, intptr_t b);

private:
    int handle(int opcode, intptr_t a, intptr_t b);
    void resizePins(int count);
    // Where the plug-in is looked for without --plugin, in order.
    static std::vector<std::string> defaultPluginPaths();

    HostOptions options_;
    void* library_ = nullptr;
    VXEffect* effect_ = nullptr;
    std::string name_;
    std::vector<PinBuffer> pins_;
    std::vector<uint8_t> settings_;
    size_t readPos_ = 0;
    int modalDepth_ = 0;
    QWidget* hostWindow_ = nullptr;
    std::recursive_mutex processLock_;
    int lockDepth_ = 0;  // kOpEnterLock spans held by the Qt thread
    int refusals_ = 0;
    int inputRequests_ = 0;
    int lastInputRequest_ = -1;
    bool closedLogScale_ = false;
    std::function<void()> pinsChanged_;
};
