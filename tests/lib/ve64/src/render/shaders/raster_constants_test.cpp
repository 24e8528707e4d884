// The raster shaders as the specialiser sees them: every blob reads, and draw words
// bake into modules that validate and have lost the branches the words rule out.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "re-spirv/re-spirv.h"
#include "render/ve64_embedded_shaders.h"
#include "spirv_fixture.h"
#include "test_support/gpu_reference.h"

namespace {

using respv_test::countOpcode;
using respv_test::instructionsOf;
using respv_test::toWords;

// Each name has to be one that findEmbeddedShader knows, because blobOf uses the lookup result
// directly. A misspelt entry would stop the test binary instead of failing one expectation.
const char* const RasterShaders[] = {"RasterPSDynamic",        "RasterPSDynamicMS",        "RasterPSSpecConstant",
                                     "RasterPSSpecConstantMS", "RasterPSSpecConstantFlat", "RasterPSSpecConstantFlatMS",
                                     "RasterVSDynamic",        "RasterVSSpecConstant",     "RasterVSSpecConstantFlat"};

std::vector<uint8_t> blobOf(const char* name) {
    const VE64::EmbeddedShader* shader = VE64::findEmbeddedShader(name);
    const uint8_t* blob = shader->blob(ruzid::RenderShaderFormat::SPIRV);
    return std::vector<uint8_t>(blob, blob + shader->blobSize(ruzid::RenderShaderFormat::SPIRV));
}

// Counts branch instructions in the module text, not branches taken at run time. Conditional
// branches and switches are added together, so removing either kind lowers the result.
size_t branchesOf(const std::vector<uint8_t>& bytes) {
    const auto ops = instructionsOf(toWords(bytes));
    return countOpcode(ops, spv::OpBranchConditional) + countOpcode(ops, spv::OpSwitch);
}

TEST(RasterSpecialisation, EveryRasterBlobReads) {
    for (const char* name : RasterShaders) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> blob = blobOf(name);
        respv::Shader shader(blob.data(), blob.size());
        EXPECT_TRUE(shader.parsed());
        EXPECT_EQ(countOpcode(instructionsOf(toWords(blob)), spv::OpSourceExtension), 0u);
    }
}

TEST(RasterSpecialisation, DescriptionsBakeIntoValidSmallerModules) {
    using test_support::gpu::CombinerCycle;
    using test_support::gpu::combinerWords;
    // The members stand in the order of the specialisation constant ids further down: omL is 0,
    // omH is 1, the two packed combiner words are 2 and 3, and flags is 4. A one-cycle draw uses
    // only c2, which is why many rows leave c1 empty.
    struct Description {
        const char* what;
        uint32_t omL, omH;
        CombinerCycle c1, c2;
        uint32_t flags;
    };
    // Cycle types in omH bits 20-21, blender selectors in omL's top half, flags as the
    // draw-call builder sets them.
    const Description descriptions[] = {
        {"one-cycle shade", 0, 0, {}, {0, 0, 31, 4, 7, 7, 7, 4}, 1u << 3},
        {"two-cycle texture times shade",
         0x00000010,
         1u << 20,
         {1, 8, 4, 7, 1, 7, 4, 7},
         {0, 8, 4, 7, 0, 7, 4, 7},
         (1u << 17) | (1u << 3)},
        {"copy", 0, 2u << 20, {}, {}, 1u << 17},
        {"fill", 0, 3u << 20, {}, {0, 0, 31, 3, 7, 7, 7, 3}, 0},
        {"decal with primitive depth", (3u << 10) | (1u << 2), 0, {}, {0, 0, 31, 3, 7, 7, 7, 3}, 1u << 3},
        {"force blend over the framebuffer",
         (1u << 14) | (0x0050u << 16),
         0,
         {},
         {1, 8, 31, 1, 7, 7, 7, 1},
         (1u << 17)},
        {"alpha compare by noise", 3, 0, {}, {7, 8, 31, 7, 7, 7, 7, 4}, 1u << 3},
        {"bilinear with level of detail",
         0,
         (1u << 16) | (2u << 12) | (1u << 19),
         {},
         {1, 2, 13, 2, 1, 2, 0, 2},
         (1u << 17) | (1u << 18) | (1u << 4)},
        {"raw memory with tile addressing",
         0,
         0x8000u,
         {},
         {0, 0, 31, 1, 7, 7, 7, 1},
         (1u << 17) | (1u << 7) | (1u << 8)},
        {"override 2 with coverage times alpha", (1u << 12) | (2u << 8), 1u << 20, {}, {}, (2u << 5) | (1u << 29)},
    };
    const char* const specialisedShaders[] = {"RasterPSSpecConstant", "RasterPSSpecConstantFlatMS",
                                              "RasterVSSpecConstantFlat"};
    for (const char* name : specialisedShaders) {
        const std::vector<uint8_t> blob = blobOf(name);
        // One parsed shader serves all the descriptions, so each run must start from the same
        // unspecialised module. The loop therefore also notices a run that alters its input for
        // the next one.
        respv::Shader shader(blob.data(), blob.size());
        ASSERT_TRUE(shader.parsed()) << name;
        // The baseline comes from the unspecialised blob and is shared by all the descriptions of
        // this shader.
        const size_t before = branchesOf(blob);
        for (const Description& d : descriptions) {
            SCOPED_TRACE(std::string(name) + ": " + d.what);
            // Both cycles are packed into two 32-bit words, the form in which the shader takes
            // them.
            const auto cc = combinerWords(d.c1, d.c2);
            // Each entry is an id followed by its value words. The count of 5 passed to run has to
            // follow this array when an entry is added or removed.
            const respv::SpecConstant constants[] = {
                {0, {d.omL}}, {1, {d.omH}}, {2, {cc.ccL}}, {3, {cc.ccH}}, {4, {d.flags}}};
            std::vector<uint8_t> specialised;
            // The assertion ends the test on failure, so the validator and the branch count are
            // not given an output that was never produced.
            ASSERT_TRUE(respv::Optimizer::run(shader, constants, 5, specialised));
            EXPECT_EQ(respv_test::validationErrors(specialised), "");
            // The comparison is strict: every description has to remove at least one branch from
            // each shader, so a run that only copied the module would fail.
            EXPECT_LT(branchesOf(specialised), before);
        }
    }
}

} // namespace
