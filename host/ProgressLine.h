// A progress line on a terminal for trhost's commands without a window:
// "trhost: DOING  N %" rewritten in place as each whole percentage passes,
// ended with a newline when anything was shown (end(), or at the latest
// its destruction). Report is the progress
// interface of the work (its begin, progress and stopRequested); nothing
// stops such a command but a signal.
//
// One thread: the one the work reports on.
#pragma once

#include <cstdint>
#include <cstdio>

template <class Report>
class ProgressLine : public Report {
public:
    // show: stderr is a terminal and --quiet was not given.
    ProgressLine(bool show, const char* doing) : show_(show), doing_(doing) {}
    ~ProgressLine() { end(); }
    // Ends the line, so that what follows (figures, an error) starts a line
    // of its own.
    void end() {
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }
    void begin(int64_t total) override { total_ = total; }
    void progress(int64_t done) override {
        if (!show_ || total_ <= 0) return;
        const int percent = int(done * 100 / total_);
        if (percent == last_) return;
        last_ = percent;
        shown_ = true;
        std::fprintf(stderr, "\rtrhost: %s %3d %%", doing_, percent);
        std::fflush(stderr);
    }
    bool stopRequested() override { return false; }

private:
    bool show_;
    const char* doing_;
    bool shown_ = false;
    int64_t total_ = 0;
    int last_ = -1;
};
