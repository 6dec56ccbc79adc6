/*
 * Scans a selection's samples on a worker thread behind a modal dialog and keeps the figures for
 * the caller. A short timer set at initialisation starts the worker, which reports back through
 * window messages, so the progress bar is touched only in onMessage. Stop signals an event that
 * the worker's polling turns into a lasting flag. The result may be read once run() has joined the
 * worker.
 */
#include "editor/DlgStats.h"

#include <QProgressBar>
#include <climits>

#include "resources/Resources.h"
#include "support/Trace.h"

using namespace res;

namespace trw {

DlgStats::DlgStats(std::vector<ChannelRecord> channels, int64_t start, int64_t end,
                   LevelReference reference, QWidget* parent)
    : platform::Dialog(*res::dialogTemplate(kDialogScan), parent),
      channels_(std::move(channels)),
      start_(start),
      end_(end),
      reference_(reference) {}

DlgStats::~DlgStats() {
    // Deleted while the worker runs: it stops at its next read, and a send
    // it waits in returns at once, so it can be joined here.
    stopEvent_.set();
    messageQueue().close();
    if (worker_.joinable()) worker_.join();
}

int DlgStats::run() {
    // Ending the dialog is not enough: the loop also waits for workerDone_. If Stop came before
    // the timer fired, there is no thread and the first test holds at once.
    const int code = doModalUntil([this] { return !worker_.joinable() || workerDone_.load(); });
    if (code == platform::kIdDestroyed) return code;
    if (worker_.joinable()) worker_.join();
    // Cleared only after the join, when the worker can no longer write result_.
    if (code != platform::kIdOk) result_.channels.clear();
    return code;
}

bool DlgStats::onInitDialog() {
    setWindowTimer(kTimerStartScan, 100);
    return true;
}

void DlgStats::onTimer(unsigned timerId) {
    if (timerId != kTimerStartScan) return;
    killWindowTimer(kTimerStartScan);
    if (started_ || worker_.joinable()) return;
    started_ = true;
    worker_ = std::thread([this] {
        result_ = runSampleStats(channels_.data(), int(channels_.size()), start_, end_, reference_,
                                 *this);
        // Posted before workerDone_ is set, so the end message is already queued when run()'s
        // condition turns true.
        if (!stopFlag_.load()) postMessage(kMsgScanEnded);
        workerDone_ = true;
    });
}

void DlgStats::begin(int64_t total) {
    sendMessage(kMsgScanInitProgress, intptr_t(total), 0);
}

void DlgStats::progress(int64_t done) {
    postMessage(kMsgScanProgress, intptr_t(done), 0);
}

bool DlgStats::stopRequested() {
    if (stopFlag_.load()) return true;
    // An auto-reset event yields its signal to one wait only, so it is latched in stopFlag_ for
    // later calls.
    if (stopEvent_.wait(0)) stopFlag_ = true;
    return stopFlag_.load();
}

void DlgStats::stop() {
    stopPressed_ = true;
    killWindowTimer(kTimerStartScan);
    stopEvent_.set();
    if (worker_.joinable()) trace("Stop Statistics\n");
    endDialog(platform::kIdCancel);
}

void DlgStats::onCommand(int id, int notification) {
    if (id == platform::kIdCancel && notification == platform::kBnClicked) stop();
}

intptr_t DlgStats::onMessage(unsigned id, intptr_t wParam, intptr_t) {
    auto* bar = controlAs<QProgressBar>(kProgressBar);
    switch (id) {
        case kMsgScanInitProgress:
            total_ = std::max<int64_t>(wParam, 0);
            // Halves the total until it fits the bar's int range: 5,000,000,000 gives shift 2 and
            // a maximum of 1,250,000,000.
            barShift_ = 0;
            while ((total_ >> barShift_) > INT32_MAX) ++barShift_;
            if (bar) {
                // The bar starts afresh at 0 for the total.
                bar->setRange(0, int(total_ >> barShift_));
                bar->reset();
                bar->setValue(0);
            }
            return 0;
        case kMsgScanProgress: {
            // Updates already waiting are merged into the last of them.
            int64_t value = wParam;
            platform::Message later;
            while (removeMessages(kMsgScanProgress, 1, &later) == 1) value = later.wParam;
            // Clamped before the shift, so the cast cannot overflow; the bar never moves
            // backwards.
            const int v = int(std::clamp<int64_t>(value, 0, total_) >> barShift_);
            if (bar && v > bar->value()) bar->setValue(v);
            return 0;
        }
        case kMsgScanEnded:
            // After Stop the figures are not wanted, even when the worker
            // had already ended.
            if (!stopPressed_) endDialog(platform::kIdOk);
            return 0;
        default:
            return 0;
    }
}

}  // namespace trw
