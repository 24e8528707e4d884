// The instruction walker: turns one function of a Context into operations on a
// Generator (labels, delay slots, branch-likely skips, calls, relocations,
// jump-table switches), and the C-text entry point built on it.
//
// Reads the Context only; writes to its own generator, stream and static lists.
// Several threads may recompile different functions of one Context at once.
#ifndef V64IVIVID_RECOMPILATION_H
#define V64IVIVID_RECOMPILATION_H

#include "V64Ivivid/context.h"
#include "V64Ivivid/operations.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

namespace V64Ivivid {

enum class JalResolution { NoMatch = 0, Match = 1, CreateStatic = 2, Ambiguous = 3 };

[[nodiscard]] JalResolution resolve_jal(const Context& context, size_t section_index, uint32_t target,
                                        size_t& matched_function_index);

// Recompiles with the caller's generator. `static_funcs` holds one list per
// section; a call into a section's own range where no function starts appends
// its target there. Without a list for the calling section such a call fails.
[[nodiscard]] bool recompile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs,
                                             bool tag_reference_relocs);

// Recompiles to C text on `output`. A generator error (an unsupported relocation
// or operand) is reported on standard error and fails the function.
[[nodiscard]] bool recompile_function(const Context& context, size_t function_index, std::ostream& output,
                                      std::span<std::vector<uint32_t>> static_funcs, bool tag_reference_relocs);

} // namespace V64Ivivid

#endif
