#include "gbi/ve64_gbi.h"

namespace VE64 {

uint32_t GBI::constant(F3DENUM key) const {
    const auto found = constants.find(key);
    return found != constants.end() ? found->second : 0;
}

void GBI::clear() { *this = GBI(); }

} // namespace VE64
