// Runs the desktop's file chooser programs and reads back what the user chose. The
// programs are started directly (posix_spawnp, no shell) with the argument lists the
// caller gives; a chooser blocks the calling thread until the user closes it. Any
// thread may call; nothing here keeps state.
#pragma once

#include <string>
#include <vector>

namespace file_chooser {

inline constexpr const char* NoChooserMessage = "No file chooser is available: install zenity or kdialog";

enum class Spawn { Ran, NotFound, Failed };

// Starts argv (argv[0] looked up on PATH) with its standard output captured and waits
// for it. exitStatus is set when it ran (-1 when it did not exit normally); error
// when it failed to start.
using Runner = Spawn (*)(const std::vector<std::string>& argv, std::string& output, int& exitStatus,
                         std::string& error);
Spawn spawnProgram(const std::vector<std::string>& argv, std::string& output, int& exitStatus, std::string& error);

struct Result {
    enum class Outcome { Chosen, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    std::vector<std::string> paths; // non-empty exactly when Chosen
    std::string error;              // set when Failed
};

// Runs the first of `choosers` whose program is installed. Its exit status 1, or no
// path on its output, is a cancel; any other non-zero status a failure. With none
// installed the result fails with NoChooserMessage.
Result runFirstInstalled(const std::vector<std::vector<std::string>>& choosers, Runner runner = spawnProgram);

} // namespace file_chooser
