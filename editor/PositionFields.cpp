// The Selection, View and Frequency rows of the editor: each commit applies
// the typed value to every view through the coordinator, then writes its row
// from what the views took.
#include <QComboBox>
#include <QPointer>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "resources/ResourceIds.h"
#include "support/Trace.h"

using namespace res;

namespace trw {

namespace {

std::string frames(int64_t v) {
    return std::to_string(v);
}

// Leading decimal digits (after blanks and a sign), 0 when there are none;
// a value past the 32-bit range stops at its limit.
int64_t readFrames(const std::string& t) {
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v;
}

// A decimal number with '.' as separator, read up to the first other
// character whatever the locale; 0 when there is none (or it is no finite
// number).
double readHz(const std::string& t) {
    const char* p = t.c_str();
    const char* end = p + t.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '+') ++p;
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    return r.ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

std::string formatted(const std::string& format, double v) {
    const int n = std::snprintf(nullptr, 0, format.c_str(), v);
    if (n <= 0) return {};
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), v);
    text.resize(size_t(n));
    return text;
}

}  // namespace

std::string frequencyFormat(const std::string& t) {
    const int len = int(t.size());
    const size_t sep = t.find_first_of(".,");
    const int i = sep == std::string::npos ? len - 1 : int(sep);
    const int d = len - i - 1;
    char format[32];
    int n = 0;
    if (d < 2)
        n = std::snprintf(format, sizeof format, "%%1.2f");
    else if (i == 0)
        n = std::snprintf(format, sizeof format, "%%0.%df", len - 1);
    else
        n = std::snprintf(format, sizeof format, "%%%d.%df", i - 1, d);
    if (n <= 0 || n >= int(sizeof format)) return "%f";
    return format;
}

void PropDialog::writeViewRow(bool start, bool stop) {
    if (!coordinator_) return;
    const int64_t a = coordinator_->viewStart(), b = coordinator_->viewEnd();
    if (start) setControlText(kViewStart, frames(a));
    if (stop) setControlText(kViewStop, frames(b));
    setControlText(kViewLength, frames(b - a + 1));
}

void PropDialog::writeSelectionRow() {
    if (!coordinator_) return;
    const int64_t a = coordinator_->selectionStart(), b = coordinator_->selectionEnd();
    setControlText(kSelectionStart, frames(a));
    setControlText(kSelectionStop, frames(b));
    setControlText(kSelectionLength, frames(b - a + 1));
    coordinator_->selectionFieldsChanged();
}

void PropDialog::writeFrequencyRow(const std::string& format) {
    if (!coordinator_) return;
    const double lo = coordinator_->minFrequency(), hi = coordinator_->maxFrequency();
    setControlText(kFrequencyStart, formatted(format, lo));
    setControlText(kFrequencyStop, formatted(format, hi));
    setControlText(kFrequencyLength, formatted(format, hi - lo));
}

void PropDialog::commitViewStart(bool apply) {
    if (!coordinator_) return;
    if (apply) coordinator_->setViewStart(readFrames(controlText(kViewStart)), true);
    writeViewRow(true, false);
}

void PropDialog::commitViewStop(bool apply) {
    if (!coordinator_) return;
    if (apply) coordinator_->setViewEnd(readFrames(controlText(kViewStop)), true);
    writeViewRow(false, true);
}

void PropDialog::commitViewLength(bool apply) {
    if (!coordinator_) return;
    if (apply) {
        const int64_t start = readFrames(controlText(kViewStart));
        coordinator_->setViewEnd(start + readFrames(controlText(kViewLength)) - 1, true);
    }
    writeViewRow(true, true);
}

void PropDialog::commitSelectionStart(bool apply) {
    if (!coordinator_) return;
    // The start moves, the end stays.
    if (apply) coordinator_->setCursor(readFrames(controlText(kSelectionStart)), false);
    writeSelectionRow();
}

void PropDialog::commitSelectionStop(bool apply) {
    if (!coordinator_) return;
    if (apply) coordinator_->setSelectionEnd(readFrames(controlText(kSelectionStop)));
    writeSelectionRow();
}

void PropDialog::commitSelectionLength(bool apply) {
    if (!coordinator_) return;
    if (apply) {
        const int64_t length = readFrames(controlText(kSelectionLength));
        const int64_t start = coordinator_->selectionStart();
        // Shorter than two frames: the selection empties at its start.
        if (length < 2)
            coordinator_->setCursor(start, true);
        else
            coordinator_->setSelectionEnd(start + length - 1);
    }
    writeSelectionRow();
}

// The row keeps the decimals typed into the field committed, taken before
// the value is applied.
void PropDialog::commitFrequencyStart(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kFrequencyStart);
    const std::string format = frequencyFormat(typed);
    if (apply) coordinator_->setMinFrequency(readHz(typed), true);
    writeFrequencyRow(format);
}

void PropDialog::commitFrequencyStop(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kFrequencyStop);
    const std::string format = frequencyFormat(typed);
    if (apply) coordinator_->setMaxFrequency(readHz(typed), true);
    writeFrequencyRow(format);
}

void PropDialog::commitFrequencyLength(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kFrequencyLength);
    const std::string format = frequencyFormat(typed);
    if (apply)
        coordinator_->setMaxFrequency(readHz(controlText(kFrequencyStart)) + readHz(typed), true);
    writeFrequencyRow(format);
}

bool PropDialog::commitField(int id, bool apply) {
    switch (id) {
        case kViewStart:
            commitViewStart(apply);
            return true;
        case kViewStop:
            commitViewStop(apply);
            return true;
        case kViewLength:
            commitViewLength(apply);
            return true;
        case kSelectionStart:
            commitSelectionStart(apply);
            return true;
        case kSelectionStop:
            commitSelectionStop(apply);
            return true;
        case kSelectionLength:
            commitSelectionLength(apply);
            return true;
        case kFrequencyStart:
            commitFrequencyStart(apply);
            return true;
        case kFrequencyStop:
            commitFrequencyStop(apply);
            return true;
        case kFrequencyLength:
            commitFrequencyLength(apply);
            return true;
        default:
            return false;
    }
}

bool PropDialog::fieldLostFocus(int id) {
    static constexpr struct {
        int id;
        const char* line;
    } kTraces[] = {
        {kViewStart, "Lost Focus StartX\n"},
        {kViewStop, "Lost Focus StopX\n"},
        {kViewLength, "Lost Focus Length\n"},
        {kSelectionStart, "Lost Focus CursorPos\n"},
        {kSelectionStop, "Lost Focus EndSelection\n"},
        {kSelectionLength, "Lost Focus LengthSelection\n"},
        {kFrequencyStart, "Lost Focus MinHz\n"},
        {kFrequencyStop, "Lost Focus MaxHz\n"},
        {kFrequencyLength, "Lost Focus LengthHz\n"},
    };
    for (const auto& t : kTraces)
        if (t.id == id) {
            trace("%s", t.line);
            return commitField(id, true);
        }
    return false;
}

// The LogScale box and the analysis lists: the spectrum view takes the new
// setting, and the Frequency row shows what it made of it.
void PropDialog::analysisCommand(int id) {
    if (!coordinator_) return;
    // A change may scan again, and the host may delete the plug-in then.
    const QPointer<PropDialog> alive(this);
    const auto data = [&] { return platform::comboSelectedData(controlAs<QComboBox>(id), 0); };
    switch (id) {
        case kLogScale:
            coordinator_->setLogScale(isChecked(kLogScale));
            break;
        case kWindowCombo:
            coordinator_->setWindowType(int(data()));
            break;
        case kFftSizeCombo:
            coordinator_->setFftSize(int(data()));
            break;
        case kOverlapCombo:
            coordinator_->setOverlap(double(data()) / 100.0);
            break;
        default:
            return;
    }
    if (!alive) return;
    commitFrequencyLength(false);
}

}  // namespace trw
