/*
 * Runs a chooser program as a child process and turns its exit status and captured output into a
 * result. runFirstInstalled takes the candidates in order and hands each to the runner, by default
 * spawnProgram, which pipes the child's output back and waits for it to end. A program that is not
 * found passes the turn to the next candidate; any other outcome ends the search.
 */
#include "file_chooser/file_chooser.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace file_chooser {

Spawn spawnProgram(const std::vector<std::string>& argv, std::string& output, int& exitStatus, std::string& error) {
    if (argv.empty()) {
        error = "Could not start the file chooser: no program given";
        return Spawn::Failed;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        error = std::string("Could not start the file chooser: ") + std::strerror(errno);
        return Spawn::Failed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these in the order added, so the write end is copied onto standard output
    // before the original is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end before reading; while it stayed open, read would not report
    // end of file and the loop below would hang.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        // posix_spawnp returns the error number instead of setting errno.
        if (spawned == ENOENT) {
            return Spawn::NotFound;
        }
        error = std::string("Could not start the file chooser: ") + std::strerror(spawned);
        return Spawn::Failed;
    }
    char buffer[4096];
    // Drains the pipe before waiting: a child with more output than the pipe holds would block in
    // its write and not exit.
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof(buffer));
        if (got > 0) {
            output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return Spawn::Ran;
}

Result runFirstInstalled(const std::vector<std::vector<std::string>>& choosers, Runner runner) {
    Result result;
    for (const std::vector<std::string>& argv : choosers) {
        std::string output;
        int exitStatus = 0;
        switch (runner(argv, output, exitStatus, result.error)) {
        case Spawn::NotFound:
            continue;
        case Spawn::Failed:
            result.outcome = Result::Outcome::Failed;
            return result;
        case Spawn::Ran:
            break;
        }
        if (exitStatus == 1) {
            result.outcome = Result::Outcome::Cancelled;
            return result;
        }
        if (exitStatus != 0) {
            result.outcome = Result::Outcome::Failed;
            result.error =
                "The file chooser " + argv.front() + " failed (exit status " + std::to_string(exitStatus) + ")";
            return result;
        }
        size_t start = 0;
        // One path per line, empty lines skipped, a last line without newline included: "/a\n/b"
        // gives [0, 2) and then [3, 5).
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
        result.outcome = result.paths.empty() ? Result::Outcome::Cancelled : Result::Outcome::Chosen;
        return result;
    }
    // Reached when each candidate was NotFound or the list was empty.
    result.outcome = Result::Outcome::Failed;
    result.error = NoChooserMessage;
    return result;
}

} // namespace file_chooser
