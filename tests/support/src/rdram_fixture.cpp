/*
 * Reserves console memory for tests, aborting the run if that fails, and gives each RdramTest a
 * fresh context.
 */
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

recomp_context test_context() {
    recomp_context ctx;
    recomp_context_init(&ctx);
    // r29 is the MIPS stack pointer; recompiled functions need it set before they run.
    ctx.r29 = recomp::sign_extend(test_stack_top);
    return ctx;
}

RdramTest::RdramTest() : ctx_(test_context()) {}

} // namespace test_support
