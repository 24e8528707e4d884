#include <atomic>
#include <chrono>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recomp/rdram.h"
#include "recomp/rom.h"
#include "recomp/start.h"
#include "temp_dir.h"
#include "test_support/fake_render_context.h"
#include "test_support/rom_builder.h"
#include "test_support/wait.h"
#include "zaduzudavov/ultra.h"

namespace {

using test_support::wait_until;

constexpr uint32_t boot_marker = 0x0BADF00D;
constexpr uint32_t thread_record = 0x80100000;
constexpr uint32_t thread_entry = 0x80000800; // in the boot section, entered by the start

struct Observed {
    std::atomic<int> entry_runs{0};
    std::atomic<bool> on_main_thread{false};
    std::atomic<uint32_t> boot_word{0};
    std::atomic<uint32_t> memory_size_word{0};
    std::atomic<uint32_t> rom_base_word{0};
    std::atomic<bool> thread_ran{false};
    std::atomic<uint64_t> thread_arg{0};
    std::atomic<uint64_t> thread_sp{0};
    std::atomic<bool> create_callback_ran{false};
    std::atomic<bool> service_reading{false};
    std::atomic<int> messages{0};
    std::atomic<uint64_t> spins{0};
    std::mutex message_mutex;
    std::string last_message;
};
Observed* observed = nullptr;

void message_box(const char* msg) {
    std::lock_guard lock(observed->message_mutex);
    observed->last_message = msg;
    observed->messages.fetch_add(1);
}

RECOMP_FUNC void test_thread_function(uint8_t*, recomp_context* ctx) {
    observed->thread_arg = ctx->r4;
    observed->thread_sp = ctx->r29;
    observed->thread_ran = true;
    zaduzudavov::quit();
    for (;;) {
        (void)zaduzudavov::osGetCount(); // a game loop: it stops at its next console OS call
    }
}

// Game code that keeps writing console memory, in rounds of about 30 ms (long next
// to a shutdown's joins), and calls the console OS once a round.
RECOMP_FUNC void spinning_thread_function(uint8_t* rdram, recomp_context*) {
    for (uint32_t round = 0;; ++round) {
        const auto round_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        for (uint32_t word = 0; std::chrono::steady_clock::now() < round_end; ++word) {
            recomp::write_u32(rdram, 0x80200000 + 4 * (word % 1024), round);
        }
        observed->spins.fetch_add(1);
        (void)zaduzudavov::osGetCount();
    }
}

RECOMP_FUNC void test_thread_created(uint8_t*, recomp_context*) { observed->create_callback_ran = true; }

// Boot code: checks what the start prepared, starts one console thread and a service
// thread that reads console memory until the exit flag is set.
RECOMP_FUNC void test_entry(uint8_t* rdram, recomp_context*) {
    observed->entry_runs.fetch_add(1);
    observed->on_main_thread = zaduzudavov::is_main_thread();
    observed->boot_word = recomp::read_u32(rdram, 0x80000400);
    observed->memory_size_word = recomp::read_u32(rdram, 0x80000318);
    observed->rom_base_word = recomp::read_u32(rdram, 0x80000308);
    zaduzudavov::start_service_thread("Reader",
                                      [rdram] {
                                          // At least one read, however soon the game quits.
                                          do {
                                              observed->service_reading =
                                                  recomp::read_u32(rdram, 0x80000318) == recomp::rdram_game_size;
                                              std::this_thread::sleep_for(std::chrono::microseconds(100));
                                          } while (!zaduzudavov::has_exited());
                                          std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a late reader
                                          (void)recomp::read_u32(rdram, 0x80000318);
                                      },
                                      {});
    zaduzudavov::osCreateThread(rdram, thread_record, 5, thread_entry, 0x1234, 0x80400000, 10);
    zaduzudavov::osStartThread(rdram, thread_record);
}

class FakeModLoader final : public recomp::mods::ModLoader {
public:
    std::vector<recomp::mods::ModLoadErrorDetails> load_mods(const recomp::GameEntry&, uint8_t*, int32_t load_address,
                                                             uint32_t& ram_used) override {
        EXPECT_EQ(static_cast<uint32_t>(load_address), recomp::mod_code_address);
        ++calls;
        if (calls == 1) {
            return {{"known_mod", "Failed to load", ""}, {"unknown_mod", "Missing dependency", "other_mod"}};
        }
        ram_used = 0x40;
        return {};
    }
    std::optional<std::string> display_name(const std::string& mod_id) override {
        if (mod_id == "known_mod") {
            return "Known Mod";
        }
        return std::nullopt;
    }
    void register_game(const std::string& mod_game_id) override { games.push_back(mod_game_id); }
    void start_up() override { ++start_ups; }
    // The mod system's exports come after the heap's, which mod code calls too.
    void register_exports() override {
        ++export_registrations;
        heap_exports_first = recomp::overlays::get_base_export("recomp_alloc") != nullptr;
    }
    int calls = 0;
    int export_registrations = 0;
    bool heap_exports_first = false;
    std::vector<std::string> games;
    int start_ups = 0;
};

// A mod system whose enabled mods hold a ROM patch of the boot section's first word:
// the patched image replaces the stored one, as applying a patch does.
class PatchingModLoader final : public recomp::mods::ModLoader {
public:
    explicit PatchingModLoader(uint32_t word) : word_(word) {}
    std::vector<recomp::mods::ModLoadErrorDetails> load_mods(const recomp::GameEntry&, uint8_t*, int32_t,
                                                             uint32_t&) override {
        const std::span<const uint8_t> stored = recomp::get_rom();
        std::vector<uint8_t> patched(stored.begin(), stored.end());
        for (uint32_t k = 0; k < 4; ++k) {
            patched[0x1000 + k] = static_cast<uint8_t>(word_ >> (24 - 8 * k));
        }
        recomp::set_rom_contents(std::move(patched));
        return {};
    }
    std::optional<std::string> display_name(const std::string&) override { return std::nullopt; }

private:
    uint32_t word_;
};

class RuntimeStart : public ::testing::Test {
protected:
    RuntimeStart() {
        observed = &state_;
        zaduzudavov::reset_game_status();
        recomp::reset_game_registry();
        recomp::overlays::reset_registry();
        recomp::overlays::register_overlays({&boot_section_, 1, 1}, {nullptr, 0});
        recomp::register_config_path(dir_.path);
        rom_ = test_support::RomBuilder().internal_name("QUILLMOOR TEST").u32(0x1000, boot_marker).big_endian();
        entry_.game_id = u8"test-game";
        entry_.rom_hash = XXH3_64bits(rom_.data(), rom_.size());
        entry_.internal_name = "QUILLMOOR TEST";
        entry_.save_type = recomp::SaveType::Eep16k;
        entry_.is_enabled = true;
        entry_.entrypoint_address = 0x80000400;
        entry_.entrypoint = test_entry;
        entry_.thread_create_callback = test_thread_created;
        config_.error_handling_callbacks.message_box = message_box;
        config_.renderer_callbacks = test_support::fake_renderer_callbacks(&renderer_);
    }
    ~RuntimeStart() override {
        recomp::mods::set_mod_loader(nullptr);
        zaduzudavov::reset_game_status();
        recomp::reset_game_registry();
        recomp::overlays::reset_registry();
        zaduzudavov::error_handling::set_callbacks({});
        zaduzudavov::reset_graphics_state();
        observed = nullptr;
    }

    void store_rom() { ASSERT_TRUE(recomp::write_file(recomp::stored_rom_path(entry_.game_id), rom_)); }

    // Runs recomp::start on this thread while driver runs beside it.
    void run(const std::function<void()>& driver) {
        std::thread side(driver);
        recomp::start(config_);
        side.join();
    }

    // The boot section: ROM offset 0x1000 at 0x80000400, holding the console thread's
    // function, so the start's own section loading is what makes it callable.
    FuncEntry boot_funcs_[1] = {{test_thread_function, thread_entry - 0x80000400, 4}};
    SectionTableEntry boot_section_{0x1000, 0x80000400, 0x1000, boot_funcs_, 1, nullptr, 0, 0, 0};
    Observed state_;
    test_support::FakeRendererState renderer_;
    TempDir dir_;
    std::vector<uint8_t> rom_;
    recomp::GameEntry entry_;
    recomp::Configuration config_;
};

TEST_F(RuntimeStart, QuitBeforeAnyGameStartedShutsDown) {
    ASSERT_TRUE(recomp::register_game(entry_));
    run([] { zaduzudavov::quit(); });
    EXPECT_EQ(zaduzudavov::game_status(), zaduzudavov::GameStatus::Quit);
    EXPECT_TRUE(zaduzudavov::is_game_started());
    EXPECT_EQ(state_.entry_runs.load(), 0);
    // The renderer came up, and went down only after the pump had stopped.
    const std::vector<std::string> calls = renderer_.snapshot();
    EXPECT_EQ(calls.front(), "create");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "shutdown");
    EXPECT_EQ(calls.back(), "destroy");
    EXPECT_EQ(rspReciprocals[1], 0xFF00); // the task table's initialisation ran
}

TEST_F(RuntimeStart, StartedGameRunsItsBootCodeAndConsoleThreads) {
    ASSERT_TRUE(recomp::register_game(entry_));
    store_rom();
    recomp::start_game(entry_.game_id);
    run([] {});
    EXPECT_EQ(state_.entry_runs.load(), 1);
    EXPECT_TRUE(state_.on_main_thread.load());
    EXPECT_EQ(state_.boot_word.load(), boot_marker);
    EXPECT_EQ(state_.memory_size_word.load(), 0x800000u);
    EXPECT_EQ(state_.rom_base_word.load(), 0xB0000000u);
    EXPECT_TRUE(state_.thread_ran.load());
    EXPECT_TRUE(state_.create_callback_ran.load());
    EXPECT_EQ(state_.thread_arg.load(), 0x1234u);
    EXPECT_EQ(state_.thread_sp.load(), 0xFFFFFFFF803FFFF0ull); // sign-extended, minus 16
    EXPECT_TRUE(state_.service_reading.load());
    EXPECT_TRUE(recomp::eeprom_allowed());
    EXPECT_FALSE(recomp::current_game_id().has_value()); // quit forgot the choice
}

TEST_F(RuntimeStart, MissingStoredRomReturnsToNotStartedWithoutRunningTheGame) {
    ASSERT_TRUE(recomp::register_game(entry_));
    recomp::start_game(entry_.game_id);
    run([this] {
        ASSERT_TRUE(wait_until([this] { return state_.messages.load() == 1; }));
        EXPECT_TRUE(wait_until([] { return !zaduzudavov::is_game_started(); }));
        zaduzudavov::quit();
    });
    EXPECT_EQ(state_.last_message, "Error opening stored ROM! Please restart this program.");
    EXPECT_EQ(state_.entry_runs.load(), 0);
}

TEST_F(RuntimeStart, ModLoadFailureShowsEveryErrorAndTheNextStartRunsAgain) {
    entry_.mod_game_id = "quillmoor";
    FakeModLoader loader;
    recomp::mods::set_mod_loader(&loader);
    ASSERT_TRUE(recomp::register_game(entry_));
    EXPECT_EQ(loader.games, std::vector<std::string>{"quillmoor"});
    store_rom();
    recomp::start_game(entry_.game_id);
    run([this] {
        ASSERT_TRUE(wait_until([this] { return state_.messages.load() == 1; }));
        ASSERT_TRUE(wait_until([] { return !zaduzudavov::is_game_started(); }));
        recomp::start_game(entry_.game_id);
    });
    EXPECT_EQ(state_.last_message, "Error loading mods:\n\n"
                                   "Known Mod: Failed to load\n"
                                   "unknown_mod: Missing dependency (other_mod)\n");
    EXPECT_EQ(loader.calls, 2);
    EXPECT_EQ(loader.start_ups, 1); // the mods are opened once, at start
    EXPECT_EQ(loader.export_registrations, 1);
    EXPECT_TRUE(loader.heap_exports_first);
    EXPECT_EQ(state_.entry_runs.load(), 1);
}

// The boot code is copied before the mods load; a ROM patch among them changes what
// the game finds there once it starts.
TEST_F(RuntimeStart, ARomPatchOfTheBootSectionReachesTheGame) {
    constexpr uint32_t patched_marker = 0x600DF00D;
    entry_.mod_game_id = "quillmoor";
    PatchingModLoader loader(patched_marker);
    recomp::mods::set_mod_loader(&loader);
    ASSERT_TRUE(recomp::register_game(entry_));
    store_rom();
    recomp::start_game(entry_.game_id);
    run([] {});
    EXPECT_EQ(state_.entry_runs.load(), 1);
    EXPECT_EQ(state_.boot_word.load(), patched_marker);
    EXPECT_EQ(state_.memory_size_word.load(), 0x800000u);
}

// Quitting while a console thread runs game code: shutdown waits for it to stop at
// its next console OS call before console memory goes, so the process ends cleanly.
TEST_F(RuntimeStart, QuitWhileAConsoleThreadRunsGameCodeEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    boot_funcs_[0].func = spinning_thread_function;
    recomp::overlays::reset_registry();
    recomp::overlays::register_overlays({&boot_section_, 1, 1}, {nullptr, 0});
    ASSERT_TRUE(recomp::register_game(entry_));
    store_rom();
    EXPECT_EXIT(
        {
            recomp::start_game(entry_.game_id);
            run([this] {
                if (!wait_until([this] { return state_.spins.load() > 2; })) {
                    std::_Exit(3);
                }
                zaduzudavov::quit();
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemSize, ReplacementReportsEightMegabytes) {
    recomp_context ctx{};
    osGetMemSize_recomp(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0x800000u);
}

} // namespace
