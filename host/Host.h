// The substitute host: loads the plug-in library, answers its requests and
// drives it. One Host at a time (the callback finds it through a global).
//
// Threads: created and used on the Qt thread; process calls come from the
// host's own processing thread, under processLock (opcodes 131/132).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "plugin/VXEffect.h"

class QWidget;

class Host {
public:
    explicit Host(const HostOptions& options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the library and creates the plug-in object; false with a message.
    bool load(std::string* error);
    VXEffect* effect() const { return effect_; }
    QWidget* editor() const;
    const std::string& pluginName() const { return name_; }

    // The settings stream kept for the project file.
    bool readProject(std::string* error);
    bool writeProject(std::string* error);
    const std::vector<uint8_t>& settings() const { return settings_; }
    void setSettings(std::vector<uint8_t> bytes);
    // Asks the plug-in to store its settings, then keeps them.
    void saveSettings();
    void loadSettings();

    void setHostWindow(QWidget* w) { hostWindow_ = w; }
    int modalDepth() const { return modalDepth_; }
    int inputCount() const { return options_.inputs; }
    const PinBuffer& pinFormat(int pin) const { return pins_.at(pin); }

    // Runs one process call under the processing lock.
    int process(PinBuffer** inputs);

    static int callback(VXEffect* effect, int opcode, intptr_t a, intptr_t b);

private:
    int handle(int opcode, intptr_t a, intptr_t b);
    void resizePins(int count);
    static std::string defaultPluginPath();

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
    int lockDepth_ = 0;  // opcode 131 spans held by the Qt thread
};
