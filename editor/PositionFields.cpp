// The Selection, View and Frequency rows of the editor: each commit writes
// its row from what the coordinator shows.
#include <cstdio>
#include <string>

#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "resources/ResourceIds.h"

using namespace res;

namespace trw {

namespace {

std::string frames(int64_t v) {
    return std::to_string(v);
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

void PropDialog::writeFrequencyRow(int committedField) {
    if (!coordinator_) return;
    // The row keeps the decimals typed into the field committed.
    const std::string format = frequencyFormat(controlText(committedField, 500));
    const double lo = coordinator_->minFrequency(), hi = coordinator_->maxFrequency();
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), lo);
    setControlText(kFrequencyStart, text);
    std::snprintf(text, sizeof text, format.c_str(), hi);
    setControlText(kFrequencyStop, text);
    std::snprintf(text, sizeof text, format.c_str(), hi - lo);
    setControlText(kFrequencyLength, text);
}

void PropDialog::commitViewStart(bool) {
    writeViewRow(true, false);
}
void PropDialog::commitViewStop(bool) {
    writeViewRow(false, true);
}
void PropDialog::commitViewLength(bool) {
    writeViewRow(true, true);
}
void PropDialog::commitSelectionStart(bool) {
    writeSelectionRow();
}
void PropDialog::commitSelectionStop(bool) {
    writeSelectionRow();
}
void PropDialog::commitSelectionLength(bool) {
    writeSelectionRow();
}
void PropDialog::commitFrequencyStart(bool) {
    writeFrequencyRow(kFrequencyStart);
}
void PropDialog::commitFrequencyStop(bool) {
    writeFrequencyRow(kFrequencyStop);
}
void PropDialog::commitFrequencyLength(bool) {
    writeFrequencyRow(kFrequencyLength);
}

}  // namespace trw
