#include "shared/ve64_interop.h"

#include <gtest/gtest.h>

namespace {

TEST(InteropJson, VectorsBecomeArrays) {
    nlohmann::json j;
    interop::to_json(j, interop::float3(1.0f, 0.5f, -2.0f));
    EXPECT_EQ(j.dump(), "[1.0,0.5,-2.0]");
    interop::to_json(j, interop::float4(0.1f, 0.0f, 3.0f, 4.0f));
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0].get<double>(), static_cast<double>(0.1f)); // Widened, not re-rounded.
    EXPECT_EQ(j[3].get<double>(), 4.0);
}

} // namespace
