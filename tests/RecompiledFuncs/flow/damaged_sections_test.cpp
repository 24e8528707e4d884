// The whole game through its own start-up on damaged data: the synthetic cartridge
// booted by the game's own boot on the real console OS (test_support::GameRun), driven
// by a scripted player into the race. Undamaged, it reaches the race. With any one
// asset section's first word damaged (test_support::with_damaged_section) it reaches the
// race too, or shows the damaged-data box and ends there, as it must where the game
// cannot go on without the data; a fault outside console memory, a sanitizer's report,
// another end or no race within the frame bound fails, naming the section.
//
// The box ends the process, so each damaged run has a process of its own (a death
// test): the run ends it with status 0 once the race is on, and the box with status 1
// through the console OS's exit. Either must be the last thing the process writes.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/damaged_sections.h"
#include "test_support/game_run.h"
#include "test_support/test_path.h"

namespace damaged_sections_test {

using test_support::GameRunEnd;

// Generous beside the frames the undamaged run takes to the race.
constexpr uint64_t frame_bound = 4000;
constexpr int status_no_race = 3;

std::vector<uint8_t> cartridge() {
    std::ifstream in(test_support::test_path(QMR_SYNTHETIC_CARTRIDGE), std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (image.empty()) {
        ADD_FAILURE() << "the synthetic cartridge is not at " << QMR_SYNTHETIC_CARTRIDGE;
    }
    return image;
}

// Each run starts from a fresh save folder of its own, so that runs side by side meet
// nothing of each other's.
std::string save_folder(const std::string& run) { return test_support::test_path(QMR_GAME_RUN_SAVES) / run; }

// Runs the game to the race and ends the process: status 0 with the race, else
// status_no_race with what stopped the run.
[[noreturn]] void run_to_race_and_exit(std::vector<uint8_t> image, const std::string& run) {
    test_support::GameRun game(std::move(image), save_folder(run));
    const test_support::GameRunResult result = game.run_to_race(frame_bound);
    std::fprintf(stderr, "[game run] %s\n", test_support::describe(result).c_str());
    std::fflush(stderr);
    std::_Exit(result.end == GameRunEnd::Race ? 0 : status_no_race);
}

bool race_or_box_status(int status) {
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

// The last lines of the two good ends: the run's line for the race, or the box's text
// and the console OS's exit after it.
constexpr const char* race_line = "\\[game run\\] the race at game frame [0-9]+\n";
constexpr const char* box_lines = "[Tt]he game data is damaged\\.\n(.*\n)?Exiting with exit status '1'[^\n]*\n";

void sweep_sections(uint32_t first, uint32_t last) {
    const std::vector<uint8_t> image = cartridge();
    const std::string race_or_box = std::string("(") + race_line + "|" + box_lines + ")$";
    for (const test_support::AssetSection& section : test_support::asset_sections(image)) {
        if (section.id < first || section.id > last || section.size < test_support::damaged_word.size()) {
            continue;
        }
        SCOPED_TRACE("asset section " + std::to_string(section.id) + " with its first word damaged");
        EXPECT_EXIT(run_to_race_and_exit(test_support::with_damaged_section(image, section.id),
                                         "section-" + std::to_string(section.id)),
                    race_or_box_status, race_or_box);
    }
}

// In the test's own process: the harness also ends cleanly.
TEST(UndamagedSyntheticCartridgeThroughTheGamesOwnBoot, ReachesTheRaceAsThePlayerPresses) {
    test_support::GameRun game(cartridge(), save_folder("undamaged"));
    const test_support::GameRunResult result = game.run_to_race(frame_bound);
    EXPECT_EQ(result.end, GameRunEnd::Race) << test_support::describe(result);
}

// The sections in three suites, so that ctest runs them side by side with the rest.
TEST(DamagedAssetSectionsFrom0To17LeadToTheRaceOrTheBox, EachInAProcessOfItsOwn) { sweep_sections(0, 17); }
TEST(DamagedAssetSectionsFrom18To29LeadToTheRaceOrTheBox, EachInAProcessOfItsOwn) { sweep_sections(18, 29); }
TEST(DamagedAssetSectionsFrom30To49LeadToTheRaceOrTheBox, EachInAProcessOfItsOwn) { sweep_sections(30, 49); }

} // namespace damaged_sections_test
