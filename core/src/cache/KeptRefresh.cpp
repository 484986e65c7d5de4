#include "vantery/cache/KeptRefresh.hpp"

#include <exception>
#include <utility>

#include "vantery/cache/CacheFile.hpp"
#include "vantery/cache/CacheLocation.hpp"

namespace vantery {

KeptRefresh refreshAndKeep(ScanCache& cache, const std::vector<SourceHome>& homes) {
    return *refreshAndKeep(cache, homes, std::stop_token());
}

CacheKept keepCache(ScanCache& cache, const std::vector<SourceHome>& homes) {
    CacheKept out;
    const std::string& path = cache.cachePath();
    if (path.empty()) return out;
    // A file another program saved over the one the keys are read from is let go of
    // here, after the refresh and its answer, never before them: pointing the keys at
    // the new file reads it, and a table to be saved anyway is pointed there by the save.
    if (cache.fileHoldsTable()) cache.letGoOfReplacedFile();
    // Rewriting a large cache file after a refresh that changed nothing costs more
    // than the refresh itself.
    if (cache.fileHoldsTable()) return out;
    const cachefile::Target target = cachefile::check(path, homes);
    if (target != cachefile::Target::ok) {
        out.notKept = cachefile::describe(target, path);
        out.refused = target;
        return out;
    }
    try {
        // A folder that cannot be made shows as a failed save.
        paths::makePrivateFolders(paths::folderOf(path));
        cache.save();
        out.saved = true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const CacheTooLarge& e) {
        out.tooLarge = e.what();
        out.notKept = std::string("cache not saved: ") + e.what();
    } catch (const std::exception& e) {
        out.notKept = std::string("cache not saved: ") + e.what();
    }
    // Not written: a file replaced meanwhile is let go of all the same.
    if (!out.saved) cache.letGoOfReplacedFile();
    return out;
}

std::optional<KeptRefresh> refreshAndKeep(ScanCache& cache, const std::vector<SourceHome>& homes,
                                          std::stop_token stop) {
    auto refreshed = cache.refresh(homes, stop);
    if (!refreshed || stop.stop_requested()) return std::nullopt;
    KeptRefresh out;
    static_cast<CacheKept&>(out) = keepCache(cache, homes);
    out.refresh = std::move(*refreshed);
    // Shown with the refresh's statistics, not only logged: every start pays.
    out.refresh.stats.cacheNotKept = out.tooLarge;
    return out;
}

} // namespace vantery
