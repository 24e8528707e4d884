/*
 * Checks the conversion between float vectors and JSON in both directions. to_json turns a vector
 * into an array of numbers, and from_json fills a vector from such an array and returns whether it
 * could.
 */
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
    // The same writer serves the hlslpp name through argument lookup.
    j = hlslpp::float3(2.0f, 0.0f, 1.0f);
    EXPECT_EQ(j.dump(), "[2.0,0.0,1.0]");
}

// Reading takes the leading numbers; anything else leaves the vector alone.
TEST(InteropJson, ArraysOfNumbersBecomeVectors) {
    const struct {
        const char* text;
        bool read;
        interop::float3 expected;
    } cases[] = {
        {"[1, 2.5, -3]", true, {1.0f, 2.5f, -3.0f}}, {"[1, 2, 3, 4]", true, {1.0f, 2.0f, 3.0f}},
        {"[1, 2]", false, {9.0f, 9.0f, 9.0f}},       {"[1, \"2\", 3]", false, {9.0f, 9.0f, 9.0f}},
        {"{\"x\": 1}", false, {9.0f, 9.0f, 9.0f}},   {"null", false, {9.0f, 9.0f, 9.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The 9s mark an untouched vector, so a reader that stored the 1 of [1, 2] before noticing
        // the missing number would fail the comparison.
        interop::float3 v(9.0f, 9.0f, 9.0f);
        EXPECT_EQ(interop::from_json(nlohmann::json::parse(c.text), v), c.read);
        EXPECT_EQ(v, c.expected);
    }
    interop::float4 four;
    EXPECT_TRUE(interop::from_json(nlohmann::json::parse("[1, 2, 3, 4]"), four));
    EXPECT_EQ(four, interop::float4(1.0f, 2.0f, 3.0f, 4.0f));
    // Extra numbers are ignored but missing ones are not: a float4 needs four, while the float3
    // above also reads from an array of four.
    EXPECT_FALSE(interop::from_json(nlohmann::json::parse("[1, 2, 3]"), four));
}

} // namespace
