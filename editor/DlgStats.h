// The modal progress dialog of the figures of a selection ("Scanning ...",
// the scan dialog's template): runs runSampleStats over the strips'
// channels on a worker thread, shows how far it has come and offers
// "Stop". The figures go to the caller only when it ends with OK.
//
// Owner: the view coordinator, for the duration of its statistics command;
// made on the heap as a child of the editor and held by a QPointer. When
// the host deletes the plug-in while it runs, the editor deletes it first:
// the destructor signals the stop event, lets a send the worker waits in
// go, joins the worker, and run() returns kIdDestroyed to a caller that
// must then touch nothing. Threads: the editor's; the worker reads its own
// copy of the channel records (whose streams stay open and untouched while
// the dialog is modal: it reads with pread) and reports by a synchronous
// send (the total) and posted messages (progress, end); "Stop" reaches it
// through an auto-reset event it polls before every read.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/Dialog.h"
#include "recording/ChannelRecord.h"
#include "recording/SampleStats.h"

namespace trw {

class DlgStats : public platform::Dialog, private StatsReport {
public:
    DlgStats(std::vector<ChannelRecord> channels, int64_t start, int64_t end,
             LevelReference reference, QWidget* parent = nullptr);
    ~DlgStats() override;

    // Runs the dialog; kIdOk when the figures were made (or a read failed:
    // result().failure says so), kIdCancel after "Stop", once the worker has
    // ended and been joined; kIdDestroyed when the dialog was deleted
    // meanwhile.
    int run();
    const StatsResult& result() const { return result_; }
    bool workerStarted() const { return started_; }
    int64_t total() const { return total_; }

protected:
    bool onInitDialog() override;
    void onTimer(unsigned timerId) override;
    intptr_t onMessage(unsigned id, intptr_t wParam, intptr_t lParam) override;
    void onCommand(int id, int notification) override;
    void onOK() override {}
    void onCancel() override { stop(); }

private:
    void begin(int64_t total) override;
    void progress(int64_t done) override;
    bool stopRequested() override;
    void stop();

    std::vector<ChannelRecord> channels_;
    int64_t start_;
    int64_t end_;
    LevelReference reference_;
    StatsResult result_;
    int64_t total_ = 0;
    int barShift_ = 0;
    bool started_ = false;
    bool stopPressed_ = false;  // the editor's thread only
    std::atomic<bool> stopFlag_{false};
    std::atomic<bool> workerDone_{false};
    platform::AutoResetEvent stopEvent_;
    std::thread worker_;
};

}  // namespace trw
