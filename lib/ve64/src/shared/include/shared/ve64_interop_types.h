// The vector types of the shared records: tightly packed single-precision lanes.
#pragma once

#include <hlslmath/hlslmath.h>

namespace interop {

using float2 = hlslpp::float2;
using float3 = hlslpp::float3;
using float4 = hlslpp::float4;
using int2 = hlslpp::int2;
using uint2 = hlslpp::uint2;
using int3 = hlslpp::int3;
using uint3 = hlslpp::vec3<uint32_t>;
using float4x4 = hlslpp::float4x4; // row-major, 64 bytes

static_assert(sizeof(float3) == 12 && sizeof(float4) == 16);
static_assert(sizeof(uint3) == 12 && sizeof(float4x4) == 64);

} // namespace interop
