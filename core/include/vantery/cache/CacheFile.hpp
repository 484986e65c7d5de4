#pragma once
// The binary cache file: "VTC1", a version, one table of distinct strings, then the
// files and their requests; integers as unsigned LEB128 varints. A trailer of the
// length and the hash of the hashes of all that, piece by piece, closes it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vantery/cache/ScanCache.hpp"

namespace vantery {

/// What a cache file holds: the files, and the one dictionary their blocks' ids refer to.
struct CacheContent {
    ScanCache::FileTable files;
    std::shared_ptr<RequestDictionary> dictionary; ///< never null
    /// No request key (but the empty one, which never unifies) is in two files' blocks.
    bool keysDistinct = false;
};

/// A KeySource reading the texts of a cache file through `fd`, which it owns and closes.
/// The descriptor keeps the file's content readable after a save renames another over it.
std::shared_ptr<const KeySource> cacheFileKeys(int fd);

/// A key's text could not be read back from the file it was left in, or came back other
/// than it was: that file was cut or rewritten in place since it was loaded.
struct LostKeyTexts : std::runtime_error {
    LostKeyTexts()
        : std::runtime_error("a request key could not be read back from the cache file") {}
};

/// The cache file would be larger than a load takes (`limit` bytes): it is not written.
/// The reason says what each start then pays: with `olderFileKept`, an older cache file
/// stays at the path and is loaded in its stead.
struct CacheTooLarge : std::length_error {
    explicit CacheTooLarge(std::uint64_t limit, bool olderFileKept = false);
};

/// Removes from `files` the entries whose blocks cannot give back every key's text as it
/// was, and returns them.
ScanCache::FileTable takeFilesWithLostKeys(ScanCache::FileTable& files);

/// A cache file laid out before any byte of it is written: its strings numbered and its
/// exact size measured (every key's text read for its length), so that a file too large
/// for a load is refused before anything is created. `files` and `dictionary` must
/// outlive it. `keysDistinct` vouches that no key is in two blocks, which spares an index
/// over all keys. Throws LostKeyTexts when a key's text cannot be read back.
class CacheFilePlan {
  public:
    CacheFilePlan(const ScanCache::FileTable& files, const RequestDictionary& dictionary,
                  bool keysDistinct = false);
    ~CacheFilePlan();
    CacheFilePlan(const CacheFilePlan&) = delete;
    CacheFilePlan& operator=(const CacheFilePlan&) = delete;

    /// The file's size in bytes, its trailer included.
    std::uint64_t bytes() const noexcept;

    /// Hands the file to `sink` (once), in consecutive pieces of a few MiB: the file is
    /// never held whole. Requests in block order, each file's rank its position in
    /// `files`. Throws LostKeyTexts when a key's text cannot be read back from its source
    /// as it was. Given `keyOffsets`, fills it with where each request's key text (its
    /// length, then its bytes) lies in the file, requests in the order above.
    void write(const std::function<void(std::string_view)>& sink,
               std::vector<std::uint32_t>* keyOffsets = nullptr);

  private:
    struct Layout;
    std::unique_ptr<Layout> layout_;
};

/// Plans and writes the cache file of `files`; throws CacheTooLarge, having handed on
/// nothing, when it would be larger than `maxBytes`: files that size are never loaded.
void writeCacheFile(const ScanCache::FileTable& files, const RequestDictionary& dictionary,
                    const std::function<void(std::string_view)>& sink, bool keysDistinct = false,
                    std::vector<std::uint32_t>* keyOffsets = nullptr,
                    std::uint64_t maxBytes = ScanCache::maxCacheFileBytes);
/// The whole cache file at once: the in-memory form that tests, the fuzzer and the
/// benchmark round-trip; the programs save through writeCacheFile.
std::string encodeCacheFile(const ScanCache::FileTable& files, const RequestDictionary& dictionary);
/// The content of a cache file, each file's block in the file's order; absent when the
/// bytes are not a complete, valid file, its trailer included.
std::optional<CacheContent> decodeCacheFile(std::string_view bytes);
/// The same, read from the open file `fd` (which it takes over and closes once no block
/// needs it) in batches, never held whole; the blocks leave their keys' texts in that
/// file (given `keys`, the source they read it through). Absent as above, when the file
/// is larger than `maxBytes`, and when it changed while it was read.
std::optional<CacheContent> readCacheFile(int fd, std::uint64_t maxBytes,
                                          std::shared_ptr<const KeySource>* keys = nullptr);
/// Points the blocks of `files` that read their keys' texts from a source at the same
/// texts in the cache file open as `fd`, read through `keys` (cacheFileKeys of it, which
/// the blocks moved then keep), reading the file as a load does but building nothing: a
/// block moves when the file's entry for its path holds its keys in its order, each text
/// checked against the print the block recalls. False when the file is not a complete,
/// valid file of at most `maxBytes` (checked also when no block reads its keys from a
/// source), or some such block did not move (the file holds other requests for its path).
bool moveKeysIntoFile(const ScanCache::FileTable& files, int fd,
                      const std::shared_ptr<const KeySource>& keys, std::uint64_t maxBytes);
/// The trailer a cache file whose bytes before it are `before` ends with.
std::string cacheFileTrailer(std::string_view before);

} // namespace vantery
