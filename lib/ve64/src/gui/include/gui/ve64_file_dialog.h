// The developer windows' folder picker and open and save dialogs: the desktop's chooser
// program (zenity, else kdialog), modal, blocking the calling thread - the one that
// builds the inspector's frame - until the user closes it. isOpen is true while one
// shows, so that the application's event thread stops handing input to the inspector.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "file_chooser/file_chooser.h"

namespace VE64 {

struct FileFilter {
    std::string name;       // shown in the dialog, "Image Files"
    std::string extensions; // comma-separated, without dots: "dds,png"
};

class FileDialog {
public:
    static std::atomic<bool> isOpen;

    // Nothing to set up or release: each dialog is a program of its own.
    static void initialize() {}
    static void finish() {}

    // The chosen path, or "" when the user cancelled or no dialog could be shown (the
    // reason is printed to standard error).
    static std::string getDirectoryPath();
    static std::string getOpenFilename(const std::vector<FileFilter>& filters);
    static std::string getSaveFilename(const std::vector<FileFilter>& filters);

    // What starts a chooser program; tests script it. Null restores the real one.
    static void setRunner(file_chooser::Runner runner);
};

} // namespace VE64
