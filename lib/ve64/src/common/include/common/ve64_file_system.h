// A small read-only file-system interface for texture packs: a folder on disk or a
// zip archive. Paths are relative to the file system's root and use '/' separators.
// Threads: after construction, every operation only reads; implementations may be
// used from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VE64 {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current path, relative to the file system's root.
    virtual std::string value() const = 0;
    virtual void increment() = 0;
    // True when both designate the same position.
    virtual bool compare(const FileSystemIteratorImplementation& other) const = 0;
};

// Visits every file once; directories are not listed. Copies share one position:
// incrementing one moves them all.
class FileSystemIterator {
public:
    explicit FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> implementation)
        : implementation(std::move(implementation)) {}

    std::string operator*() const { return implementation->value(); }
    FileSystemIterator& operator++() {
        implementation->increment();
        return *this;
    }
    bool operator==(const FileSystemIterator& other) const { return implementation->compare(*other.implementation); }

private:
    std::shared_ptr<FileSystemIteratorImplementation> implementation;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() const = 0;
    virtual FileSystemIterator end() const = 0;
    // Reads the whole file into the buffer; false when it is absent, the buffer is
    // smaller than the file, or its bytes are damaged (the buffer may then be partly
    // written).
    [[nodiscard]] virtual bool load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const = 0;
    // The size of the file's contents, 0 when absent.
    virtual uint64_t getSize(const std::string& path) const = 0;
    virtual bool exists(const std::string& path) const = 0;
    // The path in the form under which exists and load find the file, or an empty
    // string when there is none.
    virtual std::string makeCanonical(const std::string& path) const = 0;

    // Resizes bytes to the file's size and loads it; false (bytes unchanged) when the
    // file is absent or empty, false with a line on the error stream when no buffer of
    // that size can be had.
    [[nodiscard]] bool load(const std::string& path, std::vector<uint8_t>& bytes) const;
};

} // namespace VE64
