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
#include <string_view>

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

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The text between leading and trailing blanks, a leading '+' dropped.
std::string_view number(const std::string& t) {
    // The view points into t, so the caller's string must outlive the result.
    std::string_view v(t);
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    // std::from_chars takes a minus sign but no plus. Only one is dropped, so "++5" is still
    // refused.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    return v;
}

// A whole number of frames and nothing else (blanks aside): "1.5s" or an
// empty field is none. A value past the 32-bit range stops at its limit.
bool readFrames(const std::string& t, int64_t* frames) {
    const std::string_view v = number(t);
    const char* end = v.data() + v.size();
    long long n = 0;
    const auto r = std::from_chars(v.data(), end, n, 10);
    // This test comes before the range test: on overflow from_chars still moves ptr past all the
    // digits, so a number too long for long long passes here while "12x" does not. It also guards
    // the v.front() below against an empty view.
    if (v.empty() || r.ptr != end) return false;
    // On overflow n is left unchanged, so the sign picks the limit. A value such as 3000000000
    // fits long long and is cut to INT32_MAX by the last step instead. With both operands held to
    // 32 bits, the sums the length commits form in int64_t cannot overflow.
    if (r.ec == std::errc::result_out_of_range)
        n = v.front() == '-' ? INT32_MIN : INT32_MAX;
    else if (r.ec != std::errc())
        return false;
    *frames = n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n;
    return true;
}

// A finite decimal number with '.' as separator, whatever the locale, and
// nothing else (blanks aside).
bool readHz(const std::string& t, double* hz) {
    const std::string_view v = number(t);
    const char* end = v.data() + v.size();
    double x = 0;
    const auto r = std::from_chars(v.data(), end, x, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which isfinite turns away. An exponent is accepted,
    // so "1e3" is 1000, but a value too large for a double is refused, not limited as a frame
    // count is. hz is written only on success.
    if (v.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(x)) return false;
    *hz = x;
    return true;
}

// A field that holds no number is refused as an out-of-range one is: nothing
// is applied and the row is written again.
void refused(const std::string& t) {
    trace("Position field refused: \"%.60s\" is no number\n", t.c_str());
}

// The first snprintf only measures and the second writes, so the text has no fixed size limit. The
// format must hold exactly one conversion for a double, as those from frequencyFormat do.
std::string formatted(const std::string& format, double v) {
    const int n = std::snprintf(nullptr, 0, format.c_str(), v);
    if (n <= 0) return {};
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), v);
    text.resize(size_t(n));
    return text;
}

}  // namespace

// Builds a printf format with as many decimals as the typed text has after its first dot or comma,
// and at least two. "440" gives "%1.2f", ".125" gives "%0.3f" and "1000.500" gives "%3.3f". The
// text need not be a number: "1,250" is refused by readHz yet still sets three decimals. Empty
// text makes i -1 and d 0, which the first branch catches before i could become a width.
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

void PropDialog::showField(int id, const std::string& text) {
    // Remembers the last text the program wrote, which restoreField puts back over whatever was
    // typed since.
    fieldTexts_[id] = text;
    setControlText(id, text);
}

void PropDialog::writeViewRow(bool start, bool stop) {
    if (!coordinator_) return;
    const int64_t a = coordinator_->viewStart(), b = coordinator_->viewEnd();
    if (start) showField(kViewStart, frames(a));
    if (stop) showField(kViewStop, frames(b));
    // Both ends belong to the range, hence the 1: frames 0 to 999 are 1000 long. The length is
    // written whichever end was asked for, since it depends on both.
    showField(kViewLength, frames(b - a + 1));
}

void PropDialog::writeSelectionRow() {
    if (!coordinator_) return;
    const int64_t a = coordinator_->selectionStart(), b = coordinator_->selectionEnd();
    showField(kSelectionStart, frames(a));
    showField(kSelectionStop, frames(b));
    showField(kSelectionLength, frames(b - a + 1));
    // Told last, when all three fields already hold the new selection.
    coordinator_->selectionFieldsChanged();
}

void PropDialog::writeFrequencyRow(const std::string& format) {
    if (!coordinator_) return;
    const FFTNav* view = coordinator_->viewedSpectrum();
    // Without a spectrum view the row shows zeros. The width has no 1 added, as these are
    // frequencies and not counted frames.
    const double lo = view ? view->minFrequency() : 0, hi = view ? view->maxFrequency() : 0;
    showField(kFrequencyStart, formatted(format, lo));
    showField(kFrequencyStop, formatted(format, hi));
    showField(kFrequencyLength, formatted(format, hi - lo));
}

// Each commit applies its field only when it holds a number (and the
// length commits the start field's as well).
void PropDialog::commitViewStart(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kViewStart);
    int64_t start = 0;
    if (apply && readFrames(typed, &start))
        coordinator_->setViewStart(start, true);
    else if (apply)
        refused(typed);
    // Runs after a refused value and with apply false as well, so the field goes back to what the
    // views hold and the typed text is dropped.
    writeViewRow(true, false);
}

void PropDialog::commitViewStop(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kViewStop);
    int64_t end = 0;
    if (apply && readFrames(typed, &end))
        coordinator_->setViewEnd(end, true);
    else if (apply)
        refused(typed);
    writeViewRow(false, true);
}

void PropDialog::commitViewLength(bool apply) {
    if (!coordinator_) return;
    if (apply) {
        // The base is the text in the start field, not the coordinator's view start, and only the
        // end is moved: start 1000 and length 500 set the end to 1499. The row is then written
        // whole, so a start typed but never committed is replaced by the real one.
        const std::string startText = controlText(kViewStart), typed = controlText(kViewLength);
        int64_t start = 0, length = 0;
        if (!readFrames(startText, &start))
            refused(startText);
        else if (!readFrames(typed, &length))
            refused(typed);
        else
            coordinator_->setViewEnd(start + length - 1, true);
    }
    writeViewRow(true, true);
}

void PropDialog::commitSelectionStart(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kSelectionStart);
    int64_t start = 0;
    // The start moves, the end stays.
    if (apply && readFrames(typed, &start))
        coordinator_->setCursor(start, false);
    else if (apply)
        refused(typed);
    writeSelectionRow();
}

void PropDialog::commitSelectionStop(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kSelectionStop);
    int64_t end = 0;
    if (apply && readFrames(typed, &end))
        coordinator_->setSelectionEnd(end);
    else if (apply)
        refused(typed);
    writeSelectionRow();
}

void PropDialog::commitSelectionLength(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kSelectionLength);
    int64_t length = 0;
    if (apply && readFrames(typed, &length)) {
        // Unlike the view length, this counts from the coordinator's start and ignores the text in
        // the start field. Length 50 from start 100 sets the end to 149, and 2 is the shortest
        // length that puts the end past the start.
        const int64_t start = coordinator_->selectionStart();
        // Shorter than two frames: the selection empties at its start.
        if (length < 2)
            coordinator_->setCursor(start, true);
        else
            coordinator_->setSelectionEnd(start + length - 1);
    } else if (apply) {
        refused(typed);
    }
    writeSelectionRow();
}

// The row keeps the decimals typed into the field committed, taken before
// the value is applied.
void PropDialog::commitFrequencyStart(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kFrequencyStart);
    const std::string format = frequencyFormat(typed);
    double hz = 0;
    if (apply && readHz(typed, &hz)) {
        // With no spectrum view a valid number changes nothing, and the row below is written as
        // zeros.
        if (FFTNav* view = coordinator_->viewedSpectrum()) view->setMinFrequency(hz, true);
    } else if (apply) {
        refused(typed);
    }
    writeFrequencyRow(format);
}

void PropDialog::commitFrequencyStop(bool apply) {
    if (!coordinator_) return;
    const std::string typed = controlText(kFrequencyStop);
    const std::string format = frequencyFormat(typed);
    double hz = 0;
    if (apply && readHz(typed, &hz)) {
        if (FFTNav* view = coordinator_->viewedSpectrum()) view->setMaxFrequency(hz, true);
    } else if (apply) {
        refused(typed);
    }
    writeFrequencyRow(format);
}

void PropDialog::commitFrequencyLength(bool apply) {
    if (!coordinator_) return;
    const std::string startText = controlText(kFrequencyStart),
                      typed = controlText(kFrequencyLength);
    // The decimals come from the length field even though the start field is read too. Start
    // "100.00" and width "50.250" ask for a maximum of 150.25, and the whole row is then written
    // with three decimals.
    const std::string format = frequencyFormat(typed);
    if (apply) {
        double start = 0, width = 0;
        if (!readHz(startText, &start))
            refused(startText);
        else if (!readHz(typed, &width))
            refused(typed);
        else if (FFTNav* view = coordinator_->viewedSpectrum())
            view->setMaxFrequency(start + width, true);
    }
    writeFrequencyRow(format);
}

// True means that id is one of the nine position fields, not that its value was accepted; a
// refused number also returns true.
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
    // The table also decides which fields commit when they lose focus: an id that commitField
    // knows but this list lacks would be left uncommitted.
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

// Undoes typing without touching the views: the field gets the text showField last stored for it,
// or becomes empty if none was ever written.
bool PropDialog::restoreField(int id) {
    switch (id) {
        case kViewStart:
        case kViewStop:
        case kViewLength:
        case kSelectionStart:
        case kSelectionStop:
        case kSelectionLength:
        case kFrequencyStart:
        case kFrequencyStop:
        case kFrequencyLength: {
            const auto shown = fieldTexts_.find(id);
            setControlText(id, shown == fieldTexts_.end() ? std::string() : shown->second);
            return true;
        }
        default:
            return false;
    }
}

// The LogScale box and the analysis lists: the spectrum view takes the new
// setting, and the Frequency row shows what it made of it.
void PropDialog::analysisCommand(int id) {
    if (!coordinator_) return;
    // A change may scan again, and the host may delete the plug-in then.
    const QPointer<PropDialog> alive(this);
    // Called only inside the list cases, because for kLogScale the id belongs to a check box and
    // there is no list to read.
    const auto data = [&] { return platform::comboSelectedData(controlAs<QComboBox>(id), 0); };
    switch (id) {
        case kLogScale:
            if (FFTNav* view = coordinator_->viewedSpectrum()) view->setScale(isChecked(kLogScale));
            break;
        case kWindowCombo:
            coordinator_->setWindowType(int(data()));
            break;
        case kFftSizeCombo:
            coordinator_->setFftSize(int(data()));
            break;
        case kOverlapCombo:
            // The list items carry whole percents: 50 becomes an overlap of 0.5.
            coordinator_->setOverlap(double(data()) / 100.0);
            break;
        default:
            return;
    }
    // Everything after this reads members of the dialog, so the test has to come first.
    if (!alive) return;
    // With apply false no frequency is set; the row is only rewritten from the spectrum view,
    // keeping the decimals now in the length field.
    commitFrequencyLength(false);
}

}  // namespace trw
