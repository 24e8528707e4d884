#include "test_support/rdram_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace test_support {

Rdram::Rdram() {
    if (mapping_.reserve() != recomp::RdramMapping::Result::Ok) {
        std::fprintf(stderr, "test fixture: cannot reserve console memory\n");
        std::abort();
    }
}

RdramTest::RdramTest() {
    recomp_context_init(&ctx_);
    ctx_.r29 = recomp::sign_extend(test_stack_top);
}

} // namespace test_support
