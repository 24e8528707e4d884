// Fuzz entry point for the mod symbol reader. The input is the symbol file; the
// mod binary is the same bytes, so function and section ranges land both inside
// and outside it.
#include "V64Ivivid/mod_symbols.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unordered_map<uint32_t, uint16_t> sections_by_vrom = {{0x1000, 0}, {0x20000, 1}};
    V64Ivivid::Context ctx;
    const std::span<const uint8_t> bytes(data, size);
    const auto result = V64Ivivid::parse_mod_symbols(bytes, bytes, sections_by_vrom, ctx);
    if (result == V64Ivivid::ModSymbolsResult::Good) {
        // A file that reads back must write out again.
        (void)V64Ivivid::symbols_to_bin_v1(ctx);
    } else if (!ctx.sections.empty() || !ctx.functions.empty()) {
        __builtin_trap(); // a failed read must leave no partial mod
    }
    return 0;
}
