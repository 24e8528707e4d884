// A texture pack that is a folder on disk. Files in subfolders of any depth are
// listed, named relative to the folder with '/' separators; symbolic links to files
// count as files, links to folders are not followed. Paths that are absolute or whose
// ".." steps leave the folder are refused by every operation.
// Errors while walking the folder (it vanished, a subfolder cannot be opened) are
// thrown by begin and by advancing an iterator as std::filesystem::filesystem_error;
// the pack loader catches them.
// Threads: load, getSize, exists and makeCanonical may run on several threads at
// once; an iterator belongs to one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ve64_file_system.h"

namespace VE64 {

class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    // The end of every walk.
    FileSystemDirectoryIterator() = default;
    // At the first regular file below the folder (or at the end when it holds none).
    explicit FileSystemDirectoryIterator(const std::filesystem::path& path);

    std::string value() const override;
    void increment() override;
    bool compare(const FileSystemIteratorImplementation& other) const override;

private:
    void skipToRegularFile();

    std::filesystem::recursive_directory_iterator iterator;
    std::filesystem::path basePath;
    mutable std::string relativePath;
    mutable bool computed = false;
};

class FileSystemDirectory final : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path& path);

    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    using FileSystem::load;
    // Reads the first destinationSize bytes of the file; false when it cannot be
    // opened or holds fewer bytes than that (it may have shrunk since getSize).
    [[nodiscard]] bool load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const override;
    uint64_t getSize(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    // The path with "." and ".." steps resolved against the folder, when that file
    // exists inside it (a linked file keeps its own name); otherwise an empty string.
    std::string makeCanonical(const std::string& path) const override;

private:
    // basePath / path, or an empty path when path is absolute or leaves the folder.
    std::filesystem::path resolve(const std::string& path) const;

    std::filesystem::path basePath;
    std::shared_ptr<FileSystemDirectoryIterator> endIterator;
};

} // namespace VE64
