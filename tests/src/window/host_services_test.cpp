// Main-thread work, message boxes, file choosers, folders and thread names, without a
// display: the chooser and the message box are replaced by recording fakes.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temporary_home.h"
#include "test_support/wait.h"
#include "zaduzudavov/threads.h"
#include "zorv/runtime/window.h"

namespace {

namespace fs = std::filesystem;
using namespace zorv::runtime;

// Id 0 is shared by the manager threads, so only there does the priority choose the name: 150 and
// 254 give the two managers, while 10 gives the plain number. Id 7 at priority 150 stays "[Game]
// 7". Ids without a name of their own are printed as signed numbers.
TEST(GameThreadNames, ChosenByIdAndManagerPriority) {
    const struct {
        int32_t id;
        int32_t priority;
        const char* name;
    } cases[] = {
        {0, 150, "[Game] PIMGR"}, {0, 254, "[Game] VIMGR"}, {0, 10, "[Game] 0"},         {1, 0, "[Game] IDLE"},
        {3, 10, "[Game] MAIN"},   {4, 150, "[Game] AUDIO"}, {5, 254, "[Game] SCHED"},    {98, 1, "[Game] CONTROLLER"},
        {99, 1, "[Game] ASSET"},  {100, 1, "[Game] CRASH"}, {-1, 1, "[Game] EXCEPTION"}, {7, 150, "[Game] 7"},
        {30, 8, "[Game] 30"},     {-2, 1, "[Game] -2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zaduzudavov::OSThread_t thread{};
        // The field is unsigned, so -1 is stored as 0xFFFFFFFF. The name lookup has to read it as
        // signed again to find "[Game] EXCEPTION" or print -2.
        thread.id = static_cast<uint32_t>(c.id);
        thread.priority = c.priority;
        EXPECT_EQ(get_game_thread_name(&thread), c.name);
    }
}

TEST(ProgramFolders, BundleLayoutOrPlainFolder) {
    const fs::path current = "/somewhere/current";
    const fs::path bundled = "/Apps/Quillmoor.app/Contents/MacOS/quillmoor";
    EXPECT_EQ(bundle_resource_directory_for(bundled, current), "/Apps/Quillmoor.app/Contents/Resources");
    EXPECT_EQ(bundle_directory_for(bundled), "/Apps/Quillmoor.app");
    // None of these has the program inside both Contents and MacOS, so none counts as a bundle.
    // The two fallbacks differ: resources come from the current folder passed in, while the bundle
    // directory becomes the program's own folder.
    for (const fs::path plain : {"/opt/quillmoor/bin/quillmoor", "/opt/MacOS/quillmoor", "/Contents/x/quillmoor"}) {
        SCOPED_TRACE(plain.string());
        EXPECT_EQ(bundle_resource_directory_for(plain, current), current);
        EXPECT_EQ(bundle_directory_for(plain), plain.parent_path());
    }
    // This test program is no bundle.
    EXPECT_EQ(executable_path().filename(), "zorv_host_services_tests");
    EXPECT_EQ(get_bundle_directory(), executable_path().parent_path());
    // Outside a bundle, the program path is the working directory and not the folder of the
    // executable, and assets are looked up below it.
    EXPECT_EQ(get_program_path(), fs::current_path());
    EXPECT_EQ(get_asset_path("recompcontrollerdb.txt"), fs::current_path() / "assets" / "recompcontrollerdb.txt");
}

TEST(ProgramFolders, ApplicationSupportNeedsHome) {
    const test_support::TemporaryHome home;
    EXPECT_EQ(get_application_support_directory(), home.path() / "Library" / "Application Support");
    unsetenv("HOME");
    // Without HOME there is no folder to build on, so the result is empty and callers have to
    // check it.
    EXPECT_EQ(get_application_support_directory(), std::nullopt);
}

TEST(MainThreadWork, RunsAtOnceOnTheMainThreadAndInOrderFromOthers) {
    // The rest of the test relies on the test body running on the main thread.
    ASSERT_TRUE(is_ui_thread());
    std::vector<int> ran;
    dispatch_on_ui_thread([&] { ran.push_back(0); });
    EXPECT_EQ(ran, std::vector<int>{0});

    std::thread other([&] {
        EXPECT_FALSE(is_ui_thread());
        for (int i = 1; i <= 3; ++i) {
            // The index is captured by value because the work runs after the loop has ended. Only
            // the main thread touches the vector, so it needs no lock.
            dispatch_on_ui_thread([&ran, i] {
                EXPECT_TRUE(is_ui_thread());
                ran.push_back(i);
            });
        }
    });
    other.join();
    EXPECT_EQ(ran, std::vector<int>{0}); // queued, not run
    // Work queued by queued work waits for the next pass.
    dispatch_on_ui_thread([] {});
    run_ui_thread_work();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    // A pass removes the work it runs, so a second one adds nothing.
    run_ui_thread_work();
    EXPECT_EQ(ran.size(), 4u);
}

TEST(MainThreadWork, WaitingDispatchReturnsAfterTheWorkRan) {
    bool ran = false;
    std::atomic<bool> returned{false};
    std::thread other([&] {
        dispatch_on_ui_thread_and_wait([&] { ran = true; });
        returned = true;
    });
    // Joining straight away would deadlock: the other thread waits for its work, and only this
    // thread can run it. The loop therefore keeps running queued work until the flag is set. That
    // flag is atomic because the other thread writes it, while ran is written by work on this
    // thread.
    ASSERT_TRUE(test_support::wait_until([&] {
        run_ui_thread_work();
        return returned.load();
    })) << "the waiting dispatch never returned";
    other.join();
    EXPECT_TRUE(ran);
}

// ---- Dialogs and message boxes ------------------------------------------------------

struct Shown {
    // Kept as strings, so the texts can be examined after the presenter has returned.
    std::string title;
    std::string message;
};
// The fakes are lambdas without captures, so what they record and return is kept at namespace
// scope. It outlives each test, which is why SetUp resets it.
std::vector<Shown> shown_boxes;
FileDialogResult next_result;
std::vector<bool> chooser_calls;

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        shown_boxes.clear();
        chooser_calls.clear();
        next_result = {};
        set_message_box_presenter([](const char* title, const char* message) {
            shown_boxes.push_back({title, message});
        });
        set_file_dialog_backend([](bool multiple) {
            chooser_calls.push_back(multiple);
            return next_result;
        });
    }
    void TearDown() override {
        set_message_box_presenter(nullptr);
        set_file_dialog_backend(nullptr);
    }
};

TEST_F(Dialogs, ChoiceCancelAndError) {
    // A single choice takes the first path of the result. A choice without paths is reported like
    // a cancel, with no box. Only a failure shows its message, both in a box and on standard
    // error.
    const struct {
        const char* what;
        FileDialogResult result;
        bool ok;
        fs::path path;
        bool box;
    } cases[] = {
        {"chosen", {FileDialogResult::Outcome::Chosen, {"/roms/a.z64", "/roms/b.z64"}, ""}, true, "/roms/a.z64", false},
        {"cancelled", {FileDialogResult::Outcome::Cancelled, {}, ""}, false, "", false},
        {"chosen nothing", {FileDialogResult::Outcome::Chosen, {}, ""}, false, "", false},
        {"failed", {FileDialogResult::Outcome::Failed, {}, "no display"}, false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown_boxes.clear();
        next_result = c.result;
        // Empty until the callback runs, which separates a callback that reported false from one
        // that was never called. On the main thread it must have run by the time open_file_dialog
        // returns.
        std::optional<std::pair<bool, fs::path>> got;
        testing::internal::CaptureStderr();
        open_file_dialog([&](bool ok, const fs::path& path) { got.emplace(ok, path); });
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->first, c.ok);
        EXPECT_EQ(got->second, c.path);
        if (c.box) {
            ASSERT_EQ(shown_boxes.size(), 1u);
            EXPECT_EQ(shown_boxes[0].title, "Quillmoor: Derudevivu");
            EXPECT_EQ(shown_boxes[0].message, "no display");
            EXPECT_EQ(errors, "[ERROR] no display\n");
        } else {
            EXPECT_TRUE(shown_boxes.empty());
            EXPECT_EQ(errors, "");
        }
    }
    // One chooser call for each of the four cases, none of them asking for multiple files.
    EXPECT_EQ(chooser_calls, std::vector<bool>(4, false));
}

TEST_F(Dialogs, MultipleKeepsTheChoosersOrder) {
    // The names are deliberately not in alphabetical order, so sorting them would be noticed.
    next_result = {FileDialogResult::Outcome::Chosen, {"/m/z.zip", "/m/a.zip", "/m/k.rtz"}, ""};
    std::list<fs::path> got;
    bool ok = false;
    open_file_dialog_multiple([&](bool success, const std::list<fs::path>& paths) {
        ok = success;
        got = paths;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, (std::list<fs::path>{"/m/z.zip", "/m/a.zip", "/m/k.rtz"}));
    EXPECT_EQ(chooser_calls, std::vector<bool>{true});
}

TEST_F(Dialogs, DialogFromAnotherThreadRunsAndCallsBackOnTheMainThread) {
    next_result = {FileDialogResult::Outcome::Cancelled, {}, ""};
    // Starts as false, so the final check also fails if the callback never runs.
    bool called_on_main = false;
    std::thread other([&] { open_file_dialog([&](bool, const fs::path&) { called_on_main = is_ui_thread(); }); });
    other.join();
    // The other thread has finished, yet the chooser has not been opened: the whole dialog waits
    // for the main thread, not just its callback.
    EXPECT_TRUE(chooser_calls.empty());
    run_ui_thread_work();
    EXPECT_TRUE(called_on_main);
}

TEST_F(Dialogs, MessageBoxCopiesItsTextsAndShowsOnTheMainThread) {
    // Both strings are changed and then destroyed before the queued work runs. The box can only
    // show the first texts if they were copied during the call.
    std::thread other([] {
        std::string title = "Title";
        std::string message = "Something went wrong";
        show_error_message_box(title.c_str(), message.c_str());
        title = "changed";
        message = "changed";
    });
    other.join();
    EXPECT_TRUE(shown_boxes.empty());
    run_ui_thread_work();
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].title, "Title");
    EXPECT_EQ(shown_boxes[0].message, "Something went wrong");
}

} // namespace

namespace {

TEST_F(Dialogs, WithoutADesktopChooserTheErrorIsShown) {
    // Without a backend the dialog looks for a chooser program on PATH. The fake message box stays
    // in place to catch the error.
    set_file_dialog_backend(nullptr);
    const char* old_path = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string saved = old_path ? old_path : "";
    setenv("PATH", "", 1); // no chooser program can be found
    bool ok = true;
    testing::internal::CaptureStderr();
    open_file_dialog([&](bool success, const fs::path&) { ok = success; });
    const std::string errors = testing::internal::GetCapturedStderr();
    // Put back before the checks, since a failing ASSERT leaves the test early.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(ok);
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].message, "No file chooser is available: install zenity or kdialog");
    EXPECT_EQ(errors, "[ERROR] No file chooser is available: install zenity or kdialog\n");
}

} // namespace

namespace {

TEST(HostStartUpDeathTest, SdlAndWindowFailuresEndTheProcess) {
    // The statement runs in a child process, so neither the changed environment nor the exit
    // reaches the other tests. The pattern only has to match part of the child's standard error,
    // which leaves the reason after the colon open.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            create_gfx();
        },
        testing::ExitedWithCode(1), "Failed to initialize SDL2: ");
    // With no video driver to start, no window can be made.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            create_window(nullptr, 64, 64);
        },
        testing::ExitedWithCode(1), "Failed to create window: ");
}

} // namespace

namespace {

// A stand-in "zenity" on PATH: prints its output and exits with the given status.
class FakeChooser : public Dialogs {
protected:
    // The base puts both fakes in place, then only the chooser's is removed, so real programs are
    // started while message boxes are still recorded. PATH holds nothing but the new folder, so an
    // installed chooser cannot be picked up. The random suffix keeps runs at the same time apart.
    void SetUp() override {
        Dialogs::SetUp();
        set_file_dialog_backend(nullptr);
        bin_ = fs::temp_directory_path() / ("qmr-chooser-" + std::to_string(std::random_device{}()));
        fs::create_directories(bin_);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override {
        // PATH is restored before its folder is deleted.
        setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(bin_);
        Dialogs::TearDown();
    }
    // The output is used as printf's format inside single quotes: a backslash and n become a line
    // break, and a percent sign or a quote would need escaping. Calling this again overwrites the
    // script. The temporary stream closes at the end of its statement, so the file is complete
    // before it is made executable and run.
    void install(const std::string& output, int status) const {
        const fs::path script = bin_ / "zenity";
        std::ofstream(script) << "#!/bin/sh\nprintf '" << output << "'\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

private:
    fs::path bin_;
    std::string old_path_;
};

TEST_F(FakeChooser, OutputAndExitStatusDecideTheOutcome) {
    // With status 0 each line is one path. The space in the first name is kept, and the last line
    // break adds no empty path.
    install("/roms/one game.z64\\n/roms/two.z64\\n", 0);
    std::list<fs::path> chosen;
    bool ok = false;
    open_file_dialog_multiple([&](bool success, const std::list<fs::path>& paths) {
        ok = success;
        chosen = paths;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(chosen, (std::list<fs::path>{"/roms/one game.z64", "/roms/two.z64"}));

    // Status 1 without output counts as a cancel, so no box appears. Setting ok to true first
    // makes sure that the false comes from the callback.
    install("", 1);
    ok = true;
    open_file_dialog([&](bool success, const fs::path&) { ok = success; });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(shown_boxes.empty());

    // Any status other than these, here 5, is an error that names the program and the status. The
    // single box counted below belongs to this call, as the earlier ones showed none.
    install("", 5);
    testing::internal::CaptureStderr();
    open_file_dialog([&](bool success, const fs::path&) { ok = success; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] The file chooser zenity failed (exit status 5)\n");
    EXPECT_FALSE(ok);
    ASSERT_EQ(shown_boxes.size(), 1u);
}

} // namespace
