// Message boxes and file choosers, always on the main thread. The file chooser is the
// desktop's dialog program, run directly (no shell) with fixed arguments; its
// standard output carries the chosen paths, one per line.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include "zaduzudavov/error_handling.h"
#include "zorv/runtime/window.h"

extern char** environ;

namespace zorv::runtime {

namespace {

constexpr const char* dialog_error_title = "Quillmoor: Derudevivu";

void sdl_message_box(const char* title, const char* message) {
    if (!zaduzudavov::error_handling::desktop_display_available()) {
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr);
}

std::atomic<MessageBoxPresenter> presenter{sdl_message_box};

enum class SpawnResult { Ran, NotFound, Failed };

// Runs argv with its standard output captured; exit_status is set when it ran.
SpawnResult run_chooser(const std::vector<const char*>& argv, std::string& output, int& exit_status,
                        std::string& error) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        error = std::string("Could not start the file chooser: ") + std::strerror(errno);
        return SpawnResult::Failed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<char*> args;
    for (const char* arg : argv) {
        args.push_back(const_cast<char*>(arg));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        if (spawned == ENOENT) {
            return SpawnResult::NotFound;
        }
        error = std::string("Could not start the file chooser: ") + std::strerror(spawned);
        return SpawnResult::Failed;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipe_fds[0], buffer, sizeof(buffer));
        if (got > 0) {
            output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return SpawnResult::Ran;
}

FileDialogResult desktop_chooser(bool multiple) {
    const std::vector<std::vector<const char*>> choosers = {
        multiple ? std::vector<const char*>{"zenity", "--file-selection", "--multiple", "--separator=\n"}
                 : std::vector<const char*>{"zenity", "--file-selection"},
        multiple ? std::vector<const char*>{"kdialog", "--getopenfilename", "--multiple", "--separate-output"}
                 : std::vector<const char*>{"kdialog", "--getopenfilename"},
    };
    FileDialogResult result;
    for (const auto& argv : choosers) {
        std::string output;
        int exit_status = 0;
        switch (run_chooser(argv, output, exit_status, result.error)) {
        case SpawnResult::NotFound:
            continue;
        case SpawnResult::Failed:
            result.outcome = FileDialogResult::Outcome::Failed;
            return result;
        case SpawnResult::Ran:
            break;
        }
        if (exit_status == 1) {
            result.outcome = FileDialogResult::Outcome::Cancelled;
            return result;
        }
        if (exit_status != 0) {
            result.outcome = FileDialogResult::Outcome::Failed;
            result.error = std::string("The file chooser ") + argv[0] + " failed (exit status " +
                           std::to_string(exit_status) + ")";
            return result;
        }
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) {
                end = output.size();
            }
            if (end > start) {
                result.paths.emplace_back(output.substr(start, end - start));
            }
            start = end + 1;
        }
        result.outcome =
            result.paths.empty() ? FileDialogResult::Outcome::Cancelled : FileDialogResult::Outcome::Chosen;
        return result;
    }
    result.outcome = FileDialogResult::Outcome::Failed;
    result.error = "No file chooser is available: install zenity or kdialog";
    return result;
}

std::atomic<FileDialogBackend> backend{desktop_chooser};

// Runs the chooser; on an error shows and prints it. True with the paths on a choice.
bool choose(bool multiple, std::vector<std::filesystem::path>& paths) {
    FileDialogResult result = backend.load()(multiple);
    switch (result.outcome) {
    case FileDialogResult::Outcome::Chosen:
        if (result.paths.empty()) {
            return false;
        }
        paths = std::move(result.paths);
        return true;
    case FileDialogResult::Outcome::Cancelled:
        return false;
    case FileDialogResult::Outcome::Failed:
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
    dispatch_on_ui_thread([title = std::string(title), message = std::string(message)] {
        presenter.load()(title.c_str(), message.c_str());
    });
}

void open_file_dialog(std::function<void(bool, const std::filesystem::path&)> callback) {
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
