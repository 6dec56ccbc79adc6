#include "platform/Answers.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/Dialog.h"
#include "support/Trace.h"

namespace platform {
namespace {

Responder& responder() {
    static Responder r;
    return r;
}

// An answers list and how far the prompts have used it.
struct Script {
    bool read = false;
    bool present = false;
    std::vector<std::string> entries;
    size_t next = 0;
};

// The user's TRWRITER_ANSWERS.
Script& script() {
    static Script s;
    return s;
}

// The host's own TRWRITER_HOST_ANSWERS.
Script& hostScript() {
    static Script s;
    return s;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

bool parsePositive(const std::string& s, int* out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v <= 0) return false;
    *out = v;
    return true;
}

// parseAnswer, telling also which word a file answer used.
bool parseEntry(const std::string& entry, Answer* out, bool* saveWord) {
    const std::string e = trimmed(entry);
    static const struct {
        const char* word;
        Answer::Kind kind;
    } words[] = {
        {"yes", Answer::Yes}, {"no", Answer::No}, {"ok", Answer::Ok}, {"cancel", Answer::Cancel}};
    for (const auto& w : words) {
        if (e == w.word) {
            *out = Answer{};
            out->kind = w.kind;
            *saveWord = false;
            return true;
        }
    }
    std::vector<std::string> fields = split(e, ':');
    const bool save = fields[0] == "save";
    if (!save && fields[0] != "open") return false;
    // save:PATH:FILTER:CHANNELS or open:PATH:CHANNELS at most.
    if (fields.size() < 2 || fields.size() > (save ? 4u : 3u) || fields[1].empty()) return false;
    Answer a;
    a.kind = Answer::File;
    a.path = fields[1];
    if (save) {
        if (fields.size() > 2 && !parsePositive(fields[2], &a.filterIndex)) return false;
        if (fields.size() > 3 && !parsePositive(fields[3], &a.channels)) return false;
    } else if (fields.size() > 2 && !parsePositive(fields[2], &a.channels)) {
        return false;
    }
    *out = a;
    *saveWord = save;
    return true;
}

// One readable line: line breaks of the text shown as \n.
std::string oneLine(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            r += "\\r";
        else
            r += c;
    }
    return r;
}

// The text of a box on one line, as a person reads it: a line that ends
// without punctuation before one that starts a sentence ends one itself
// ("...to\n/x.wav\nThe recording..." reads "...to /x.wav. The recording...").
std::string joinedLines(const std::string& s) {
    std::string r;
    for (const std::string& piece : split(s, '\n')) {
        const std::string line = trimmed(piece);
        if (line.empty()) continue;
        if (!r.empty()) {
            const bool punctuated = std::string(".:;,!?").find(r.back()) != std::string::npos;
            r += !punctuated && line[0] >= 'A' && line[0] <= 'Z' ? ". " : " ";
        }
        r += line;
    }
    return r;
}

void say(const std::string& line) {
    std::string l = "trwriter: " + line + "\n";
    std::fputs(l.c_str(), stderr);
    std::fflush(stderr);
}

bool okOnly(unsigned flags) {
    return (flags & 0xF) != kBoxYesNo;
}

std::string describe(const Prompt& p) {
    switch (p.kind) {
        case Prompt::Box:
            return "box \"" + oneLine(p.caption) + "\"";
        case Prompt::OpenFile:
            return "open dialog \"" + oneLine(p.caption) + "\"";
        case Prompt::SaveFile:
            return "save dialog \"" + oneLine(p.caption) + "\"";
    }
    return {};
}

std::string fallbackName(const Prompt& p) {
    if (p.kind != Prompt::Box) return "Cancel";
    return okOnly(p.flags) ? "OK" : "No";
}

Answer fallback() {
    return Answer{};
}  // Cancel; a box maps it to No or OK

// Whether an answer fits its prompt. saveWord is known for scripted answers
// only; an in-process File answer fits either file dialog.
bool fits(const Prompt& p, const Answer& a, const bool* saveWord) {
    if (p.kind == Prompt::Box) {
        if (a.kind == Answer::File) return false;
        if (okOnly(p.flags)) return true;  // whatever was said, the box has only OK
        return a.kind == Answer::Yes || a.kind == Answer::No;
    }
    if (a.kind == Answer::Cancel) return true;
    if (a.kind != Answer::File || a.path.empty()) return false;
    return !saveWord || *saveWord == (p.kind == Prompt::SaveFile);
}

const char* kindWord(Answer::Kind k) {
    switch (k) {
        case Answer::Yes:
            return "yes";
        case Answer::No:
            return "no";
        case Answer::Ok:
            return "ok";
        case Answer::Cancel:
            return "cancel";
        case Answer::File:
            return "file";
    }
    return "?";
}

bool& realPromptsWhenHeadless() {
    static bool on = false;
    return on;
}

bool headless() {
    if (!QGuiApplication::instance()) return true;
    return QGuiApplication::platformName() == QLatin1String("offscreen") &&
           !realPromptsWhenHeadless();
}

void readScript(Script& s, const char* variable) {
    s = Script{};
    s.read = true;
    const char* v = std::getenv(variable);
    if (!v) return;
    s.present = true;
    for (const std::string& part : split(v, ',')) {
        std::string e = trimmed(part);
        if (!e.empty()) s.entries.push_back(e);
    }
}

// Answers a prompt without showing anything, when someone other than the
// user answers it; false when a real box or dialog must be shown.
bool answerWithoutShowing(const Prompt& p, Answer* out) {
    if (const Responder& r = responder()) {
        Answer a = r(p);
        if (!fits(p, a, nullptr)) {
            say("warning: answer \"" + std::string(kindWord(a.kind)) + "\" does not fit " +
                describe(p) + "; answering " + fallbackName(p));
            a = fallback();
        }
        *out = a;
        return true;
    }

    // The host's own answers first, each for the prompt it fits: they are
    // the host's business and print nothing (a trace line says what was
    // answered). A prompt one does not fit goes on to the user's answers.
    Script& h = hostScript();
    if (!h.read) readScript(h, "TRWRITER_HOST_ANSWERS");
    if (h.next < h.entries.size()) {
        Answer a;
        bool saveWord = false;
        if (parseEntry(h.entries[h.next], &a, &saveWord) && fits(p, a, &saveWord)) {
            trw::trace("%.40s answered by the host: %.150s\n", describe(p).c_str(),
                       h.entries[h.next].c_str());
            ++h.next;
            *out = a;
            return true;
        }
    }

    Script& s = script();
    if (!s.read) readScript(s, "TRWRITER_ANSWERS");
    if (!s.present && !headless()) return false;

    if (!s.present) {
        // Nobody can answer: a question takes No and a file dialog Cancel,
        // which whoever asked reports; a box that only informs is said in
        // one line with its own text. The full prompt is a trace line.
        if (p.kind == Prompt::Box)
            trw::trace("%.60s: %.160s; answering %s\n", describe(p).c_str(),
                       oneLine(p.text).c_str(), fallbackName(p).c_str());
        else
            trw::trace("%.220s; answering Cancel\n", describe(p).c_str());
        const bool informs = p.kind == Prompt::Box && okOnly(p.flags);
        if (const std::string text = informs ? joinedLines(p.text) : ""; !text.empty()) say(text);
        *out = fallback();
        return true;
    }

    // A scripted run: every prompt says what it is, so that the script's
    // author can match answers to prompts, and a list that runs short or an
    // entry that does not fit says so.
    if (p.kind == Prompt::Box)
        say(describe(p) + ": " + oneLine(p.text));
    else
        say(describe(p));

    if (s.next >= s.entries.size()) {
        say("warning: no answer left for " + describe(p) + "; answering " + fallbackName(p));
        *out = fallback();
        return true;
    }
    const std::string& entry = s.entries[s.next++];
    Answer a;
    bool saveWord = false;
    if (!parseEntry(entry, &a, &saveWord)) {
        say("warning: \"" + entry + "\" is not an answer; answering " + fallbackName(p));
        a = fallback();
    } else if (!fits(p, a, &saveWord)) {
        say("warning: answer \"" + entry + "\" does not fit " + describe(p) + "; answering " +
            fallbackName(p));
        a = fallback();
    }
    *out = a;
    return true;
}

int boxId(const Prompt& p, const Answer& a) {
    if (okOnly(p.flags)) return kIdOk;
    return a.kind == Answer::Yes ? kIdYes : kIdNo;
}

int startingFilter(const FileDialogSpec& spec) {
    const int n = static_cast<int>(spec.filters.size());
    if (spec.filterIndex <= 0 || (n > 0 && spec.filterIndex > n)) return 1;
    return spec.filterIndex;
}

// The extension's first combo box: the one the channel answer selects in.
QComboBox* firstCombo(const QWidget* panel, const DialogTemplate& t) {
    for (const ControlTemplate& c : t.controls) {
        if (c.kind != ControlKind::ComboBox) continue;
        if (auto* combo = findControlAs<QComboBox>(panel, c.id)) return combo;
    }
    return panel->findChild<QComboBox*>();
}

std::unique_ptr<QWidget> buildPanel(const DialogTemplate& t, QWidget* parent) {
    auto panel = std::make_unique<QWidget>(parent);
    panel->setMinimumSize(duToPixelsX(t.cx), duToPixelsY(t.cy));
    buildControls(panel.get(), t);
    return panel;
}

// A file dialog answered by a responder or the script: the extension panel
// is built and hooked as for a real dialog, but never shown.
FileDialogResult answeredFileDialog(const FileDialogSpec& spec, const Answer& a) {
    std::unique_ptr<QWidget> panel;
    if (spec.extension) panel = buildPanel(*spec.extension, nullptr);
    if (spec.hook) spec.hook(kFileDialogInit, panel.get());
    FileDialogResult result;
    if (a.kind != Answer::File) return result;

    if (a.channels > 0) {
        QComboBox* combo = panel ? firstCombo(panel.get(), *spec.extension) : nullptr;
        const int at = combo ? comboFindData(combo, a.channels) : -1;
        if (at >= 0)
            comboSelect(combo, at);
        else
            say("warning: no channel item " + std::to_string(a.channels) + " in dialog \"" +
                oneLine(spec.title) + "\"; keeping its selection");
    }
    result.filterIndex = startingFilter(spec);
    if (a.filterIndex > 0) {
        if (spec.filters.empty() || a.filterIndex <= static_cast<int>(spec.filters.size()))
            result.filterIndex = a.filterIndex;
        else
            say("warning: no filter " + std::to_string(a.filterIndex) + " in dialog \"" +
                oneLine(spec.title) + "\"; keeping filter " + std::to_string(result.filterIndex));
    }
    if (spec.hook) spec.hook(kFileDialogFileOk, panel.get());
    result.ok = true;
    result.path = a.path;
    return result;
}

QString filterText(const FileFilter& f) {
    // Qt reads the patterns from the parentheses; add them when the text has none.
    if (f.text.find('(') != std::string::npos || f.pattern.empty())
        return QString::fromStdString(f.text);
    return QString::fromStdString(f.text + " (" + f.pattern + ")");
}

// The real dialog and box are made on the heap: a child of an owner that
// is deleted while they run goes with it, once.
FileDialogResult realFileDialog(QWidget* owner, const FileDialogSpec& spec) {
    const QPointer<QFileDialog> dlg = new QFileDialog(owner, QString::fromStdString(spec.title));
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    if (spec.save) {
        dlg->setAcceptMode(QFileDialog::AcceptSave);
        dlg->setFileMode(QFileDialog::AnyFile);
        dlg->setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        dlg->setAcceptMode(QFileDialog::AcceptOpen);
        dlg->setFileMode(QFileDialog::ExistingFile);
    }
    QStringList filters;
    for (const FileFilter& f : spec.filters) filters << filterText(f);
    if (!filters.isEmpty()) {
        dlg->setNameFilters(filters);
        dlg->selectNameFilter(filters.at(startingFilter(spec) - 1));
    }

    QWidget* panel = nullptr;
    if (spec.extension) {
        panel = buildPanel(*spec.extension, dlg).release();  // owned by the dialog
        if (auto* grid = qobject_cast<QGridLayout*>(dlg->layout()))
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        else if (dlg->layout())
            dlg->layout()->addWidget(panel);
    }
    if (spec.hook) spec.hook(kFileDialogInit, panel);

    FileDialogResult result;
    const int code = dlg->exec();
    if (!dlg) return result;  // its owner is gone
    const QStringList files = dlg->selectedFiles();
    if (code == QDialog::Accepted && !files.isEmpty()) {
        // The panel is still alive here, as the hook expects.
        if (spec.hook) spec.hook(kFileDialogFileOk, panel);
        result.ok = true;
        result.path = files.first().toStdString();
        const int chosen = filters.indexOf(dlg->selectedNameFilter());
        result.filterIndex = chosen >= 0 ? chosen + 1 : startingFilter(spec);
    }
    delete dlg.data();
    return result;
}

int realMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) {
    const QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setWindowTitle(QString::fromStdString(caption));
    box->setText(QString::fromStdString(text));
    box->setIcon((flags & kBoxIconInformation) ? QMessageBox::Information : QMessageBox::NoIcon);
    if (okOnly(flags)) {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    } else {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    }
    box->exec();
    if (!box) return okOnly(flags) ? kIdOk : kIdNo;  // its owner is gone
    int id = kIdOk;
    if (!okOnly(flags)) id = box->clickedButton() == box->button(QMessageBox::Yes) ? kIdYes : kIdNo;
    delete box.data();
    return id;
}

}  // namespace

int messageBox(QWidget* owner, const std::string& text, const std::string& caption,
               unsigned flags) {
    Prompt p;
    p.kind = Prompt::Box;
    p.caption = caption;
    p.text = text;
    p.flags = flags;
    Answer a;
    if (answerWithoutShowing(p, &a)) return boxId(p, a);
    return realMessageBox(owner, text, caption, flags);
}

FileDialogResult fileDialog(QWidget* owner, const FileDialogSpec& spec) {
    Prompt p;
    p.kind = spec.save ? Prompt::SaveFile : Prompt::OpenFile;
    p.caption = spec.title;
    p.dialog = &spec;
    Answer a;
    if (answerWithoutShowing(p, &a)) return answeredFileDialog(spec, a);
    return realFileDialog(owner, spec);
}

void setResponder(Responder r) {
    responder() = std::move(r);
}

void setRealPromptsWhenHeadless(bool on) {
    realPromptsWhenHeadless() = on;
}

void resetScriptedAnswers() {
    script() = Script{};
    hostScript() = Script{};
}

bool parseAnswer(const std::string& entry, Answer* out) {
    bool saveWord = false;
    return parseEntry(entry, out, &saveWord);
}

}  // namespace platform
