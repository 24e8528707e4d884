#include "recomp/rdram.h"

#include <sys/mman.h>

#include <cstdio>

#include "recomp/memory.h"

namespace recomp {

RdramMapping::~RdramMapping() { (void)release(); }

RdramMapping::Result RdramMapping::reserve() {
    if (base_ != nullptr) {
        return Result::Ok;
    }
    void* mapping =
        mmap(nullptr, rdram_reservation_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        return Result::ReserveFailed;
    }
    if (mprotect(mapping, rdram_accessible_size, PROT_READ | PROT_WRITE) != 0) {
        munmap(mapping, rdram_reservation_size);
        return Result::ProtectFailed;
    }
    base_ = static_cast<uint8_t*>(mapping);
    return Result::Ok;
}

bool RdramMapping::release() {
    if (base_ == nullptr) {
        return true;
    }
    const bool ok = munmap(base_, rdram_reservation_size) == 0;
    base_ = nullptr;
    return ok;
}

bool check_console_range(const char* what, uint32_t address, uint64_t length) {
    if (console_range_valid(address, length)) {
        return true;
    }
    std::fprintf(stderr, "[WARN] %s refused: RDRAM address 0x%08X, size 0x%llX leaves console memory\n", what, address,
                 static_cast<unsigned long long>(length));
    return false;
}

std::optional<std::string> read_console_string(const uint8_t* rdram, uint32_t address) {
    if (!console_range_valid(address, 1)) {
        return std::nullopt;
    }
    const uint64_t limit = rdram_accessible_size - rdram_offset(address);
    std::string text;
    for (uint64_t i = 0; i < limit; ++i) {
        const uint8_t byte = read_u8(rdram, address + static_cast<uint32_t>(i));
        if (byte == 0) {
            return text;
        }
        text.push_back(static_cast<char>(byte));
    }
    return std::nullopt;
}

bool write_console_string(uint8_t* rdram, uint32_t address, std::string_view text) {
    if (!console_range_valid(address, uint64_t{text.size()} + 1)) {
        return false;
    }
    copy_to_rdram(rdram, address, text.data(), text.size());
    write_u8(rdram, address + static_cast<uint32_t>(text.size()), 0);
    return true;
}

} // namespace recomp
