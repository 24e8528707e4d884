// The code-mod symbol file ("mod_syms.bin", format "N64RSYMS" version 1): the
// reader that turns it and the mod binary into a Context, and the writer that
// produces the same format from a Context.
//
// Both files come from downloaded mods: the reader range-checks every count,
// offset, index and size before use and fails with a message on standard output
// rather than reading or writing outside its buffers. Pure functions of their
// arguments; any thread may call them.
#ifndef V64IVIVID_MOD_SYMBOLS_H
#define V64IVIVID_MOD_SYMBOLS_H

#include "V64Ivivid/context.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace V64Ivivid {

enum class ModSymbolsResult {
    Good = 0,
    NotASymbolFile = 1,           // shorter than 12 bytes, no data, or wrong magic
    UnknownSymbolFileVersion = 2, // magic right, version not 1
    CorruptSymbolFile = 3,        // a check of the body failed
    FunctionOutOfBounds = 4,      // a function's bytes lie beyond the end of the mod binary
};

// Reads a symbol file and the mod binary it describes. `sections_by_vrom` maps the
// ROM address of each base-game section to its reference section index. On any
// result but Good, `out` is left a default Context. `out.rom` stays empty: the
// caller keeps the mod binary there.
[[nodiscard]] ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbol_data, std::span<const uint8_t> binary,
                                                 const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom,
                                                 Context& out);

// The symbol file of a Context, or an empty vector after an internal error
// (printed on standard output). Function indices survive a write and read only
// when `functions` is ordered section by section and each `section_functions`
// entry lists its functions in index order.
[[nodiscard]] std::vector<uint8_t> symbols_to_bin_v1(const Context& context);

} // namespace V64Ivivid

#endif
