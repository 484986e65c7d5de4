// A cache file is taken whole or not at all: damage anywhere, even damage that still
// decodes, leaves it unloaded, and the next refresh reads every transcript again.
#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.hpp"
#include "UsageLines.hpp"
#include "vantery/cache/CacheFile.hpp"
#include "vantery/cache/KeptRefresh.hpp"
#include "vantery/cache/ScanCache.hpp"

using namespace vantery;
using namespace vantery::testing;

namespace {

constexpr int transcripts = 30, requestsEach = 40;

// A home of a few dozen transcripts, every request in one file only.
void fill(const TempHome& home) {
    for (int f = 0; f < transcripts; ++f) {
        std::string lines;
        for (int i = 0; i < requestsEach; ++i)
            lines += usageLine(f * requestsEach + i, {10 + i, 20 + f}, i) + "\n";
        home.transcript("p/f" + std::to_string(f) + ".jsonl", lines);
    }
}

// The cache's requests are those of a full scan, field for field.
void expectFullScan(const ScanCache& cache, const std::vector<SourceHome>& homes) {
    const RequestMap full = fullScan(homes);
    const auto dictionary = cache.dictionary();
    std::size_t seen = 0;
    for (const auto& [path, state] : cache.snapshot())
        for (std::size_t i = 0; i < state.block->size(); ++i, ++seen) {
            auto it = full.find(state.block->keyText(i));
            ASSERT_NE(it, full.end()) << state.block->keyText(i);
            EXPECT_TRUE(sameButRank(dictionary->record(state.block->row(i)), it->second));
        }
    EXPECT_EQ(seen, full.size());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The home filled and a first scan of it saved in its cache file.
struct SavedHome {
    TempHome home;
    std::vector<SourceHome> homes;
    std::string path;
    SavedHome() : path(home / "scan-cache.v2.bin") {
        fill(home);
        homes = SourceHome::defaults(home.path());
        ScanCache first(path);
        first.refresh(homes);
        first.save();
    }
};

// The descriptors this process holds of the cache file at `path`: (deleted, live).
std::pair<int, int> held(const std::string& path) {
    int deleted = 0, live = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        deleted += target == path + " (deleted)";
        live += target == path;
    }
    return {deleted, live};
}

std::uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(CacheFileDamage, ADamagedFileIsNotLoadedAndTheNextRefreshEqualsAFullScan) {
    const SavedHome saved;
    const auto& homes = saved.homes;
    const std::string& path = saved.path;
    const std::string good = fileContent(path);
    ASSERT_GT(good.size(), 10'000u);

    const std::vector<std::pair<std::string, std::function<void(std::string&)>>> damages = {
        {"last 1% zeroed", [](std::string& b) { std::fill(b.end() - b.size() / 100, b.end(), 0); }},
        // The lowest bit of a byte among the records: most such flips still decode.
        {"a byte flipped among the records", [](std::string& b) { b[b.size() * 3 / 4] ^= 1; }},
        {"cut and grown back to its size",
         [](std::string& b) { std::fill(b.begin() + b.size() / 2, b.end(), 0); }},
        {"bytes appended", [](std::string& b) { b += "more"; }},
        // As earlier builds wrote it: the same layout, without the trailer.
        {"no trailer", [](std::string& b) { b.resize(b.size() - 24); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        std::string bytes = good;
        damage(bytes);
        writeFile(path, bytes);
        ScanCache cache(path);
        EXPECT_FALSE(cache.load());
        const auto r = cache.refresh(homes);
        EXPECT_EQ(r.stats.filesNew, transcripts); // every transcript read again, once
        expectFullScan(cache, homes);
        cache.save(); // replaces the damaged file
        ScanCache next(path);
        ASSERT_TRUE(next.load());
        EXPECT_EQ(next.refresh(homes).stats.filesUnchanged, transcripts);
        expectFullScan(next, homes);
    }
}

// A process that loaded a cache file and saved over it keeps no descriptor of the
// version it loaded, and its keys still come back from the file it wrote.
TEST(CacheFileDamage, AfterASaveOnlyTheFileJustWrittenIsHeld) {
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd here";
    const SavedHome saved;
    const auto& homes = saved.homes;
    const std::string& path = saved.path;
    ScanCache cache(path);
    ASSERT_TRUE(cache.load());
    EXPECT_EQ(held(path), std::make_pair(0, 1)); // the keys are read from the file loaded
    cache.refresh(homes);
    cache.save();
    EXPECT_EQ(held(path), std::make_pair(0, 1)); // the file written, not the one loaded
    cache.save();
    EXPECT_EQ(held(path), std::make_pair(0, 1));
    ScanCache again(path);
    ASSERT_TRUE(again.load());
    expectFullScan(again, homes);

    // Another program's save replaces the file: held until the next refresh, not after.
    again.save();
    EXPECT_EQ(held(path), std::make_pair(1, 1));
    refreshAndKeep(cache, homes);
    EXPECT_EQ(held(path), std::make_pair(0, 2)); // both programs read the file now there
    expectFullScan(cache, homes);
    // Nothing loadable in its stead: the table is written there again.
    std::filesystem::remove(path);
    refreshAndKeep(again, homes);
    EXPECT_EQ(held(path), std::make_pair(1, 1));
    expectFullScan(again, homes);
}

// Another program's save over the file the keys are read from is let go of after the
// refresh (keepCache), not on its way: the refresh keeps its own table. A file of other
// requests is read for the keys' new places, never loaded; one that lacks some of them
// makes the table written there again.
TEST(CacheFileDamage, AFileAnotherProgramSavedIsLetGoOfAfterTheRefresh) {
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd here";
    const SavedHome saved;
    const auto& homes = saved.homes;
    const std::string& path = saved.path;
    ScanCache cache(path);
    ASSERT_TRUE(cache.load());
    const auto first = cache.refresh(homes);
    // Another program's save of a table that knew one transcript more.
    {
        const std::string extra = saved.home.transcript("p/extra.jsonl", usageLine(9999) + "\n");
        ScanCache other(path);
        ASSERT_TRUE(other.load());
        other.refresh(homes);
        other.save();
        std::filesystem::remove(extra);
    }
    const auto again = cache.refresh(homes);
    EXPECT_EQ(again.table, first.table); // nothing loaded, merged or read on the way
    EXPECT_EQ(held(path), std::make_pair(1, 0));
    const std::uint64_t theirs = inodeOf(path);
    EXPECT_FALSE(keepCache(cache, homes).saved);
    EXPECT_EQ(inodeOf(path), theirs);
    EXPECT_EQ(held(path), std::make_pair(0, 1));
    expectFullScan(cache, homes); // every key read back from the file now there

    // Another program's save of a table that lacked one of the transcripts.
    {
        const std::string f0 = saved.home / ".claude/projects/p/f0.jsonl";
        std::filesystem::rename(f0, f0 + ".away");
        ScanCache other(path);
        ASSERT_TRUE(other.load());
        other.refresh(homes);
        other.save();
        std::filesystem::rename(f0 + ".away", f0); // the same file number and times
    }
    EXPECT_EQ(cache.refresh(homes).stats.filesUnchanged, transcripts);
    EXPECT_TRUE(keepCache(cache, homes).saved);
    EXPECT_EQ(held(path), std::make_pair(0, 1));
    ScanCache next(path);
    ASSERT_TRUE(next.load());
    EXPECT_EQ(next.refresh(homes).stats.filesUnchanged, transcripts);
    expectFullScan(next, homes);
}

// After a first full scan the keys live in memory, not in the file. A file another
// program saves over it that cannot be loaded (an older format, damage) is replaced by
// the table at the next keep, so that the next start loads it; a loadable one is left.
TEST(CacheFileDamage, AnUnloadableFileSavedOverAFullScansIsReplacedAtTheNextKeep) {
    const SavedHome saved;
    const auto& homes = saved.homes;
    const std::string& path = saved.path;
    const std::string good = fileContent(path);
    auto saveOver = [&](const std::string& bytes) {
        writeFile(path + ".other", bytes);
        std::filesystem::rename(path + ".other", path);
    };
    // A whole file of the version before, and one cut short.
    std::string older = good.substr(0, good.size() - 24);
    older[4] = 3;
    older += cacheFileTrailer(older);
    const std::string damaged = good.substr(0, good.size() / 2);

    ScanCache cache(path);
    EXPECT_TRUE(refreshAndKeep(cache, homes).saved);
    {
        // Another program's table, of one transcript more: checked and left.
        const std::string extra = saved.home.transcript("p/extra.jsonl", usageLine(9999) + "\n");
        ScanCache other(path);
        other.refresh(homes);
        other.save();
        std::filesystem::remove(extra);
    }
    EXPECT_FALSE(refreshAndKeep(cache, homes).saved);
    for (const std::string& bytes : {older, damaged}) {
        saveOver(bytes);
        EXPECT_TRUE(refreshAndKeep(cache, homes).saved);
        ScanCache next(path);
        ASSERT_TRUE(next.load());
        EXPECT_EQ(next.refresh(homes).stats.filesUnchanged, transcripts);
        expectFullScan(next, homes);
    }
}

// A cache file that would pass the size a load takes is refused before anything is
// created, with the reason the sources tell, and not tried again until the table changes.
TEST(CacheFileDamage, ACacheTooLargeIsNotWrittenNorTriedAgainUntilTheTableChanges) {
    const SavedHome saved;
    const auto& homes = saved.homes;
    const std::string& path = saved.path;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    auto folderTime = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(folder.c_str(), &st), 0);
        return std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const std::string older = fileContent(path);
    const std::uint64_t olderInode = inodeOf(path);

    // An older cache file stays there, and each start loads it.
    ScanCache cache(path);
    ASSERT_TRUE(cache.load());
    saved.home.transcript("p/more.jsonl", usageLine(5000) + "\n");
    cache.limitFileBytes(older.size());
    auto kept = refreshAndKeep(cache, homes);
    EXPECT_FALSE(kept.saved);
    EXPECT_EQ(kept.refresh.stats.cacheNotKept,
              "the cache would pass the " + std::to_string(older.size()) +
                  " bytes a load takes, so it is not kept: each start loads the older cache file "
                  "left in its place and reads again every transcript changed since");
    EXPECT_EQ(fileContent(path), older);
    const auto before = folderTime();
    kept = refreshAndKeep(cache, homes); // nothing new: not measured, nothing created
    EXPECT_EQ(kept.refresh.stats.cacheNotKept, kept.tooLarge);
    EXPECT_FALSE(kept.tooLarge.empty());
    EXPECT_EQ(folderTime(), before);
    EXPECT_EQ(inodeOf(path), olderInode);
    EXPECT_EQ(fileContent(path), older);

    // No cache file there: every start reads every transcript.
    std::filesystem::remove(path);
    ScanCache fresh(path);
    fresh.limitFileBytes(1024);
    kept = refreshAndKeep(fresh, homes);
    EXPECT_EQ(kept.refresh.stats.cacheNotKept,
              "the cache would pass the 1024 bytes a load takes, so it is not kept and each "
              "start reads every transcript again");
    EXPECT_FALSE(std::filesystem::exists(path));
    // Not measured again while the table stays as it was, even were it to fit now;
    // measured and kept once it changes.
    fresh.limitFileBytes(ScanCache::maxCacheFileBytes);
    EXPECT_FALSE(refreshAndKeep(fresh, homes).saved);
    saved.home.transcript("p/more.jsonl", usageLine(5001) + "\n");
    kept = refreshAndKeep(fresh, homes);
    EXPECT_TRUE(kept.saved);
    EXPECT_TRUE(kept.refresh.stats.cacheNotKept.empty());
}
