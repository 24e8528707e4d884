// The vector types of the shared records: tightly packed single-precision lanes.
#pragma once

#include <hlslmath/hlslmath.h>

namespace interop {

using float2 = hlslpp::float2;
using float3 = hlslpp::float3;
using float4 = hlslpp::float4;
using int2 = hlslpp::int2;
using uint2 = hlslpp::uint2;

static_assert(sizeof(float3) == 12 && sizeof(float4) == 16);

} // namespace interop
