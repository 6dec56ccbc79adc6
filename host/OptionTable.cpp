#include "host/OptionTable.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The help text starts in this column, after two spaces and the label.
constexpr size_t kHelpColumn = 23;
constexpr size_t kIndent = 2;
constexpr size_t kGap = 2;  // the fewest spaces between a label and its text

}  // namespace

bool parseWholeNumber(const char* s, long lo, long hi, long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (*end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::string optionLabel(const char* name, const char* argument, const char* alias) {
    std::string label = alias ? std::string(alias) + ", " + name : std::string(name);
    if (argument) label += std::string(" ") + argument;
    return label;
}

std::string optionHelpLines(const std::string& label, const char* help) {
    std::string text = std::string(kIndent, ' ') + label;
    const size_t used = kIndent + label.size();
    text.append(used + kGap < kHelpColumn ? kHelpColumn - used : kGap, ' ');
    for (const char* c = help; *c; ++c) {
        text += *c;
        if (*c == '\n') text.append(kHelpColumn, ' ');
    }
    return text + "\n";
}
