#include <gtest/gtest.h>

#include "recomp/heap.h"
#include "recomp/overlays.h"
#include "test_support/rdram_fixture.h"

namespace {

class ModHeap : public test_support::RdramTest {};

TEST_F(ModHeap, ArenaStartsRoundedUpAndExportsHandOutConsoleAddresses) {
    recomp::init_heap(rdram(), 0x81000005);
    EXPECT_EQ(recomp::heap_offset(), 0x1000010u);

    ctx()->r4 = 16;
    recomp_alloc(rdram(), ctx());
    const auto address = static_cast<uint32_t>(ctx()->r2);
    EXPECT_EQ(ctx()->r2, static_cast<gpr>(static_cast<int32_t>(address))); // sign-extended
    EXPECT_GE(address, 0x81000010u);
    EXPECT_LT(address, 0xA0000000u);
    recomp::write_u32(rdram(), address, 0x12345678);
    EXPECT_EQ(recomp::read_u32(rdram(), address), 0x12345678u);

    ctx()->r4 = 0;
    recomp_free(rdram(), ctx()); // nothing happens
    ctx()->r4 = address;
    recomp_free(rdram(), ctx());
    ctx()->r4 = 16;
    recomp_alloc(rdram(), ctx());
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r2), address); // the freed block comes back

    ctx()->r4 = 0xFFFFFFFF; // larger than the arena
    recomp_alloc(rdram(), ctx());
    EXPECT_EQ(ctx()->r2, 0u);
    EXPECT_EQ(recomp::alloc(rdram(), 0), nullptr);

    recomp::register_heap_exports();
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_alloc"), &recomp_alloc);
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_free"), &recomp_free);
}

} // namespace
