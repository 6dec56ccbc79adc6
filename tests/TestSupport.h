// Helpers shared by the tests: temporary folders and a pumped event loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for its lifetime, then restores it (or
// removes it when it was not set).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool wasSet_ = false;
};

// Makes a folder read-only for everyone, root included: a read-only bind
// mount of itself when the process may mount (root), else mode 0555.
// usable() is false when neither can stop this process from writing there;
// tests then skip with the reason.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder);
    ~ReadOnlyFolder();
    bool usable() const { return usable_; }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    bool usable_ = false;
    std::string why_;
};

// Handles Qt events until done() or the time-out; returns done().
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Handles Qt events for a while.
void pumpFor(std::chrono::milliseconds duration);

}  // namespace testing_support
