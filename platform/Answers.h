// The one seam through which every message box and file dialog is shown.
//
// Without a responder and without TRWRITER_ANSWERS, the boxes and dialogs
// are real Qt ones. When TRWRITER_ANSWERS is set, nothing is shown: each
// prompt takes the next answer of that comma-separated list
//   yes | no | ok | cancel | save:PATH[:FILTER[:CHANNELS]] | open:PATH[:CHANNELS]
// and prints its caption and text to standard error, so that the script's
// author can match answers to prompts; when the list is used up a box
// answers No (OK where it has only OK) and a file dialog Cancel, with a
// warning on standard error. An entry that does not fit its prompt (ok for
// a Yes/No box, a file for a box, save: for an open dialog, ...) or that is
// not an entry at all is used up with a warning and answered as when the
// list is used up. PATH holds neither ',' nor ':'.
//
// On the offscreen platform, where nobody can answer, prompts answer as for
// a used-up list even when the variable is unset, but say only what a
// person would have needed: a box that only informs (OK alone) prints one
// line with its own text, a question and a file dialog print nothing (their
// No and Cancel are reported by whoever asked). With TRWRITER_TRACE the
// whole prompt and its answer are a trace line.
//
// A host that brings about prompts of its own (trhost opening a headerless
// file through the editor's Save File) answers them in TRWRITER_HOST_ANSWERS,
// a list of the same entries. They are used before anything else, in order,
// each by the first prompt it fits (others pass on to the rules above), and
// print nothing. Tests install an in-process responder instead; it takes
// precedence over both variables.
//
// A real box or dialog is a nested loop: its owner may be deleted while it
// is up (the host deletes the plug-in), and the box goes with it. The call
// then returns No, OK or Cancel, and its caller must check that it still
// exists before it touches anything of its own.
//
// Threads: the window thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Template.h"

class QWidget;

namespace platform {

enum BoxFlags : unsigned {
    kBoxOk = 0x0,
    kBoxYesNo = 0x4,
    kBoxIconInformation = 0x40,
};

// Returns kIdOk, kIdYes or kIdNo (platform/Dialog.h values).
int messageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags);

struct FileFilter {
    std::string text;     // "Wave Files (*.wav)"
    std::string pattern;  // "*.wav"
};

// Events the extension hook sees.
enum FileDialogEvent { kFileDialogInit, kFileDialogFileOk };

struct FileDialogSpec {
    bool save = false;
    std::string title;
    std::vector<FileFilter> filters;
    int filterIndex = 0;  // 1-based starting filter; 0 = the first
    // Optional child template placed below the standard controls, with a
    // hook that sees its panel on initialisation and when a file is chosen.
    const DialogTemplate* extension = nullptr;
    std::function<void(FileDialogEvent, QWidget* panel)> hook;
};

struct FileDialogResult {
    bool ok = false;
    std::string path;
    int filterIndex = 0;  // 1-based filter chosen last
};

FileDialogResult fileDialog(QWidget* owner, const FileDialogSpec& spec);

// What a responder is asked and answers.
struct Prompt {
    enum Kind { Box, OpenFile, SaveFile };
    Kind kind = Box;
    std::string caption;  // box caption or dialog title
    std::string text;     // box text
    unsigned flags = 0;
    const FileDialogSpec* dialog = nullptr;
};

struct Answer {
    enum Kind { Yes, No, Ok, Cancel, File };
    Kind kind = Cancel;
    std::string path;
    int filterIndex = 0;  // 0 keeps the dialog's starting filter
    int channels = 0;     // 0 keeps the extension list's selection; else the
                          // item of the extension's first combo with this data
};

using Responder = std::function<Answer(const Prompt&)>;
// Installs the responder every prompt asks first; nullptr removes it.
void setResponder(Responder responder);

// For tests that answer real boxes and dialogs themselves (from a timer):
// with on set they are shown on the offscreen platform too.
void setRealPromptsWhenHeadless(bool on);

// Forgets the answers read from TRWRITER_ANSWERS and TRWRITER_HOST_ANSWERS;
// the next prompt that needs them reads the variables again and starts at
// their first entries.
void resetScriptedAnswers();

// Parses one TRWRITER_ANSWERS entry; false when it is not one.
bool parseAnswer(const std::string& entry, Answer* out);

}  // namespace platform
