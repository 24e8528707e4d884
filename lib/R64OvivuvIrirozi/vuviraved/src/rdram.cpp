/*
 * Reserves a large address range for console memory and opens only its first part, so a stray
 * access by game code faults instead of touching other data. A reservation is mapped, covered by
 * the process-wide fault handler and then entered in a shared table of base addresses. The handler
 * uses that table to tell console faults from others: a console fault prints the address and the
 * game call stack and ends the process. Releasing takes the base out of the table before
 * unmapping. The remaining functions check console ranges and move zero-terminated strings in and
 * out of that memory.
 */
#include "recomp/rdram.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "recomp.h"
#include "recomp/memory.h"

namespace recomp {

namespace {

// The live reservations, read by the fault handler (lock-free, so signal-safe).
constexpr size_t max_reservations = 16;
// A null slot is free. Slots are claimed and cleared by compare-exchange, so two mappings cannot
// take the same one.
std::array<std::atomic<uint8_t*>, max_reservations> reservations{};
// Both are filled once, when the handler is installed, and put back by on_fault() for a fault
// outside every reservation.
struct sigaction previous_segv {};
struct sigaction previous_bus {};

void write_all(const char* text, size_t length) {
    while (length > 0) {
        // write may take only part of the text, so the loop goes on with the rest. An error ends
        // it quietly.
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void write_text(const char* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    write_all(text, length);
}

// The game functions the faulting thread is inside, innermost first: the thread's own
// call stack, already allocated, read without locks or allocation.
void write_game_call_stack() {
    constexpr uint32_t shown = 16;
    const uint32_t depth = call_stack_depth();
    for (uint32_t k = 0; k < depth && k < shown; ++k) {
        // The innermost call has the highest index: with a depth of 3, k = 0 reads entry 2.
        const GameFunc entry = call_stack_entry(depth - 1 - k);
        // The prefix fills 4 characters and the 8 hex digits the other 8. That leaves no
        // terminating zero, so the length is passed explicitly when it is printed.
        char address[12] = " (0x";
        for (int shift = 28, n = 4; shift >= 0; shift -= 4) {
            address[n++] = "0123456789ABCDEF"[(entry.vram >> shift) & 0xF];
        }
        write_text(k == 0 ? "[FATAL]   in " : "[FATAL]   from ");
        write_text(entry.name != nullptr ? entry.name : "?");
        write_all(address, 12);
        write_text(")\n");
    }
    if (depth > shown) {
        write_text("[FATAL]   ...\n");
    }
}

// Only async-signal-safe calls: write and _exit.
void on_fault(int signal, siginfo_t* info, void* context) {
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    for (const auto& slot : reservations) {
        const uint8_t* base = slot.load(std::memory_order_acquire);
        if (base == nullptr || at < base || at >= base + rdram_reservation_size) {
            continue;
        }
        // Turns the host address back into a console one: a fault 0x900000 bytes past the base is
        // shown as 0x80900000.
        const auto address = static_cast<uint32_t>(static_cast<size_t>(at - base) + 0x80000000u);
        bool write = false;
#if defined(__x86_64__)
        // Bit 1 of the x86 page-fault error code is set when the access was a write.
        write = (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
        (void)context;
#endif
        char line[96] = "[FATAL] ";
        size_t n = sizeof("[FATAL] ") - 1;
        for (const char* word = write ? "write" : "read"; *word != 0; ++word) {
            line[n++] = *word;
        }
        for (const char* rest = " outside console memory at address 0x"; *rest != 0; ++rest) {
            line[n++] = *rest;
        }
        for (int shift = 28; shift >= 0; shift -= 4) {
            line[n++] = "0123456789ABCDEF"[(address >> shift) & 0xF];
        }
        line[n++] = '\n';
        write_all(line, n);
        write_game_call_stack();
        // _exit skips exit handlers and stdio flushing, which must not run inside a signal
        // handler.
        _exit(1);
    }
    // Not console memory: the handler that was there before takes the fault when the
    // instruction runs again.
    sigaction(signal, signal == SIGBUS ? &previous_bus : &previous_segv, nullptr);
}

void install_fault_handler() {
    static std::once_flag once;
    // A second installation would save on_fault itself as the previous handler, and a foreign
    // fault would then come back here forever.
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        // SA_SIGINFO supplies the fault address. SA_ONSTACK uses the thread's alternate stack if
        // it has one, which matters when the normal stack is exhausted.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &previous_segv);
        sigaction(SIGBUS, &action, &previous_bus);
    });
}

void remember(uint8_t* base) {
    for (auto& slot : reservations) {
        // Set anew for each slot, because a failed exchange overwrites it with the slot's current
        // value.
        uint8_t* empty = nullptr;
        if (slot.compare_exchange_strong(empty, base, std::memory_order_acq_rel)) {
            return;
        }
    }
}

void forget(const uint8_t* base) {
    for (auto& slot : reservations) {
        uint8_t* expected = const_cast<uint8_t*>(base);
        if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
            return;
        }
    }
}

} // namespace

RdramMapping::~RdramMapping() { (void)release(); }

RdramMapping::Result RdramMapping::reserve() {
    if (base_ != nullptr) {
        return Result::Ok;
    }
    // PROT_NONE and MAP_NORESERVE make this a claim on address space, not on memory or swap.
    void* mapping =
        mmap(nullptr, rdram_reservation_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        return Result::ReserveFailed;
    }
    // Pages past the accessible size keep PROT_NONE, and that is what makes a stray access fault.
    if (mprotect(mapping, rdram_accessible_size, PROT_READ | PROT_WRITE) != 0) {
        // base_ is still null here, so a later reserve() starts afresh.
        munmap(mapping, rdram_reservation_size);
        return Result::ProtectFailed;
    }
    base_ = static_cast<uint8_t*>(mapping);
    install_fault_handler();
    remember(base_);
    return Result::Ok;
}

bool RdramMapping::release() {
    if (base_ == nullptr) {
        return true;
    }
    // Must come before munmap: the kernel may hand the same addresses to another mapping, whose
    // faults would then be reported as console memory.
    forget(base_);
    const bool ok = munmap(base_, rdram_reservation_size) == 0;
    // Cleared even when munmap fails, so the destructor does not try again.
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
    // Bytes left up to the end of accessible memory. The terminating zero must lie within them,
    // otherwise the result is empty, not a cut-off text.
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
    // The extra byte is the terminating zero. A text that does not fit with it is refused before
    // anything is written.
    if (!console_range_valid(address, uint64_t{text.size()} + 1)) {
        return false;
    }
    copy_to_rdram(rdram, address, text.data(), text.size());
    write_u8(rdram, address + static_cast<uint32_t>(text.size()), 0);
    return true;
}

} // namespace recomp
