#include <cstring>

#include <gtest/gtest.h>

#include "hle/ve64_full_sync.h"

namespace {

using interop::ExtraParams;

TEST(FullSyncExtraParams, DefaultsFollowTheDepthMode) {
    struct Case {
        const char* name;
        uint32_t otherModeL;
        float depthBias;
        float selfLight;
        int32_t lightGroupMask;
    };
    const Case cases[] = {
        {"decal depth", 0xC30, 0.02f, 0.0f, -1},
        {"decal depth without compare or update", 0xC00, 0.02f, 0.0f, -1},
        {"neither compare nor update", 0x000, 0.0f, 1.0f, 0},
        {"compare only", 0x010, 0.0f, 0.0f, -1},
        {"update only", 0x020, 0.0f, 0.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExtraParams p = VE64::defaultExtraParams(c.otherModeL, 0x123, false, 0.7f);
        EXPECT_EQ(p.depthOrderBias, c.depthBias);
        EXPECT_EQ(p.depthDecalBias, c.depthBias);
        EXPECT_EQ(float(p.selfLight.x), c.selfLight);
        EXPECT_EQ(float(p.selfLight.z), c.selfLight);
        EXPECT_EQ(p.lightGroupMaskBits, c.lightGroupMask);
        EXPECT_EQ(p.enabledAttributes, 0x123u);
        EXPECT_EQ(p.uvDetailScale, 1.0f);
        EXPECT_EQ(p.specularExponent, 5.0f);
        EXPECT_EQ(float(p.specularColor.y), 0.5f);
        EXPECT_EQ(p.shadowRayBias, 1.0f);
        EXPECT_EQ(p.rspLightDiffuseMix, 0.0f);
    }
    EXPECT_EQ(VE64::defaultExtraParams(0x30, 0, true, 0.7f).rspLightDiffuseMix, 0.7f);
}

TEST(FullSyncExtraParams, OnlyEnabledMembersAreCopied) {
    ExtraParams source = VE64::defaultExtraParams(0x30, 0, false, 0.0f);
    source.depthOrderBias = 3.0f;
    source.depthDecalBias = 4.0f;
    source.reserved = 9;
    source.lightGroupMaskBits = 7;
    struct Case {
        const char* name;
        uint32_t bits;
        float depthOrderBias, depthDecalBias;
        int32_t lightGroupMask;
    };
    const Case cases[] = {
        {"0x40000 copies the decal bias", 0x40000, 0.0f, 4.0f, -1},
        {"0x1000 copies nothing", 0x1000, 0.0f, 0.0f, -1},
        {"0x800 copies the order bias", 0x800, 3.0f, 0.0f, -1},
        {"0x8000 copies the light groups", 0x8000, 0.0f, 0.0f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.enabledAttributes = c.bits;
        ExtraParams target = VE64::defaultExtraParams(0x30, 0x5, false, 0.0f);
        VE64::applyExtraAttributes(target, source);
        EXPECT_EQ(target.depthOrderBias, c.depthOrderBias);
        EXPECT_EQ(target.depthDecalBias, c.depthDecalBias);
        EXPECT_EQ(target.lightGroupMaskBits, c.lightGroupMask);
        EXPECT_EQ(target.reserved, 0u);
        EXPECT_EQ(target.enabledAttributes, 0x5u);
    }
}

TEST(FullSyncRates, AnOverrideOfNoneKeepsTheVIRate) {
    VE64::VIHistory history;
    for (int i = 0; i < 3; i++) {
        history.pushFactor(2);
    }
    EXPECT_EQ(VE64::originalRefreshRate(0xFFFF, history), 30u);
    EXPECT_EQ(VE64::originalRefreshRate(50, history), 50u);
    history.pushFactor(1);
    EXPECT_EQ(VE64::originalRefreshRate(0xFFFF, history), 0u);
}

TEST(FullSyncEarlyPresent, OlderSnapshotsAreTriedByAge) {
    VE64::VIHistory history;
    // Three pushes from slot 0: the newest lands in slot 0, the oldest in slot 1.
    for (uint32_t frame = 1; frame <= 3; frame++) {
        VE64::VI vi;
        history.pushVI(vi, frame * 10);
    }
    const auto order = VE64::earlyPresentCandidates(history);
    EXPECT_EQ(order[0]->frameCounter, 30u);
    EXPECT_EQ(order[1]->frameCounter, 20u);
    EXPECT_EQ(order[2]->frameCounter, 10u);
}

} // namespace
