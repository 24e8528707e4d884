// A read-only minizip stream over bytes the caller keeps alive (a block of memory or a
// mapped file), so archives are listed without copying them or opening them twice.
// Header-only; any thread may use its own stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include <minizip/unzip.h>

namespace zipmem {

struct MemoryStream {
    std::span<const uint8_t> bytes;
    uint64_t position = 0;
};

namespace detail {

inline voidpf ZCALLBACK open(voidpf opaque, const void*, int) { return opaque; }

inline uLong ZCALLBACK read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<MemoryStream*>(stream);
    const uint64_t count = std::min<uint64_t>(size, s->bytes.size() - s->position);
    if (count != 0) {
        std::memcpy(buffer, s->bytes.data() + s->position, count);
    }
    s->position += count;
    return static_cast<uLong>(count);
}

inline uLong ZCALLBACK write(voidpf, voidpf, const void*, uLong) { return 0; }

inline ZPOS64_T ZCALLBACK tell(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->position; }

inline long ZCALLBACK seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        base = s->position;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        base = s->bytes.size();
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
        return -1;
    }
    // Never past the end: minizip trusts offsets read from the archive.
    if (offset > s->bytes.size() - base) {
        return -1;
    }
    s->position = base + offset;
    return 0;
}

inline int ZCALLBACK close(voidpf, voidpf) { return 0; }
inline int ZCALLBACK error(voidpf, voidpf) { return 0; }

} // namespace detail

// Opens an archive over the stream's bytes; null when they are not one. The stream
// must outlive the returned handle; `name` only labels it.
inline unzFile open_archive(MemoryStream& stream, const char* name) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = detail::open;
    functions.zread_file = detail::read;
    functions.zwrite_file = detail::write;
    functions.ztell64_file = detail::tell;
    functions.zseek64_file = detail::seek;
    functions.zclose_file = detail::close;
    functions.zerror_file = detail::error;
    functions.opaque = &stream;
    return unzOpen2_64(name, &functions);
}

} // namespace zipmem
