// The scan cache's file: saving the table whole and loading it back, all or nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <system_error>

#include "base/AtomicWrite.hpp"
#include "base/FileIO.hpp"
#include "cache/BinaryCodec.hpp"
#include "cache/CacheFileLayout.hpp"
#include "vantery/cache/CacheFile.hpp"
#include "vantery/cache/CacheLocation.hpp"
#include "vantery/cache/ScanCache.hpp"

namespace vantery {

namespace {

// The device and file number of an open file, or of the file at a path.
std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(const struct stat& st) {
    return std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino));
}
std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return identityOf(st);
}

// The last bytes of the cache file open as `fd`, its trailer; empty when unread.
std::string trailerOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) < cachefile::trailerBytes)
        return {};
    std::string trailer(cachefile::trailerBytes, '\0');
    const auto at = static_cast<std::uint64_t>(st.st_size) - cachefile::trailerBytes;
    if (fileio::readAt(fd, trailer.data(), trailer.size(), at) !=
        static_cast<long long>(trailer.size()))
        return {};
    return trailer;
}

// Points the blocks that read their keys from an earlier file at the file just written
// (open as `fd`, which the blocks then keep), so that no older version stays held; the
// source they now read it through.
std::shared_ptr<const KeySource> moveKeysTo(const ScanCache::FileTable& table, int fd,
                                            const std::vector<std::uint32_t>& keyOffsets) {
    if (fd < 0) return nullptr;
    std::shared_ptr<const KeySource> source = cacheFileKeys(fd); // closes fd
    if (keyOffsets.empty()) return source;
    std::size_t position = 0;
    for (const auto& [path, state] : table) {
        if (!state.block) continue;
        state.block->moveKeys(source, keyOffsets.data() + position);
        position += state.block->size();
    }
    return source;
}

// Enough of a file's start for its magic and its version.
constexpr std::size_t headBytes = 16;

// The format version a file's start names: every version begins with the magic and then
// its version number. Absent when the start is not a cache file's, or is cut short.
std::optional<std::uint64_t> versionNamed(std::string_view head) {
    const std::string_view magic = cachefile::magic;
    if (!head.starts_with(magic)) return std::nullopt;
    try {
        BinaryReader r(head.substr(magic.size()));
        return r.readUInt();
    } catch (const BinaryReader::Failure&) {
        return std::nullopt;
    }
}

// Whether a cache file of this build's version is at `path`, to be loaded in the stead
// of one not written.
bool holdsCacheFile(const std::string& path) {
    const int fd = fileio::openRegularFile(path);
    if (fd < 0) return false;
    std::string head(headBytes, '\0');
    const long long got = fileio::readAt(fd, head.data(), head.size(), 0);
    ::close(fd);
    if (got < 0) return false;
    head.resize(static_cast<std::size_t>(got));
    return versionNamed(head) == cachefile::version;
}

// Why a cache file that was read whole was refused, from its start.
ScanCache::LoadOutcome::Kind whyRefused(std::string_view head, std::uint64_t size,
                                        std::uint64_t limit) {
    using Kind = ScanCache::LoadOutcome::Kind;
    if (size > limit) return Kind::tooLarge;
    const std::string_view magic = cachefile::magic;
    if (head.size() < magic.size())
        return magic.starts_with(head) ? Kind::damaged : Kind::notCacheFile;
    if (!head.starts_with(magic)) return Kind::notCacheFile;
    const auto version = versionNamed(head);
    if (version && *version < cachefile::version) return Kind::olderFormat;
    if (version && *version > cachefile::version) return Kind::newerFormat;
    return Kind::damaged;
}

} // namespace

void ScanCache::save() {
    FileTable table;
    std::shared_ptr<const RequestDictionary> dictionary;
    std::uint64_t version = 0;
    bool keysDistinct = false;
    std::uint64_t limit = 0;
    {
        std::lock_guard g(lock_);
        table = files_;
        dictionary = dictionary_;
        version = tableVersion_;
        keysDistinct = keysDistinct_;
        limit = maxFileBytes_;
        // Measured before and found too large: not again until the table changes.
        if (tooLarge_ && tooLarge_->first == version) throw CacheTooLarge(limit, tooLarge_->second);
    }
    if (storePath_.empty())
        throw std::system_error(ENOENT, std::generic_category(), "no cache location");
    // Only a cache file written earlier is ever replaced: never a transcript, a link or
    // anything else that happens to sit at the cache's path.
    const fileio::Replacement how{
        cachefile::temporaryPattern(storePath_), [&] { return cachefile::replaceable(storePath_); },
        [&] { cachefile::removeStaleTemporaries(storePath_); }, "a cache file"};
    std::vector<std::uint32_t> keyOffsets;
    int written = -1;
    auto write = [&] {
        CacheFilePlan plan(table, *dictionary, keysDistinct);
        // Refused before anything is created: no temporary, the file there untouched.
        if (plan.bytes() > limit) {
            const bool olderKept = holdsCacheFile(storePath_);
            {
                std::lock_guard g(lock_);
                if (tableVersion_ == version) tooLarge_.emplace(version, olderKept);
            }
            throw CacheTooLarge(limit, olderKept);
        }
        fileio::writeAtomically(
            storePath_, how, [&](const fileio::Sink& sink) { plan.write(sink, &keyOffsets); },
            &written);
    };
    FileTable lost;
    try {
        write();
    } catch (const LostKeyTexts&) {
        // The loaded file the keys were left in was cut or rewritten since: the files
        // whose keys are gone are saved as never read, and read again by the next refresh.
        lost = takeFilesWithLostKeys(table);
        write();
    }
    const auto writtenFile = identityOf(written);
    std::string trailer = trailerOf(written);
    const auto source = moveKeysTo(table, written, keyOffsets);
    std::lock_guard g(lock_);
    if (writtenFile) keysFile_ = KeysFile{*writtenFile, source, std::move(trailer)};
    if (lost.empty()) {
        fileVersion_ = version;
        return;
    }
    // Dropped here too (unless a refresh replaced them meanwhile), so that this
    // process's next refresh reads them again and its next save keeps them.
    for (const auto& [path, state] : lost)
        if (auto it = files_.find(path); it != files_.end() && it->second.block == state.block)
            files_.erase(it);
    if (tableVersion_ == version) fileVersion_ = version + 1;
    ++tableVersion_;
}

ScanCache::LoadOutcome ScanCache::load() {
    using Kind = LoadOutcome::Kind;
    if (storePath_.empty()) return {Kind::absent};
    cachefile::removeStaleTemporaries(storePath_);
    std::optional<CacheContent> content;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loaded;
    std::string head(headBytes, '\0');
    std::uint64_t size = 0;
    std::string trailer;
    std::shared_ptr<const KeySource> keys;
    try {
        // Read in batches; another program may cut or rewrite the file meanwhile, which
        // shows as a short read, a wrong hash or changed times. The blocks hold what they
        // need but their keys' texts, which they read back from the file when saving.
        const int fd = fileio::openRegularFile(storePath_);
        if (fd < 0) return {errno == ENOENT ? Kind::absent : Kind::unreadable};
        loaded = identityOf(fd);
        struct stat st {};
        const long long got = fileio::readAt(fd, head.data(), head.size(), 0);
        if (got < 0 || ::fstat(fd, &st) != 0) {
            ::close(fd);
            return {Kind::unreadable};
        }
        head.resize(static_cast<std::size_t>(got));
        size = static_cast<std::uint64_t>(st.st_size);
        trailer = trailerOf(fd);
        content = readCacheFile(fd, maxFileBytes_, &keys);
    } catch (const std::bad_alloc&) {
        // A table too large for this machine: the next refresh reads all.
        return {Kind::tooLarge};
    }
    if (!content) return {whyRefused(head, size, maxFileBytes_)};
    FileTable old; // freed after the lock is released
    std::shared_ptr<const RequestTable> oldMerged;
    std::lock_guard g(lock_);
    old.swap(files_);
    files_ = std::move(content->files);
    dictionary_ = std::move(content->dictionary);
    keysDistinct_ = content->keysDistinct;
    keysFile_.reset();
    if (loaded) keysFile_ = KeysFile{*loaded, keys, std::move(trailer)};
    oldMerged.swap(merged_);
    mergedFrom_.clear();
    fileVersion_ = ++tableVersion_;
    return {Kind::loaded};
}

bool ScanCache::letGoOfReplacedFile() {
    KeysFile held;
    FileTable table;
    {
        std::lock_guard g(lock_);
        if (!keysFile_ || storePath_.empty()) return false;
        struct stat st {};
        if (::stat(storePath_.c_str(), &st) == 0 && identityOf(st) == keysFile_->identity)
            return false;
        held = *keysFile_;
        table = files_;
    }
    const int fd = fileio::openRegularFile(storePath_);
    const auto now = identityOf(fd);
    std::string trailer = trailerOf(fd);
    const std::shared_ptr<const KeySource> to = fd >= 0 ? cacheFileKeys(fd) : nullptr; // closes fd
    bool moved = false;
    if (to && !trailer.empty() && trailer == held.trailer) {
        // The same length and hash: another program saved the same table, so every text
        // lies where it lay in the file let go of. Nothing is read.
        if (const auto from = held.source.lock())
            for (const auto& [path, state] : table)
                if (state.block) state.block->moveKeys(from.get(), to);
        moved = true;
    } else if (to) {
        // What another program saved holds, for the files neither has seen change since,
        // the same requests: the keys are pointed there, each checked, and the table
        // stays as it is, so nothing is decoded, merged or aggregated again.
        moved = moveKeysIntoFile(table, fd, to, maxFileBytes_);
    }
    std::lock_guard g(lock_);
    if (moved && now) {
        keysFile_ = KeysFile{*now, to, std::move(trailer)};
        return true;
    }
    // Some keys are not there, or a load would refuse the file: the table is written
    // there by the next save, which points every key at the file it writes.
    keysFile_.reset();
    fileVersion_.reset();
    return true;
}

void ScanCache::limitFileBytes(std::uint64_t bytes) {
    std::lock_guard g(lock_);
    maxFileBytes_ = std::min(bytes, maxCacheFileBytes);
}

} // namespace vantery
