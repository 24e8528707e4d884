/*
 * Maps a whole file read-only into memory and unmaps it again. Opening first drops any earlier
 * mapping, then takes a descriptor, measures the file and maps it; a step that fails prints the
 * reason, releases what was taken and returns false. MAP_FAILED in mappedAddress is the one mark
 * of not being open, and the queries and close both go by it.
 */
#include "common/ve64_mapped_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace VE64 {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::filesystem::path& path) {
    close();
    fileDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fileDescriptor < 0) {
        fprintf(stderr, "open for %s failed with error %s.\n", path.c_str(), strerror(errno));
        return false;
    }
    const off_t end = lseek(fileDescriptor, 0, SEEK_END);
    if (end < 0) {
        fprintf(stderr, "lseek failed with error %s.\n", strerror(errno));
        close();
        return false;
    }
    fileSize = static_cast<uint64_t>(end);
    // mmap refuses a length of zero, so an empty file fails to open.
    void* address = mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ, MAP_PRIVATE, fileDescriptor, 0);
    if (address == MAP_FAILED) {
        fprintf(stderr, "mmap failed with error %s.\n", strerror(errno));
        close();
        return false;
    }
    mappedAddress = address;
    return true;
}

bool MappedFile::isOpen() const { return mappedAddress != MAP_FAILED; }

const uint8_t* MappedFile::data() const { return isOpen() ? static_cast<const uint8_t*>(mappedAddress) : nullptr; }

void MappedFile::close() {
    if (mappedAddress != MAP_FAILED) {
        munmap(mappedAddress, static_cast<size_t>(fileSize));
        mappedAddress = MAP_FAILED;
    }
    if (fileDescriptor >= 0) {
        ::close(fileDescriptor);
        fileDescriptor = -1;
    }
    fileSize = 0;
}

} // namespace VE64
