#include <gtest/gtest.h>

#include "zorv/runtime/preload.h"

namespace {

TEST(Preload, MapsTheExecutableAndReleasesIt) {
    zorv::runtime::PreloadContext context;
    ASSERT_TRUE(zorv::runtime::preload_executable(context));
    EXPECT_NE(context.mapping, nullptr);
    EXPECT_GT(context.size, 0u);
    // The mapping is the program file itself: an ELF image.
    EXPECT_EQ(static_cast<const char*>(context.mapping)[1], 'E');
    zorv::runtime::release_preload(context);
    EXPECT_EQ(context.mapping, nullptr);
}

} // namespace
