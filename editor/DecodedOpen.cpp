// The coordinator's way into the decode cache: which files go through it,
// the decode behind the loading dialog, and the names a decoded file is
// shown under (its source's, never the cache entry's).
#include <QPointer>

#include "editor/DlgLoad.h"
#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "recording/DecodeCache.h"
#include "recording/FileLayout.h"
#include "support/Trace.h"

namespace trw {

std::string WaveManager::shownPath() const {
    const std::string recorded = state_.record.path;
    if (state_.fileState == kViewing)
        for (const auto& [data, source] : decodedShown_)
            if (recorded == data) return source;
    return recorded;
}

std::string WaveManager::lastRefusal() const {
    return decodeRefusal_.empty() ? viewer_.refusal() : decodeRefusal_;
}

WaveManager::Route WaveManager::routeThroughCache(const std::string& path,
                                                  const trw::FileSpec* spec, std::string* shown,
                                                  trw::FileSpec* shownSpec) {
    decodeRefusal_.clear();
    const int format = spec ? spec->format : trw::formatFromName(path);
    // The direct readers first: headerless files, and WAV files they read.
    if (format >= trw::kFormatRaw && format <= trw::kFormatF64) return Route::kDirect;
    if (!trw::isRegularFile(path)) return Route::kDirect;
    if (format == trw::kFormatWav) {
        trw::FileLayout layout;
        const trw::FileSpec given = spec ? *spec : trw::FileSpec{1, 44100, format, 0};
        if (trw::readFileLayout(path, &given, &layout).ok() &&
            trw::readableFormat(layout.format, layout.wav))
            return Route::kDirect;
    }
    trw::DecodeSource source;
    std::string why;
    if (!trw::probeDecodeSource(path, &source, &why)) {
        // A WAV file keeps the reason its own reader gives.
        if (format == trw::kFormatWav) return Route::kDirect;
        decodeRefusal_ = path + " cannot be decoded: " + why;
        trw::trace("Decode refused: %.250s\n", decodeRefusal_.c_str());
        showWarning("Unable to open the file:\n" + decodeRefusal_);
        return Route::kRefused;
    }
    trw::CacheEntry entry = trw::lookupDecoded(source);
    if (entry.state == trw::CacheState::kCurrent) {
        trw::trace("Decode cache: %.200s is current for %.200s\n", entry.dataPath.c_str(),
                   path.c_str());
    } else {
        trw::FileStatus status;
        bool stopped = false;
        std::string failedPath;
        const trw::LifeToken::Watch alive = life_.watch();
        // A child of the editor on the heap, as the loader's own dialog.
        const QPointer<DlgLoad> load = new DlgLoad(
            [&](trw::LoadProgress* p) {
                status = trw::decodeToCache(source, p, &entry, &stopped, &failedPath);
            },
            dialog_);
        if (load->run() == platform::kIdDestroyed || alive.gone()) return Route::kGone;
        delete load.data();
        if (stopped) {
            decodeRefusal_ = path + " cannot be shown: its decode was stopped";
            return Route::kRefused;
        }
        if (!status.ok()) {
            const std::string reason = trw::decodeFailureReason(source, status, failedPath);
            decodeRefusal_ = path + " cannot be decoded: " + reason;
            trw::trace("Decode failed: %.250s\n", decodeRefusal_.c_str());
            showWarning("Unable to open the file:\n" + decodeRefusal_);
            return Route::kRefused;
        }
    }
    trw::touchDecoded(entry);
    *shown = entry.dataPath;
    *shownSpec = trw::FileSpec{entry.channels, entry.sampleRate, entry.format, 0};
    return Route::kCache;
}

}  // namespace trw
