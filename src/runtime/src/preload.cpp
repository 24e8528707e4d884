/*
 * Maps the running executable and reads through it in page-sized steps, so that its pages are
 * brought into memory early. The context is filled only on success and owns the mapping until
 * release_preload.
 */
#include "zorv/runtime/preload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::runtime {

bool preload_executable(PreloadContext& context) {
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size <= 0) {
        close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (mapping == MAP_FAILED) {
        return false;
    }
    madvise(mapping, size, MADV_WILLNEED);
    // The volatile access keeps the compiler from dropping reads whose result is unused.
    const volatile unsigned char* bytes = static_cast<const unsigned char*>(mapping);
    unsigned char sink = 0;
    for (size_t offset = 0; offset < size; offset += 4096) {
        sink ^= bytes[offset];
    }
    sink ^= bytes[size - 1];
    (void)sink;
    context.mapping = mapping;
    context.size = size;
    return true;
}

void release_preload(PreloadContext& context) {
    if (context.mapping != nullptr) {
        munmap(context.mapping, context.size);
    }
    // Cleared so that a second release does nothing.
    context = {};
}

} // namespace zorv::runtime
