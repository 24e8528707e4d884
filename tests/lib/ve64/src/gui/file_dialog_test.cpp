// The file dialogs on a scripted chooser runner: the arguments each dialog gives each
// chooser, what a choice, a cancel or a failure returns, and the open flag.
#include "gui/ve64_file_dialog.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using VE64::FileDialog;
using VE64::FileFilter;

// What the scripted runner plays: which programs exist, how they end, what they print.
struct Script {
    // The runner answers NotFound for a program outside this set, so an empty set plays a machine
    // without a chooser.
    std::set<std::string> installed;
    int exitStatus = 0;
    std::string output;
    std::vector<std::vector<std::string>> runs; // argv of every program started
    // A copy of the open flag taken while the chooser runs, because by the time a dialog returns
    // to the test the flag is already down again.
    bool openDuringRun = false;
    // Not owned: the atomic belongs to the test and must outlive the run that waits on it.
    std::atomic<bool>* release = nullptr; // when set, the chooser waits until it is raised
};
// Shared by the runner and the tests without a lock. The threaded test therefore fills it before
// it starts its thread and afterwards touches only the atomic behind release.
Script script;

// A program that is not installed returns before it is recorded, so runs holds only those that
// started. The unnamed last parameter is left untouched.
file_chooser::Spawn scripted(const std::vector<std::string>& argv, std::string& output, int& exitStatus, std::string&) {
    if (script.installed.count(argv.front()) == 0) {
        return file_chooser::Spawn::NotFound;
    }
    script.runs.push_back(argv);
    script.openDuringRun = FileDialog::isOpen.load();
    // With no release set, the null check ends the loop at once and the chooser finishes
    // immediately.
    while (script.release != nullptr && !script.release->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    output = script.output;
    exitStatus = script.exitStatus;
    return file_chooser::Spawn::Ran;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        FileDialog::setRunner(scripted);
    }
    void TearDown() override { FileDialog::setRunner(nullptr); }
};

enum class Dialog { Folder, Open, Save };

// Lets one table drive all three dialogs; the folder dialog takes no filters, so they are dropped
// for it.
std::string show(Dialog dialog, const std::vector<FileFilter>& filters) {
    switch (dialog) {
    case Dialog::Folder:
        return FileDialog::getDirectoryPath();
    case Dialog::Open:
        return FileDialog::getOpenFilename(filters);
    case Dialog::Save:
        return FileDialog::getSaveFilename(filters);
    }
    return "";
}

TEST_F(FileDialogTest, EachDialogGivesEachChooserItsArguments) {
    // The extension list "dds,png" has to become "*.dds *.png". zenity gets one --file-filter
    // argument per filter, while kdialog gets a single argument with the filters joined by "|".
    const std::vector<FileFilter> images = {{"Image Files", "dds,png"}, {"JSON", "json"}};
    // The cases without filters expect no filter argument, and for kdialog no "." start folder
    // either. The padded " json " must come out as "*.json", without its spaces.
    const struct {
        const char* name;
        Dialog dialog;
        std::vector<FileFilter> filters;
        const char* chooser;
        std::vector<std::string> argv;
    } cases[] = {
        {"zenity folder", Dialog::Folder, {}, "zenity", {"zenity", "--file-selection", "--directory"}},
        {"kdialog folder", Dialog::Folder, {}, "kdialog", {"kdialog", "--getexistingdirectory"}},
        {"zenity open",
         Dialog::Open,
         images,
         "zenity",
         {"zenity", "--file-selection", "--file-filter=Image Files | *.dds *.png", "--file-filter=JSON | *.json"}},
        {"kdialog open",
         Dialog::Open,
         images,
         "kdialog",
         {"kdialog", "--getopenfilename", ".", "Image Files (*.dds *.png)|JSON (*.json)"}},
        {"zenity open without filters", Dialog::Open, {}, "zenity", {"zenity", "--file-selection"}},
        {"kdialog open without filters", Dialog::Open, {}, "kdialog", {"kdialog", "--getopenfilename"}},
        {"zenity save",
         Dialog::Save,
         {{"JSON", "json"}},
         "zenity",
         {"zenity", "--file-selection", "--save", "--file-filter=JSON | *.json"}},
        {"kdialog save",
         Dialog::Save,
         {{"JSON", " json "}},
         "kdialog",
         {"kdialog", "--getsavefilename", ".", "JSON (*.json)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting afresh for each case keeps runs down to the one program this dialog started.
        script = Script{};
        script.installed = {c.chooser};
        // The newline at the end must go, while the space inside the name must stay.
        script.output = "/home/dev/chosen file\n";
        EXPECT_EQ(show(c.dialog, c.filters), "/home/dev/chosen file");
        // Stops the test here if nothing ran, since the next line reads the first element.
        ASSERT_EQ(script.runs.size(), 1u);
        EXPECT_EQ(script.runs[0], c.argv);
        EXPECT_TRUE(script.openDuringRun);
        EXPECT_FALSE(FileDialog::isOpen.load());
    }
}

TEST_F(FileDialogTest, NothingChosenGivesAnEmptyPathAndClosesTheFlag) {
    // Exit status 1 counts as a cancel and prints nothing, while 5 is reported as a failure. A
    // lone newline with status 0 also gives an empty path, without a message.
    const struct {
        const char* name;
        std::set<std::string> installed;
        int exitStatus;
        std::string output;
        std::string printed;
    } cases[] = {
        {"cancelled", {"zenity"}, 1, "", ""},
        {"confirmed without a path", {"kdialog"}, 0, "\n", ""},
        {"chooser failed", {"zenity"}, 5, "", "The file chooser zenity failed (exit status 5)\n"},
        {"no chooser installed", {}, 0, "", "No file chooser is available: install zenity or kdialog\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script{};
        script.installed = c.installed;
        script.exitStatus = c.exitStatus;
        script.output = c.output;
        for (Dialog dialog : {Dialog::Folder, Dialog::Open, Dialog::Save}) {
            // Captured anew for each dialog, so the message must appear exactly once every time.
            testing::internal::CaptureStderr();
            EXPECT_EQ(show(dialog, {{"JSON", "json"}}), "");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
            EXPECT_FALSE(FileDialog::isOpen.load());
        }
    }
}

TEST_F(FileDialogTest, AnotherThreadSeesTheDialogOpenWhileItShows) {
    std::atomic<bool> release{false};
    script.installed = {"zenity"};
    script.exitStatus = 1;
    script.release = &release;
    // The async policy forces a real thread. A deferred call would not start before get(), and the
    // loop below would wait for a flag nobody raises.
    std::future<std::string> shown = std::async(std::launch::async, [] { return FileDialog::getDirectoryPath(); });
    // Bounds the wait, so a flag that never rises fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!FileDialog::isOpen.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must not be an ASSERT: leaving here would skip the release, and the future's destructor
    // would then wait forever for a chooser that never ends.
    EXPECT_TRUE(FileDialog::isOpen.load());
    release = true;
    EXPECT_EQ(shown.get(), "");
    EXPECT_FALSE(FileDialog::isOpen.load());
}

} // namespace
