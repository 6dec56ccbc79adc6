#include "editor/DlgLoad.h"

#include <QLabel>
#include <QProgressBar>
#include <climits>
#include <cstdio>

#include "platform/Answers.h"
#include "resources/Resources.h"
#include "support/Trace.h"

using namespace res;

namespace trw {

DlgLoad::DlgLoad(trw::FileViewer& m, QWidget* parent)
    : DlgLoad([&m](trw::LoadProgress* p) { m.buildPeakFile(p); }, parent) {}

DlgLoad::DlgLoad(Job j, QWidget* parent)
    : platform::Dialog(*res::dialogTemplate(kDialogLoad), parent), job(std::move(j)) {}

DlgLoad::~DlgLoad() {
    // Deleted while the loader runs: it stops at its next chunk, and a send
    // it waits in returns at once, so it can be joined here.
    stopping = true;
    messageQueue().close();
    if (worker.joinable()) worker.join();
}

int DlgLoad::run() {
    // The worker may still be reporting when the loop ends: the dialog runs
    // on until it has ended, then joins it.
    const int code = doModalUntil([this] { return !worker.joinable() || workerDone.load(); });
    if (code == platform::kIdDestroyed) return code;
    if (worker.joinable()) worker.join();
    return code;
}

bool DlgLoad::onInitDialog() {
    setWindowTimer(kTimerStartLoad, 100);
    return true;
}

void DlgLoad::onTimer(unsigned timerId) {
    if (timerId != kTimerStartLoad) return;
    killWindowTimer(kTimerStartLoad);
    if (worker.joinable()) return;
    worker = std::thread([this] {
        job(this);
        postMessage(kMsgLoadEnded);
        workerDone = true;
    });
}

void DlgLoad::loadStarted(int64_t firstByte, int64_t lastByte) {
    sendMessage(kMsgLoadStart, intptr_t(firstByte), intptr_t(lastByte));
}

void DlgLoad::loadProgress(int64_t position) {
    sendMessage(kMsgLoadProgress, intptr_t(position), 0);
}

intptr_t DlgLoad::onMessage(unsigned id, intptr_t wParam, intptr_t lParam) {
    auto* bar = controlAs<QProgressBar>(kProgressBar);
    switch (id) {
        case kMsgLoadStart:
            trw::trace("Init Progress Load .\n");
            rangeStart = wParam;
            rangeEnd = lParam;
            // The bar counts bytes; past 2 GiB in units that keep it in an int.
            barShift = 0;
            while ((rangeEnd >> barShift) > INT32_MAX) ++barShift;
            if (rangeStart < rangeEnd && bar)
                bar->setRange(int(rangeStart >> barShift), int(rangeEnd >> barShift));
            setControlText(kProgressText, "Total: ");
            return 0;
        case kMsgLoadProgress: {
            const int64_t p = wParam;
            if (rangeStart < p && p < rangeEnd) {
                const int percent = int(p * 100 / (rangeEnd - rangeStart + 1));
                if (percent != lastPercent) {
                    trw::trace("Update Progress Load %d.\n", percent);
                    if (bar) bar->setValue(int(p >> barShift));
                    char text[32];
                    std::snprintf(text, sizeof text, "Total: %d %%", percent);
                    setControlText(kProgressText, text);
                }
                lastPercent = percent;
            } else {
                platform::messageBox(this, "Out", "", platform::kBoxOk);
            }
            return 0;
        }
        case kMsgLoadEnded:
            trw::trace("End Load .\n");
            finished = true;
            endDialog(platform::kIdOk);
            return 0;
        default:
            return 0;
    }
}

void DlgLoad::onOK() {
    if (finished) endDialog(platform::kIdOk);
}

void DlgLoad::onCancel() {
    // Escape: the loader stops at its next chunk, and its end ends the dialog.
    if (finished)
        endDialog(platform::kIdCancel);
    else
        stopping = true;
}

void DlgLoad::onCommand(int id, int notification) {
    if (id == kStopButton && notification == platform::kBnClicked && !finished) {
        trw::trace("Stop Load .\n");
        stopping = true;
    }
}

void DlgLoad::onClose() {
    if (finished) endDialog(platform::kIdCancel);
}

}  // namespace trw
