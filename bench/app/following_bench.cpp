// What the engine spends before every key to follow the settings window's
// process: a look at the settings and link files and the learned store's
// data version when nothing changed, and the reading once the window saved.

#include <benchmark/benchmark.h>

#include "app/process_link.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

struct Files {
    platform::testing::TemporaryFolder folder{"ravo-bench-following"};
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::UserDefaults defaults{"com.vessmark.inputmethod.Ravo", folder / "config"};
    platform::UserDefaults link{"com.vessmark.inputmethod.Ravo.link", folder / "config"};
    platform::NotificationCenter center;
    PreferencesStore preferences{defaults, {"en"}, center};
    std::filesystem::path storeFile = folder / "Learning" / "learned.sqlite";
    LearnedStore store{storeFile, std::nullopt, clock};
    OtherProcesses others{loop, {defaults, preferences, link, &store, storeFile, [] {}}};
};

void FollowWhenNothingChanged(benchmark::State& state) {
    Files files;
    for (auto _ : state) files.others.follow();
}
BENCHMARK(FollowWhenNothingChanged);

// The window saved a setting: the settings file is read and decoded again.
void FollowASavedSetting(benchmark::State& state) {
    Files files;
    platform::UserDefaults window{"com.vessmark.inputmethod.Ravo", files.folder / "config"};
    platform::NotificationCenter windowCenter;
    PreferencesStore windowPreferences{window, {"en"}, windowCenter};
    std::int64_t pages = 5;
    for (auto _ : state) {
        state.PauseTiming();
        pages = pages == 5 ? 9 : 5;
        windowPreferences.update([&](Preferences& p) { p.candidatesPerPage = pages; });
        state.ResumeTiming();
        files.others.follow();
    }
}
BENCHMARK(FollowASavedSetting);

}  // namespace
}  // namespace ravo

BENCHMARK_MAIN();
