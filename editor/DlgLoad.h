// The modal "Loading File ..." dialog: starts the loader on a worker thread
// and shows its progress in whole percentages until it ends. Its Stop button
// (or Escape) asks the loader to stop at its next chunk; the dialog ends
// when it has. The same dialog runs a decode into the decode cache.
//
// Owner: the caller, for the duration of run(); made on the heap as a child
// of the editor and held by a QPointer. When the host deletes the plug-in
// while it runs, the editor deletes it first: the destructor stops the
// loader (it tests a stop flag every chunk), lets a send it waits in go,
// joins it, and run() returns kIdDestroyed to a caller that must then touch
// nothing. Threads: the editor's; the worker reports through synchronous
// sends (start, progress) and a posted message (end).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/Dialog.h"
#include "recording/FileViewer.h"

namespace trw {

class DlgLoad : public platform::Dialog, private trw::LoadProgress {
public:
    // The loader job that runs on the worker.
    using Job = std::function<void(trw::LoadProgress*)>;
    explicit DlgLoad(trw::FileViewer& manager, QWidget* parent = nullptr);
    DlgLoad(Job job, QWidget* parent);
    ~DlgLoad() override;

    // Runs the dialog; returns when the loader has ended and its thread is
    // joined, or kIdDestroyed when the dialog was deleted meanwhile.
    int run();

    bool isFinished() const { return finished; }
    int shownPercent() const { return lastPercent; }
    // Stop or Escape asked the loader to stop.
    bool stopAsked() const { return stopping.load(); }

protected:
    bool onInitDialog() override;
    void onTimer(unsigned timerId) override;
    intptr_t onMessage(unsigned id, intptr_t wParam, intptr_t lParam) override;
    void onOK() override;
    void onCancel() override;
    void onCommand(int id, int notification) override;
    void onClose() override;

private:
    void loadStarted(int64_t firstByte, int64_t lastByte) override;
    void loadProgress(int64_t position) override;
    bool loadStopped() override { return stopping.load(std::memory_order_relaxed); }

    Job job;
    bool finished = false;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    int lastPercent = -1;
    int barShift = 0;
    std::thread worker;
    std::atomic<bool> workerDone{false};
    std::atomic<bool> stopping{false};
};

}  // namespace trw
