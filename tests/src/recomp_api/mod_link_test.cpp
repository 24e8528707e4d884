// A code mod that imports an application function links only once the function is
// registered, and then reaches it with its own registers.
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "recomp/game.h"
#include "recomp/mod_context.h"
#include "recomp/mods.h"
#include "recomp/overlays.h"
#include "test_support/code_mod.h"
#include "test_support/rdram_fixture.h"
#include "zorv/recomp_api/recomp_api.h"

RECOMP_FUNC void link_test_game_function(uint8_t*, recomp_context* ctx) { ctx->r2 = 1; }

namespace {

FuncEntry game_funcs[] = {{link_test_game_function, 0x0, 8}};
// One section holding one function, because register_overlays below is given a count of 1.
SectionTableEntry game_sections[] = {{0x1000, 0x80001000, 0x10, game_funcs, 1, nullptr, 0, 0, 0}};

// Calls out through the jal at word 2 and returns what the callee left.
const std::vector<uint32_t> calls_out = {0x27BDFFE8, 0xAFBF0014, 0x0C000000, 0, 0x8FBF0014, 0x03E00008, 0x27BD0018};

// The constructor writes a one-function mod to disk and load() can run any number of times on it,
// so a test can load before and after registering exports.
class ModImports : public testing::Test {
protected:
    // The registry is emptied first, so recomp_powf is unknown until a test registers it.
    ModImports() {
        recomp::overlays::reset_registry();
        recomp::overlays::register_overlays({game_sections, 1, 1}, {nullptr, 0});
        recomp::overlays::init_overlays();
        recomp::set_project_version(recomp::Version{1, 0, 0, {}});
        context_.register_game("quillmoor");
        std::filesystem::create_directories(mods_);
        // f0 calls the application's recomp_powf.
        test_support::ModCode code({calls_out});
        EXPECT_TRUE(code.context.add_dependency("*"));
        code.context.add_import_symbol("recomp_powf", 0);
        // Ties the jal in f0 to import 0, the symbol added just above. The jal word itself has a
        // zero target.
        code.link_call(0, V64Ivivid::ImportSection, 0);
        test_support::write_code_mod_folder(mods_, "pow", code);
    }
    ~ModImports() override {
        context_.unload_mods();
        recomp::set_project_version(recomp::Version{});
        recomp::overlays::reset_registry();
        // The error code overload keeps a failed removal from throwing out of the destructor. The
        // parent goes too, since it carries the random name.
        std::error_code ec;
        std::filesystem::remove_all(mods_.parent_path(), ec);
    }
    // The load's errors, one line each.
    std::string load() {
        // Keeps what the load prints out of the test log. The capture must be ended below before
        // load() can run again.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(context_.scan_mod_folder(mods_).empty());
        context_.load_mods_config();
        recomp::GameEntry entry;
        entry.game_id = u8"link-test";
        entry.mod_game_id = "quillmoor";
        uint32_t ram_used = 0;
        const auto errors = context_.load_mods(entry, memory_.get(), 0x81000000, ram_used);
        testing::internal::GetCapturedStdout();
        std::string text;
        for (const recomp::mods::ModLoadErrorDetails& e : errors) {
            text += e.mod_id + ": " + e.error_text + " (" + e.error_param + ")\n";
        }
        return text;
    }

    std::filesystem::path mods_ =
        std::filesystem::temp_directory_path() / ("qmr-link-" + std::to_string(std::random_device{}())) / "mods";
    test_support::Rdram memory_;
    recomp::mods::ModContext context_;
};

} // namespace

TEST_F(ModImports, AnApplicationFunctionLinksOnlyOnceRegistered) {
    // With no export registered, the error has to name the missing function.
    const std::string refused = load();
    EXPECT_NE(refused.find("recomp_powf"), std::string::npos) << refused;
    // The second load scans the same folder, so what the refused one left goes first.
    context_.unload_mods();

    zorv::recomp_api::register_general_exports();
    ASSERT_EQ(load(), "");
    recomp_context ctx{};
    // f0 saves its return address on the stack, so r29 must point at usable memory. The cast
    // through int32_t sign-extends the address as a 64-bit register holds it.
    ctx.r29 = static_cast<gpr>(static_cast<int32_t>(test_support::test_stack_top));
    ctx.f12.fl = 2.0f;
    ctx.f14.fl = 10.0f;
    ::get_function(static_cast<int32_t>(0x81000000))(memory_.get(), &ctx);
    // 2 to the power 10 is exact in a float. It appears in f0 only if the call passed f12 and f14
    // through unchanged.
    EXPECT_EQ(ctx.f0.fl, 1024.0f);
}
