/*
 * Checks the two forms a ShaderDescription is turned into: the shader text that sets its five
 * words as constants, and the 64-bit hash of those same words. The text names each word, whereas
 * the hash depends on their order in memory, so reordering the members changes every hash but not
 * necessarily the text.
 */
#include "render/ve64_shader_description.h"

#include <gtest/gtest.h>
#include <xxhash.h>

namespace {

using VE64::ShaderDescription;

TEST(ShaderDescription, ToShaderPrintsOtherModeThenCombinerThenFlags) {
    struct Case {
        ShaderDescription description;
        const char* text;
    };
    // The braces give ccL, ccH, omL, omH, flags, while the text starts with omL. Flags is printed
    // without the U suffix.
    const Case cases[] = {
        {{1, 2, 3, 4, 8}, "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 8;"},
        {{0, 0, 0, 0, 0}, "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;"},
        {{0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 10, 0xFFFFFFFFu},
         "RenderParams rp;rp.omL = 4294967295U;rp.omH = 10U;rp.ccL = 4294967295U;rp.ccH = 2147483648U;"
         "rp.flags = 4294967295;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.description.toShader(), c.text);
    }
}

TEST(ShaderDescription, HashIsXxh3OfTheTwentyRawBytes) {
    const unsigned char zeros[20] = {};
    EXPECT_EQ(ShaderDescription{}.hash(), XXH3_64bits(zeros, sizeof(zeros)));

    // Word order in memory is part of the key: ccL first, flags last, little-endian.
    const unsigned char bytes[20] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_EQ((ShaderDescription{1, 2, 3, 4, 8}.hash()), XXH3_64bits(bytes, sizeof(bytes)));
}

TEST(ShaderDescription, EveryWordChangesTheHash) {
    const ShaderDescription base{0x11, 0x22, 0x33, 0x44, 0x55};
    for (int word = 0; word < 5; word++) {
        SCOPED_TRACE(word);
        ShaderDescription changed = base;
        // The pointers aim into this pass's copy, so one bit changes and base stays intact.
        uint32_t* words[] = {&changed.ccL, &changed.ccH, &changed.omL, &changed.omH, &changed.flags};
        *words[word] ^= 1u << 3; // for flags: bit 3, smooth against flat shading
        EXPECT_NE(changed.hash(), base.hash());
    }
}

} // namespace
