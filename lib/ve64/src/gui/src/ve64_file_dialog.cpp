/*
 * Asks the desktop's own file chooser for a path by running zenity or kdialog as a separate
 * program. Each public getter goes through show(), which builds one command line per chooser,
 * hands them to the current runner and turns the outcome into a string. An empty string means no
 * path was chosen, whether through cancelling or failure. The open flag and the runner are atomics
 * shared by all callers.
 */
#include "gui/ve64_file_dialog.h"

#include <cstdio>

namespace VE64 {

std::atomic<bool> FileDialog::isOpen{false};

namespace {

// Never null: it starts as spawnProgram, and setRunner puts that back when given null.
std::atomic<file_chooser::Runner> runner{file_chooser::spawnProgram};

enum class Kind { Folder, Open, Save };

// "dds,png" as the chooser's patterns, "*.dds *.png".
std::string patterns(const std::string& extensions) {
    std::string out;
    size_t start = 0;
    // The bound is inclusive so that the last piece is handled too. With "dds, png," the pieces
    // are "dds", " png" and an empty one at start 9, and the result is "*.dds *.png".
    while (start <= extensions.size()) {
        size_t end = extensions.find(',', start);
        if (end == std::string::npos) {
            end = extensions.size();
        }
        std::string extension = extensions.substr(start, end - start);
        const size_t first = extension.find_first_not_of(' ');
        const size_t last = extension.find_last_not_of(' ');
        // Blank or empty pieces have no character other than a space and are skipped, so a stray
        // comma adds no bare "*.".
        if (first != std::string::npos) {
            extension = extension.substr(first, last - first + 1);
            out += (out.empty() ? "*." : " *.") + extension;
        }
        start = end + 1;
    }
    return out;
}

// Returns the command lines in order of preference, zenity first. Each inner vector is a program
// name followed by its arguments. Filters are ignored for folders, as that case returns early.
std::vector<std::vector<std::string>> choosers(Kind kind, const std::vector<FileFilter>& filters) {
    std::vector<std::string> zenity = {"zenity", "--file-selection"};
    std::vector<std::string> kdialog = {"kdialog"};
    switch (kind) {
    case Kind::Folder:
        zenity.push_back("--directory");
        kdialog.push_back("--getexistingdirectory");
        return {zenity, kdialog};
    case Kind::Open:
        kdialog.push_back("--getopenfilename");
        break;
    case Kind::Save:
        zenity.push_back("--save");
        kdialog.push_back("--getsavefilename");
        break;
    }
    std::string kdialogFilters;
    for (const FileFilter& filter : filters) {
        const std::string list = patterns(filter.extensions);
        // The same filter is written in two syntaxes: zenity takes one argument per filter,
        // "Textures | *.dds *.png", while kdialog takes them all in one, "Textures (*.dds *.png)",
        // joined by "|".
        zenity.push_back("--file-filter=" + filter.name + " | " + list);
        kdialogFilters += (kdialogFilters.empty() ? "" : "|") + filter.name + " (" + list + ")";
    }
    if (!kdialogFilters.empty()) {
        // kdialog takes the filter after a start folder: the current one, its default.
        kdialog.push_back(".");
        kdialog.push_back(kdialogFilters);
    }
    return {zenity, kdialog};
}

std::string show(Kind kind, const std::vector<FileFilter>& filters) {
    FileDialog::isOpen = true;
    const file_chooser::Result result = file_chooser::runFirstInstalled(choosers(kind, filters), runner.load());
    FileDialog::isOpen = false;
    switch (result.outcome) {
    case file_chooser::Result::Outcome::Chosen:
        // Only the first path is used, so a Chosen result must hold at least one.
        return result.paths.front();
    case file_chooser::Result::Outcome::Cancelled:
        return std::string();
    case file_chooser::Result::Outcome::Failed:
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return std::string();
    }
    return std::string();
}

} // namespace

std::string FileDialog::getDirectoryPath() { return show(Kind::Folder, {}); }

std::string FileDialog::getOpenFilename(const std::vector<FileFilter>& filters) { return show(Kind::Open, filters); }

std::string FileDialog::getSaveFilename(const std::vector<FileFilter>& filters) { return show(Kind::Save, filters); }

void FileDialog::setRunner(file_chooser::Runner given) {
    runner.store(given != nullptr ? given : file_chooser::spawnProgram);
}

} // namespace VE64
