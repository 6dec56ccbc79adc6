// The editor's file commands: "Save File" and "Add File", with the in-use
// and channel-count checks that settings loading uses too, and a file
// dropped on the editor, opened as Save File opens one it can show.
#include <unistd.h>

#include <QComboBox>
#include <QPointer>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "editor/EditorOwner.h"
#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "recording/DecodeCache.h"
#include "recording/FileLayout.h"
#include "recording/SampleFormat.h"
#include "resources/Resources.h"
#include "support/FileAccess.h"
#include "support/FileLock.h"
#include "support/Trace.h"

using namespace res;

namespace trw {

namespace {

// The longest name the file dialogs hand back (their name buffer).
constexpr size_t kMaxDialogName = 254;
// The longest numbered copy name, full path or name alone.
constexpr size_t kMaxCopyName = 259;
// The in-use prompt's text buffer holds this many characters.
constexpr size_t kMaxInUseText = 387;

// Message numbers the hook traces for its two events.
constexpr unsigned kMsgInitDialog = 0x110;
constexpr unsigned kMsgNotify = 0x4E;

const std::vector<platform::FileFilter>& saveFilters() {
    static const std::vector<platform::FileFilter> f = {
        {"Wave Files (*.wav)", "*.wav"},
        {"Raw Files (*.raw)", "*.raw"},
        {"Sq Files (*.sq)", "*.sq"},
        {"Integer 8bit Files (*.i08)", "*.i08"},
        {"Integer 16bit Files (*.i16)", "*.i16"},
        {"Integer 32bit Files (*.i32)", "*.i32"},
        {"Float 32bit Files (*.f32)", "*.f32"},
        {"Float 64bit Files (*.f64)", "*.f64"},
    };
    return f;
}

// After the editor's own types: the files libsndfile decodes, by their
// extensions, and every file.
std::vector<platform::FileFilter> withSoundFiles(std::vector<platform::FileFilter> f) {
    std::string patterns;
    for (const std::string& ext : trw::decodableExtensions())
        patterns += (patterns.empty() ? "*." : " *.") + ext;
    f.push_back({"Sound Files (" + patterns + ")", patterns});
    f.push_back({"All files (*)", "*"});
    return f;
}

// The filter index of "Save File" is the format code: the types 1 ... 8
// come first, and the extension of any later filter is none.
const std::vector<platform::FileFilter>& loadFilters() {
    static const std::vector<platform::FileFilter> f = withSoundFiles(saveFilters());
    return f;
}

const std::vector<platform::FileFilter>& addFilters() {
    static const std::vector<platform::FileFilter> f = withSoundFiles(
        std::vector<platform::FileFilter>(saveFilters().begin(), saveFilters().begin() + 3));
    return f;
}

// The extension "Save File" appends for a filter index (its format code).
const char* extensionForFilter(int index) {
    static const char* const kExt[] = {".wav", ".raw", ".sq",  ".i08",
                                       ".i16", ".i32", ".f32", ".f64"};
    return index >= trw::kFormatWav && index <= trw::kFormatF64 ? kExt[index - 1] : "";
}

// The hook of both file dialogs: fills the "Channel Number:" list from the
// wanted count on initialisation and reads the choice back when a file is
// confirmed.
void fileDialogHook(platform::FileDialogEvent event, QWidget* panel, trw::FileSpec* spec) {
    const bool init = event == platform::kFileDialogInit;
    trw::trace("Evento : %X\n", init ? kMsgInitDialog : kMsgNotify);
    auto* list = panel ? platform::findControlAs<QComboBox>(panel, kChannelList) : nullptr;
    if (init) {
        const int wanted = spec->channels;
        spec->channels = 0;
        if (!list) return;
        list->setEnabled(true);
        list->setVisible(true);
        list->clear();
        for (int n = 1; n <= trw::kMaxChannels; ++n) platform::comboAdd(list, std::to_string(n), n);
        const int at = platform::comboFindData(list, wanted);
        platform::comboSelect(list, at >= 0 ? at : 0);
    } else {
        spec->channels = 1;
        spec->sampleRate = trw::kDefaultSampleRate;
        if (list && list->currentIndex() >= 0)
            spec->channels = int32_t(platform::comboItemData(list, list->currentIndex()));
    }
}

// Runs one of the two file dialogs as a modal step; the FileSpec carries the wanted
// channel count in and the choice out.
platform::FileDialogResult runFileDialog(PropDialog& dialog, bool save,
                                         const std::vector<platform::FileFilter>& filters,
                                         int filterIndex, trw::FileSpec* spec) {
    platform::FileDialogSpec d;
    d.save = save;
    d.title = "Load File";
    d.filters = filters;
    d.filterIndex = filterIndex;
    d.extension = res::dialogTemplate(kDialogFileExtension);
    d.hook = [spec](platform::FileDialogEvent e, QWidget* panel) {
        fileDialogHook(e, panel, spec);
    };
    platform::FileDialogResult result;
    // The host may delete the plug-in while the dialog is up: then no file.
    if (!dialog.modalStep([&] { result = platform::fileDialog(&dialog, d); })) return {};
    if (result.ok && result.path.size() > kMaxDialogName) {
        // The name does not fit the dialog's buffer: the dialog fails.
        trw::trace("File name too long: %.200s\n", result.path.c_str());
        result = {};
    }
    if (!result.ok || result.path.empty()) result.ok = false;
    return result;
}

}  // namespace

bool PropDialog::fileExists(const std::string& path) {
    // A regular file that opens for reading; a FIFO or a folder never opens.
    const int fd = trw::openRegular(path, trw::OpenMode::kRead, false, nullptr);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void PropDialog::saveFileCommand() {
    trw::FileSpec spec{lastChannelCount_, 0, 0, 0};
    const platform::FileDialogResult chosen =
        runFileDialog(*this, true, loadFilters(), lastFileType_ < 0 ? 0 : lastFileType_, &spec);
    if (!chosen.ok) return;

    std::string path = chosen.path;
    int type = trw::formatFromName(path);
    if (type == -1) {
        path += extensionForFilter(chosen.filterIndex);
        type = trw::formatFromName(path);
    }
    openChosenFile(path, type, spec, false);
}

bool PropDialog::openChosenFile(std::string path, int type, trw::FileSpec spec, bool viewOnly) {
    // A file of another type that is there, or a WAV file its reader does
    // not take, may be one libsndfile decodes: it is shown through the
    // decode cache, by its own name, and never recorded over.
    const bool decoded = decodable(path, type, spec);
    if (!decoded) {
        if (type == -2 || checkFileInUse(path) || !checkChannelCount(type, spec.channels, path))
            return false;
        lastFileType_ = type;
        lastChannelCount_ = spec.channels;
    }
    if (!coordinator_) return false;

    const int rate = owner_ ? owner_->callHost(kOpSampleRate, 1, 1) : 0;
    const AnalysisSettings a = analysisSettings();
    const bool append = isChecked(kAppendData);
    spec.sampleRate = trw::rateOrDefault(rate);
    spec.format = type;

    trw::FileStatus prepared;
    std::string refused;
    const QPointer<PropDialog> alive(this);
    if (decoded) {
        // The decode tells its own refusal.
        const bool opened =
            coordinator_->openForView(path, nullptr, a.fftSize, a.window, a.overlap(), true);
        if (!alive || !refreshFields() || !opened) return false;
    } else if (fileExists(path) && coordinator_->fileViewer().isUsableFile(path, &spec)) {
        const trw::FileViewer& viewer = coordinator_->fileViewer();
        if (!coordinator_->openForView(path, &spec, a.fftSize, a.window, a.overlap(), true) &&
            alive && viewOnly && viewer.peakFailure().ok())
            refused = viewer.refusal().empty() ? path + " cannot be shown" : viewer.refusal();
    } else if (viewOnly) {
        refused = path + " cannot be shown";
    } else {
        prepared =
            coordinator_->prepareRecording(path, &spec, a.fftSize, a.window, a.overlap(), append);
    }

    if (!alive || !refreshFields()) return false;
    if (!prepared.ok() || !refused.empty()) {
        // Nothing to record into or nothing shown: say why and leave the
        // pins as they are (a read error the viewer has told already).
        const std::string text =
            refused.empty() ? trw::describeFileStatus(prepared, path) : refused;
        modalStep([&] {
            platform::messageBox(this, text, "Warning!",
                                 platform::kBoxOk | platform::kBoxIconInformation);
        });
        return false;
    }
    if (viewOnly && coordinator_->fileState() != trw::kViewing) return false;
    showFileTitle(path);

    if (!owner_) return true;
    const int pins = owner_->inputCount();
    const int shown = coordinator_->channelCount();
    if (pins == shown) return true;
    if (pins == 0) {
        owner_->requestInputs(shown, nullptr);
        updateInputFormat();
    } else {
        PinBuffer format{};
        owner_->callHost(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&format));
        owner_->requestInputs(shown, &format);
    }
    return true;
}

bool PropDialog::openDroppedFile(const std::string& path) {
    // As the Save File button: nothing while it is greyed (recording).
    if (!controlEnabled(kSaveFile) || !coordinator_) return false;
    // What the viewer refuses before it reads anything is told before the
    // file shown is closed: a missing file, a folder, a name of no sample
    // type, a header it cannot read, more channels than it shows.
    trw::FileSpec spec{
        lastChannelCount_ >= 1 && lastChannelCount_ <= trw::kMaxChannels ? lastChannelCount_ : 1,
        trw::kDefaultSampleRate, trw::formatFromName(path), 0};
    std::string why;
    trw::FileLayout layout;
    trw::DecodeSource source;
    std::string undecoded;
    if (decodable(path, spec.format, spec) && trw::probeDecodeSource(path, &source, &undecoded)) {
        // Shown through the decode cache, which tells its own refusals.
    } else if (const trw::FileStatus s = trw::readFileLayout(path, &spec, &layout); !s.ok()) {
        why = trw::describeFileStatus(s, path);
    } else if (layout.channels > trw::kMaxChannels) {
        why = path + " cannot be shown: its " + std::to_string(layout.channels) +
              " channels are more than the 8 the editor shows";
    }
    if (!why.empty()) {
        trace("Drop refused: %.400s\n", why.c_str());
        modalStep([&] {
            platform::messageBox(this, why, "Warning!",
                                 platform::kBoxOk | platform::kBoxIconInformation);
        });
        return false;
    }
    // A WAV file names its channels: the channel question never comes.
    if (spec.format == trw::kFormatWav && layout.channels > 0) spec.channels = layout.channels;
    return openChosenFile(path, spec.format, spec, true);
}

bool PropDialog::decodable(const std::string& path, int type, const trw::FileSpec& spec) {
    if (!coordinator_ || !fileExists(path)) return false;
    // A name of no sample type goes to the decoder, which tells
    // libsndfile's reason when it cannot decode it either.
    if (type == -2) return true;
    const trw::FileSpec asWav{spec.channels, spec.sampleRate, trw::kFormatWav, 0};
    trw::DecodeSource source;
    std::string why;
    return type == trw::kFormatWav && !coordinator_->fileViewer().isUsableFile(path, &asWav) &&
           trw::probeDecodeSource(path, &source, &why);
}

void PropDialog::addFileCommand() {
    trw::FileSpec spec{lastChannelCount_, 0, 0, 0};
    const platform::FileDialogResult chosen = runFileDialog(*this, false, addFilters(), 0, &spec);
    if (!chosen.ok) return;

    spec.format = trw::formatFromName(chosen.path);
    lastFileType_ = spec.format;
    lastChannelCount_ = spec.channels;
    if (!coordinator_) return;

    const AnalysisSettings a = analysisSettings();
    const QPointer<PropDialog> alive(this);
    coordinator_->addForView(chosen.path, &spec, a.fftSize, a.window, a.overlap());
    if (alive) refreshFields();
}

bool PropDialog::checkFileInUse(std::string& path) {
    if (!fileExists(path)) return false;
    // The file this plug-in records or shows holds our own locks.
    if (coordinator_ && path == coordinator_->record().path) return false;
    if (trw::canOpenExclusive(path)) return false;

    bool giveUp = true;
    const QPointer<PropDialog> alive(this);
    modalStep([&] {
        std::string full, shortName;
        makeCopyName(path, &full, &shortName);
        char text[kMaxInUseText + 1];
        std::snprintf(text, sizeof text,
                      "File already Open:\nDo you want to open a new copy in\n%s?",
                      shortName.c_str());
        const int answer = platform::messageBox(this, text, "Warning", platform::kBoxYesNo);
        if (!alive || answer != platform::kIdYes) return;
        std::error_code ec;
        std::filesystem::copy_file(path, full, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (ec) trw::trace("Unable to copy %.120s: %.120s\n", path.c_str(), ec.message().c_str());
        trw::repairWavSizes(full);
        path = full;
        giveUp = false;
    });
    return giveUp;
}

bool PropDialog::checkChannelCount(int type, int channels, const std::string& path) {
    if (type != trw::kFormatWav || !fileExists(path)) return true;
    trw::WavInfo info{};
    const int fileChannels = trw::readWavHeader(path, &info) == 1 ? info.channels : 0;
    if (fileChannels == channels) return true;

    bool proceed = false;
    const bool stillHere = modalStep([&] {
        proceed = platform::messageBox(this,
                                       "The specified number of channels\ndiffers from the "
                                       "selected file.\nThe file will be overwritten.\nProceed?",
                                       "Warning", platform::kBoxYesNo) == platform::kIdYes;
    });
    if (!stillHere || !proceed) return false;
    // Never through a link: the recording then refuses it by name.
    const int fd = trw::openRegular(path, trw::OpenMode::kTruncate, true, nullptr);
    if (fd >= 0) ::close(fd);
    return true;
}

void PropDialog::makeCopyName(const std::string& path, std::string* full, std::string* shortName) {
    std::string fullOut, shortOut;
    // The copy goes beside the file: only a dot in the file's own name counts.
    const int dot = trw::extensionPosition(path);
    const size_t slash = dot < 0 ? std::string::npos : path.rfind('/', size_t(dot));
    if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash + 1);
        const std::string stem = path.substr(slash + 1, size_t(dot) - slash - 1);
        const std::string ext = path.substr(size_t(dot) + 1);
        for (int n = 0; n < 1000000; ++n) {
            char number[16];
            std::snprintf(number, sizeof number, "_%03d.", n);
            const std::string name = stem + number + ext;
            const std::string candidate = folder + name;
            if (candidate.size() > kMaxCopyName) break;  // never cut into another name
            FILE* taken = std::fopen(candidate.c_str(), "rb");
            if (taken) {
                std::fclose(taken);
            } else {
                fullOut = candidate;
                shortOut = name;
                break;
            }
        }
    }
    if (full) *full = fullOut;
    if (shortName) *shortName = shortOut;
}

}  // namespace trw
