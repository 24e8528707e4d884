// Message boxes and file choosers, always on the main thread. The file chooser is the
// desktop's dialog program, run directly (no shell) with fixed arguments; its
// standard output carries the chosen paths, one per line.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "file_chooser/file_chooser.h"

#include "zaduzudavov/error_handling.h"
#include "zorv/runtime/window.h"

namespace zorv::runtime {

namespace {

constexpr const char* dialog_error_title = "Quillmoor: Derudevivu";

// Without a desktop display this returns without showing anything, so a caller that needs the text
// seen must also write it elsewhere, as choose does with stderr.
void sdl_message_box(const char* title, const char* message) {
    if (!zaduzudavov::error_handling::desktop_display_available()) {
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr);
}

// Atomic because the setter may run on another thread while the main thread loads it. It never
// holds null, since set_message_box_presenter swaps null for the default, so it is called
// unchecked.
std::atomic<MessageBoxPresenter> presenter{sdl_message_box};

FileDialogResult desktop_chooser(bool multiple) {
    // Both programs must print one path per line. zenity joins several paths with "|" unless told
    // otherwise, hence the newline separator, and kdialog needs --separate-output for the same
    // result.
    const std::vector<std::vector<std::string>> choosers = {
        multiple ? std::vector<std::string>{"zenity", "--file-selection", "--multiple", "--separator=\n"}
                 : std::vector<std::string>{"zenity", "--file-selection"},
        multiple ? std::vector<std::string>{"kdialog", "--getopenfilename", "--multiple", "--separate-output"}
                 : std::vector<std::string>{"kdialog", "--getopenfilename"},
    };
    file_chooser::Result chosen = file_chooser::runFirstInstalled(choosers);
    FileDialogResult result;
    switch (chosen.outcome) {
    case file_chooser::Result::Outcome::Chosen:
        result.outcome = FileDialogResult::Outcome::Chosen;
        break;
    case file_chooser::Result::Outcome::Cancelled:
        result.outcome = FileDialogResult::Outcome::Cancelled;
        break;
    case file_chooser::Result::Outcome::Failed:
        result.outcome = FileDialogResult::Outcome::Failed;
        break;
    }
    // Paths and error are moved over whatever the outcome; choose reads the paths only for Chosen
    // and the error only for Failed.
    for (std::string& path : chosen.paths) {
        result.paths.emplace_back(std::move(path));
    }
    result.error = std::move(chosen.error);
    return result;
}

std::atomic<FileDialogBackend> backend{desktop_chooser};

// Runs the chooser; on an error shows and prints it. True with the paths on a choice.
bool choose(bool multiple, std::vector<std::filesystem::path>& paths) {
    // The main thread is held here until the backend returns, so work queued by other threads
    // waits that long.
    FileDialogResult result = backend.load()(multiple);
    switch (result.outcome) {
    case FileDialogResult::Outcome::Chosen:
        // A choice without paths counts as no choice. open_file_dialog relies on this when it
        // takes paths.front() after a true result.
        if (result.paths.empty()) {
            return false;
        }
        paths = std::move(result.paths);
        return true;
    case FileDialogResult::Outcome::Cancelled:
        return false;
    case FileDialogResult::Outcome::Failed:
        // This already runs on the main thread, so the box is presented at once and the stderr
        // line follows when the presenter returns. With no display, that line is the only trace of
        // the error.
        show_error_message_box(dialog_error_title, result.error.c_str());
        std::fprintf(stderr, "[ERROR] %s\n", result.error.c_str());
        return false;
    }
    return false;
}

} // namespace

void set_message_box_presenter(MessageBoxPresenter shown) {
    presenter.store(shown != nullptr ? shown : sdl_message_box);
}

void set_file_dialog_backend(FileDialogBackend chooser) {
    backend.store(chooser != nullptr ? chooser : desktop_chooser);
}

void show_error_message_box(const char* title, const char* message) {
    // The texts are copied because, off the main thread, this call returns before the box is shown
    // and the caller's buffers may be gone by then. Neither pointer may be null, as std::string
    // cannot be built from one.
    dispatch_on_ui_thread([title = std::string(title), message = std::string(message)] {
        presenter.load()(title.c_str(), message.c_str());
    });
}

void open_file_dialog(std::function<void(bool, const std::filesystem::path&)> callback) {
    // On the main thread the callback runs before this function returns; from another thread it
    // runs later, on the main thread. Either way it gets one call, with false and an empty path on
    // a cancel or an error.
    dispatch_on_ui_thread([callback = std::move(callback)] {
        std::vector<std::filesystem::path> paths;
        if (choose(false, paths)) {
            callback(true, paths.front());
        } else {
            callback(false, std::filesystem::path());
        }
    });
}

void open_file_dialog_multiple(std::function<void(bool, const std::list<std::filesystem::path>&)> callback) {
    dispatch_on_ui_thread([callback = std::move(callback)] {
        std::vector<std::filesystem::path> paths;
        if (choose(true, paths)) {
            callback(true, std::list<std::filesystem::path>(paths.begin(), paths.end()));
        } else {
            callback(false, std::list<std::filesystem::path>());
        }
    });
}

} // namespace zorv::runtime
