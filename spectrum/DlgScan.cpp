#include "spectrum/DlgScan.h"

#include <QProgressBar>
#include <climits>

#include "resources/Resources.h"
#include "support/Trace.h"

using namespace res;

namespace trw {
namespace {

std::function<void()>& scanEndHold() {
    static std::function<void()> hold;
    return hold;
}

}  // namespace

void setScanEndHold(std::function<void()> hold) {
    scanEndHold() = std::move(hold);
}

DlgScan::DlgScan(const ChannelRecord* channels, int channelCount, int windowType, double overlap,
                 int64_t start, int64_t end, QWidget* parent)
    : platform::Dialog(*res::dialogTemplate(kDialogScan), parent),
      scanChannels(channels),
      scanChannelCount(channels ? channelCount : 0),
      scanWindow(windowType),
      scanOverlap(overlap),
      scanStart(start),
      scanEnd(end) {}

DlgScan::~DlgScan() {
    // Deleted while the worker runs: it stops at its next frame, and a send
    // it waits in returns at once, so it can be joined here.
    stopEvent.set();
    messageQueue().close();
    if (worker.joinable()) worker.join();
}

int DlgScan::run() {
    // The worker may still be in its synchronous send or posting when the
    // loop ends: the dialog runs on until it has ended, then joins it.
    const int code = doModalUntil([this] { return !worker.joinable() || workerDone.load(); });
    if (code == platform::kIdDestroyed) return code;
    if (worker.joinable()) worker.join();
    if (code != platform::kIdOk) results.clear();
    return code;
}

bool DlgScan::onInitDialog() {
    setWindowTimer(kTimerStartScan, 100);
    return true;
}

void DlgScan::onTimer(unsigned timerId) {
    if (timerId != kTimerStartScan) return;
    killWindowTimer(kTimerStartScan);
    if (started || worker.joinable()) return;
    started = true;
    worker = std::thread([this] {
        ScanSettings settings;
        settings.start = scanStart;
        settings.end = scanEnd;
        settings.windowType = scanWindow;
        settings.overlap = scanOverlap;
        settings.threads = availableCores();
        settings.reference = reference_;
        ScanResult r = runSpectrumScan(scanChannels, scanChannelCount, settings, *this);
        // Without channels or a transform size the job still ends; the view
        // then gets no results.
        results = std::move(r.spectra);
        failure_ = r.failure;
        failedPath_ = r.failedPath;
        if (scanEndHold()) scanEndHold()();
        if (!stopFlag.load()) postMessage(kMsgScanEnded);
        workerDone = true;
    });
}

void DlgScan::begin(int64_t total) {
    sendMessage(kMsgScanInitProgress, intptr_t(total), 0);
}

void DlgScan::progress(int64_t done) {
    postMessage(kMsgScanProgress, intptr_t(done), 0);
}

bool DlgScan::stopRequested() {
    if (stopFlag.load()) return true;
    if (stopEvent.wait(0)) stopFlag = true;
    return stopFlag.load();
}

void DlgScan::stop() {
    stopPressed = true;
    killWindowTimer(kTimerStartScan);
    stopFlag = false;
    stopEvent.set();
    if (worker.joinable()) trace("Stop Scan\n");
    // The worker polls the event before every frame; run() waits for it
    // while handling its messages (it may be in its synchronous send).
    endDialog(platform::kIdCancel);
}

void DlgScan::onCommand(int id, int notification) {
    if (id == platform::kIdCancel && notification == platform::kBnClicked) stop();
}

void DlgScan::updateProgress(int64_t value) {
    auto* bar = controlAs<QProgressBar>(kProgressBar);
    if (!bar) return;
    const int v = int(std::max<int64_t>(value, 0) >> barShift);
    const int upper = bar->maximum(), position = bar->value();
    if (upper < v) {
        bar->setValue(upper);
        trace("Update Progress Bar [Max] %d\n", upper);
    } else if (position < v) {
        bar->setValue(v);
        trace("Update [%d] Progress Bar Cur=%d - Prev=%d\n", ++updates, v, position);
        if (bar->value() != v)
            trace("No Correct Update Progress Bar New=%d - Cur:%d - Prev=%d\n", v, bar->value(),
                  position);
    } else {
        trace("No Update Progress Bar.\n");
    }
}

intptr_t DlgScan::onMessage(unsigned id, intptr_t wParam, intptr_t) {
    switch (id) {
        case kMsgScanInitProgress: {
            scanTotal = std::max<int64_t>(wParam, 0);
            barShift = 0;
            while ((scanTotal >> barShift) > INT32_MAX) ++barShift;
            if (auto* bar = controlAs<QProgressBar>(kProgressBar)) {
                bar->setRange(0, int(scanTotal >> barShift));
                bar->setValue(0);
            }
            trace("Init Progress Bar Max=%d - Min=%d\n", int(scanTotal >> barShift), 0);
            return 0;
        }
        case kMsgScanProgress: {
            // Updates already waiting are merged into the last of them.
            int64_t value = wParam;
            platform::Message later;
            while (removeMessages(kMsgScanProgress, 1, &later) == 1) {
                value = later.wParam;
                trace("Spillaggio di un altro DS_UPDATEPRG %d\n", int(value));
            }
            updateProgress(value);
            return 0;
        }
        case kMsgScanEnded:
            // After Stop the means are not wanted, even when the worker had
            // already ended: a stopped scan shows none.
            if (stopPressed) return 0;
            trace("End Scan .\n");
            endDialog(platform::kIdOk);
            return 0;
        default:
            return 0;
    }
}

}  // namespace trw
