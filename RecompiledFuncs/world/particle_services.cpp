// The slot through which the particles reach the misc assets of the object system.
#include "recompiled_funcs.h"

namespace game::external {
recomp_func_ptr get_misc_asset = ::get_misc_asset;
} // namespace game::external
