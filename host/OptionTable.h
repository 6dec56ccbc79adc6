// A command line as a table: one row an option (its name, the value it
// takes, where the value goes, what a bad one says, its help text). The
// parser, the --help text and the manual page's check all read the rows,
// so that an option is written down once.
//
// A table's rows are constant data; parsing runs on the caller's thread.
#pragma once

#include <set>
#include <span>
#include <string>

template <class Options>
struct Option {
    const char* name;                // "--rate"
    const char* argument = nullptr;  // the value as the help names it ("HZ"); nullptr: none
    // Stores the value (nullptr for an option without one) into the options;
    // false when it is not one.
    bool (*take)(Options& options, const char* value, std::string* error);
    // What a bad value says; nullptr: what take put into *error.
    const char* bad = nullptr;
    // A missing value says `bad` too, rather than "NAME needs a value".
    bool badWhenMissing = false;
    // The --help text, one line a '\n' (the help indents the lines that
    // follow the first); nullptr: left out of the help.
    const char* help = nullptr;
    const char* alias = nullptr;  // another spelling ("-h")
};

template <class Options>
struct CommandLine {
    std::span<const Option<Options>> options;
    // Takes a word that is no option (the FILE); false when it takes no
    // more. nullptr: the command takes none.
    bool (*operand)(Options& options, const std::string& word) = nullptr;
};

// A whole decimal number from lo to hi and nothing else in s.
bool parseWholeNumber(const char* s, long lo, long hi, long* out);

// "-h, --help" or "--rate HZ", as the help and the manual page show an
// option.
std::string optionLabel(const char* name, const char* argument, const char* alias);
// The help's line or lines for one option: the label, then the text from
// the column after it, its later lines indented to that column.
std::string optionHelpLines(const std::string& label, const char* help);

// --- targets: the member an option sets ----------------------------------

template <class Member>
struct MemberOf;
template <class Options, class Value>
struct MemberOf<Value Options::*> {
    using Owner = Options;
};
template <auto member>
using OwnerOf = typename MemberOf<decltype(member)>::Owner;

// Sets a bool member; the option takes no value.
template <auto member>
bool turnOn(OwnerOf<member>& o, const char*, std::string*) {
    o.*member = true;
    return true;
}

// Keeps the value as it is in a string member.
template <auto member>
bool keepText(OwnerOf<member>& o, const char* value, std::string*) {
    o.*member = value;
    return true;
}

// Keeps a whole number from lo to hi in an int member.
template <auto member, long lo, long hi>
bool keepNumber(OwnerOf<member>& o, const char* value, std::string*) {
    long n = 0;
    if (!parseWholeNumber(value, lo, hi, &n)) return false;
    o.*member = int(n);
    return true;
}

// The first operand in a string member; a second one is unexpected.
template <auto member>
bool keepOnlyOperand(OwnerOf<member>& o, const std::string& word) {
    if (!(o.*member).empty()) return false;
    o.*member = word;
    return true;
}

// --- reading the table -------------------------------------------------------

// Parses argv[first..argc) into *o; false with a message in *error. The
// name of every option found goes into *given when it is not null.
template <class Options>
bool parseCommandLine(const CommandLine<Options>& line, int argc, char** argv, int first,
                      Options* o, std::string* error, std::set<std::string>* given = nullptr) {
    // After "--" every word is a FILE, one named like an option too.
    bool operandsOnly = false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (!operandsOnly && word == "--" && line.operand) {
            operandsOnly = true;
            continue;
        }
        const Option<Options>* row = nullptr;
        for (const Option<Options>& r : line.options)
            if (!operandsOnly && (word == r.name || (r.alias && word == r.alias))) row = &r;
        if (!row) {
            // A lone "-" is an unknown option where a FILE may stand (it
            // is not standard input), else an unexpected argument.
            const bool optionWord = !operandsOnly && !word.empty() && word[0] == '-' &&
                                    (word.size() > 1 || line.operand);
            if (optionWord) {
                *error = "unknown option " + word;
                return false;
            }
            if (!line.operand || !line.operand(*o, word)) {
                *error = "unexpected argument " + word;
                return false;
            }
            continue;
        }
        if (given) given->insert(row->name);
        const char* value = nullptr;
        if (row->argument) {
            if (i + 1 >= argc) {
                *error = row->badWhenMissing ? row->bad : std::string(row->name) + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!row->take(*o, value, error)) {
            if (row->bad) *error = row->bad;
            return false;
        }
    }
    return true;
}

// The help's list of options: every row that has a help text, in order.
template <class Options>
std::string optionHelp(std::span<const Option<Options>> options) {
    std::string text;
    for (const Option<Options>& r : options)
        if (r.help) text += optionHelpLines(optionLabel(r.name, r.argument, r.alias), r.help);
    return text;
}
