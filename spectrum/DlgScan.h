// The modal "Scanning ..." dialog: runs the scan of a range of frames over
// the spectrum view's channels on a worker thread, shows how far it has come
// and offers "Stop". The results go to the view only when the dialog ends
// with OK.
//
// Owner: the spectrum view, for the duration of its scan command; made on
// the heap as the view's child and held by a QPointer. When the host
// deletes the plug-in while it runs, the editor deletes it first: the
// destructor signals the stop event, lets a send the worker waits in go,
// joins the worker, and run() returns kIdDestroyed to a caller that must
// then touch nothing. Threads: the editor's; the worker reads the view's
// channel records (unchanged while the dialog is modal) and reports by a
// synchronous send (the total) and posted messages (progress, end); "Stop"
// reaches it through an auto-reset event it polls before every frame. The
// scan's helper threads (one a core) are the worker's: it joins them before
// it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/Dialog.h"
#include "recording/ChannelRecord.h"
#include "spectrum/SpectrumScan.h"

namespace trw {

// Test seam: while set, every scan's worker calls it after its last frame,
// before it posts its end (the moment a Stop may cross that post).
void setScanEndHold(std::function<void()> hold);

class DlgScan : public platform::Dialog, private ScanReport {
public:
    DlgScan(const ChannelRecord* channels, int channelCount, int windowType, double overlap,
            int64_t start, int64_t end, QWidget* parent = nullptr);
    ~DlgScan() override;

    // Runs the dialog; returns kIdOk when the scan ended by itself, kIdCancel
    // after "Stop", once the worker has ended and been joined; kIdDestroyed
    // when the dialog was deleted meanwhile.
    int run();
    // Where 0 dB lies in the means (before run()).
    void setLevelReference(LevelReference r) { reference_ = r; }
    // The per-channel mean spectra (empty when nothing was scanned).
    std::vector<std::vector<double>> takeResults() { return std::move(results); }
    // Why the scan failed (a read of a channel's file; ok when it did not)
    // and that file; the results are then empty. Read after run().
    const FileStatus& failure() const { return failure_; }
    const std::string& failedPath() const { return failedPath_; }
    bool workerStarted() const { return started; }
    int64_t total() const { return scanTotal; }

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
    void updateProgress(int64_t value);

    const ChannelRecord* scanChannels;
    int scanChannelCount;
    int scanWindow;
    double scanOverlap;
    int64_t scanStart;
    int64_t scanEnd;
    LevelReference reference_ = LevelReference::SixteenBit;
    std::vector<std::vector<double>> results;
    FileStatus failure_;
    std::string failedPath_;
    int64_t scanTotal = 0;
    int barShift = 0;  // the bar counts frames >> barShift, to stay in an int
    int updates = 0;
    bool started = false;
    bool stopPressed = false;  // the editor's thread only
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> workerDone{false};
    platform::AutoResetEvent stopEvent;
    std::thread worker;
};

}  // namespace trw
