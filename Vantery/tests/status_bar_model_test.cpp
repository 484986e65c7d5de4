/*
 * Tests the static text builders of StatusBarModel. Each takes the store's load state; freshness
 * and build also take the optional time of the last refresh and the current time, both in seconds.
 * freshness prefers the scan message while scanning and otherwise tells the age of the last
 * refresh. build joins the app name, an optional version, a separator and the freshness. progress
 * has text only while scanning, and a second argument swaps in the quitting message.
 */
#include "model/StatusBarModel.hpp"

#include <gtest/gtest.h>

namespace vantery::app {
namespace {

using State = UsageStore::LoadState;
// A fixed now makes each age an exact difference in seconds.
constexpr double kNow = 1'765'000'000.0;

TEST(StatusBarModel, ScanningShowsTheStoresMessageEvenAfterARefresh) {
    for (const char* message : {"reading the cache", "updating what changed", "first full scan"})
        EXPECT_EQ(StatusBarModel::freshness(State::scanning(message), std::nullopt, kNow), message);
    // A refresh 30 s old does not replace the scan message while a scan runs.
    EXPECT_EQ(StatusBarModel::freshness(State::scanning("full verification"), kNow - 30, kNow),
              "full verification");
}

TEST(StatusBarModel, OtherStatesTellTheAgeOfTheLastRefresh) {
    EXPECT_EQ(StatusBarModel::freshness(State::ready(), kNow, kNow), "updated 0s ago");
    EXPECT_EQ(StatusBarModel::freshness(State::ready(), kNow - 59, kNow), "updated 59s ago");
    // Below 60 s the age is in seconds; at exactly 60 it switches to minutes, and 7200 s reads as
    // 2h.
    EXPECT_EQ(StatusBarModel::freshness(State::ready(), kNow - 60, kNow), "updated 1 min ago");
    EXPECT_EQ(StatusBarModel::freshness(State::idle(), kNow - 7200, kNow), "updated 2h ago");
    // With no refresh on record the text is the same whatever the state.
    EXPECT_EQ(StatusBarModel::freshness(State::idle(), std::nullopt, kNow), "not scanned yet");
    EXPECT_EQ(StatusBarModel::freshness(State::ready(), std::nullopt, kNow), "not scanned yet");
}

TEST(StatusBarModel, VersionIsShownOnlyWhenShipped) {
    const auto with = StatusBarModel::build(State::ready(), kNow - 180, "1.4.0", kNow);
    // 180 s reads as 3 min, and the version gains a v prefix.
    EXPECT_EQ(with, (StatusBarModel::Texts{"Vantery", "v1.4.0", "\u00b7", "updated 3 min ago"}));
    EXPECT_FALSE(StatusBarModel::build(State::ready(), kNow, std::nullopt, kNow).version);
    // An empty version string is treated like no version at all.
    EXPECT_FALSE(StatusBarModel::build(State::ready(), kNow, std::string{}, kNow).version);
}

TEST(StatusBarModel, ProgressOnlyWhileScanning) {
    EXPECT_EQ(StatusBarModel::progress(State::scanning("first full scan")), "first full scan");
    EXPECT_FALSE(StatusBarModel::progress(State::ready()));
    EXPECT_FALSE(StatusBarModel::progress(State::idle()));
    // When the quit flag is set, the quitting message replaces the scan message.
    EXPECT_EQ(StatusBarModel::progress(State::scanning("first full scan"), true),
              "finishing the export before quitting \u2014 quit again to stop it");
}

} // namespace
} // namespace vantery::app
