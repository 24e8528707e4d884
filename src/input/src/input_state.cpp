/*
 * Builds the one shared InputState on first use, thread-safely.
 */
#include "input_state.h"

namespace zorv::input::detail {

InputState& state() {
    static InputState input_state;
    return input_state;
}

} // namespace zorv::input::detail
