// The AI path network: the rebuild of the node table with its links, distances and
// elevation levels, and the queries over it (nearest node, next node of a route,
// shortest-route search, the spline follower).
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "race_progress_fixture.h"

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace ne = game::records::ai_node_entry;
namespace nd = game::records::ai_node_data;
namespace np = game::records::ai_node_path;

constexpr uint32_t rebuild_pending = 0x8011B490;
constexpr uint32_t levels = 0x8011B498;
// The first marks an elevation level that no pair of nodes has set. The second is the lowest
// level, and its negation closes the table at the top.
constexpr float absent = -32000.0f, floor_level = -10000.0f;

class AiNodeTest : public RaceProgressTest {
protected:
    AiNodeTest() {
        game_test::faking_ai_calls = false; // the network is the code under test
        // The recompiled code loads its floating-point constants from emulated memory, so they
        // have to be in place before a rebuild or a query runs.
        recomp::write_f32(rdram(), 0x800E5BC8, absent);
        recomp::write_f32(rdram(), 0x800E5BCC, floor_level);
        recomp::write_f32(rdram(), 0x800E5BD0, absent);
        recomp::write_f32(rdram(), 0x800E5BD4, 1.0e9f);
        recomp::write_f64(rdram(), 0x800E5BD8, 1.2);
        recomp::write_f32(rdram(), 0x800E5BE0, 0.01f);
        recomp::write_f64(rdram(), 0x800E5BE8, 1.0);
        recomp::write_s32(rdram(), game::data::tv_type, 1);
    }
    // A link of 255 means no link, so a node made with the defaults leads nowhere.
    uint32_t node(float x, float y, float z, uint8_t index, std::array<uint8_t, 4> links = {255, 255, 255, 255},
                  uint8_t tag = 0, uint8_t elevation = 0) {
        return add_ai_node(x, y, z, {.tag = tag, .index = index, .links = links, .elevation = elevation});
    }
    // The order matters: the update does nothing until the enable call has asked for a rebuild.
    // Nodes added later stay unknown to the queries until this runs again.
    void rebuild() {
        call(ainode_enable);
        call(ainode_update);
    }
    uint32_t slot(int32_t index) { return call<uint32_t>(ainode_get, index); }
    // The rebuild writes the links here as node addresses, while the spawn entry keeps them as
    // byte indexes.
    uint32_t data(uint32_t n) const { return u32(n + ob::behaviour_data); }
    uint32_t entry(uint32_t n) const { return u32(n + ob::spawn_entry); }
    float level(uint32_t i) const { return f32(levels + 4 * i); }
    // Absent levels do not count as passed: with a single node, height 60 gives band 0 although 60
    // lies above the -32000 of the mark.
    int32_t band(float y) { return call<int32_t>(obj_elevation, y); }
};

TEST_F(AiNodeTest, TheRebuildFillsSlotsResolvesLinksAndCutsDeadOnes) {
    const uint32_t first = node(0, 0, 0, 5);
    // Link 0 names node 7, which is added next, so links can be resolved only once the nodes are
    // all known. Link 2 names node 9, which nobody adds.
    const uint32_t a = node(0, 0, 0, 5, {7, 255, 9, 255});
    const uint32_t b = node(3.0f, 4.0f, 12.9f, 7);
    node(0, 0, 0, 255); // unassigned: stays out
    call(ainode_update);
    EXPECT_EQ(slot(5), 0u) << "nothing is rebuilt until a node asks for it";
    rebuild();
    EXPECT_EQ(slot(5), a) << "the later node with index 5 owns the slot";
    EXPECT_NE(slot(5), first);
    EXPECT_EQ(slot(7), b);
    EXPECT_EQ(s32(rebuild_pending), 0);
    EXPECT_EQ(u32(data(a) + nd::links), b);
    EXPECT_EQ(s16(data(a) + nd::distances), 13) << "sqrt(9 + 16 + 166.41) = 13.84, truncated";
    // Offset 8 is the third link, since the resolved links are four-byte addresses; the same link
    // in the entry is byte 2.
    EXPECT_EQ(u32(data(a) + nd::links + 8), 0u);
    EXPECT_EQ(u8(entry(a) + ne::link_index + 2), 255u) << "the dead link is cut in the entry";
    // The values just outside the slots 0 to 127 must give no node instead of reading past the
    // table.
    for (const int32_t outside : {-1, 128}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(slot(outside), 0u);
    }
}

// The nodes are taken by height, whatever their order in the list. In the first case the heights
// are 0, 100 and 300 with bands 0, 1, 1: the step from 0 to 100 rises to band 1 and sets level 1
// to 50, and the step to 300 stays in the band and sets nothing. In the second case level 2
// becomes 50, and the later fall to band 1 leaves level 1 absent.
TEST_F(AiNodeTest, ElevationLevelsLieHalfWayWhereTheBandRises) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, uint8_t>> nodes; // height, band
        std::array<float, 5> expected;
    };
    const std::vector<Case> cases = {
        {"bands 0, 1, 1", {{300, 1}, {0, 0}, {100, 1}}, {floor_level, 50.0f, absent, absent, -floor_level}},
        {"bands 0, 2, 1", {{0, 0}, {100, 2}, {300, 1}}, {floor_level, absent, 50.0f, absent, -floor_level}},
        {"one node", {{40, 3}}, {floor_level, absent, absent, absent, -floor_level}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nodes of the case before would add steps of their own, so the pointers and the object
        // count both go back to empty before the indexes start again at 0.
        call(clear_object_pointers);
        recomp::write_s32(rdram(), game::data::object_count, 0);
        uint8_t index = 0;
        for (const auto& [y, b] : c.nodes) {
            node(0, y, 0, index++, {255, 255, 255, 255}, 0, b);
        }
        rebuild();
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(level(i), c.expected[i]) << "level " << i;
        }
    }
    // An absent level does not stop the bands above it.
    EXPECT_EQ(band(60.0f), 0) << "one node: no band set";
    // The bands 0, 1, 1 of the first case again, which put level 1 at 50 for the three heights
    // asked below.
    call(clear_object_pointers);
    recomp::write_s32(rdram(), game::data::object_count, 0);
    node(0, 0, 0, 0, {255, 255, 255, 255}, 0, 0);
    node(0, 100, 0, 1, {255, 255, 255, 255}, 0, 1);
    node(0, 300, 0, 2, {255, 255, 255, 255}, 0, 1);
    rebuild();
    EXPECT_EQ(band(60.0f), 1);
    EXPECT_EQ(band(40.0f), 0);
    EXPECT_EQ(band(50.0f), 0) << "strictly above the level";
}

TEST_F(AiNodeTest, TheNextNodeRotatesThroughTheLinksSkippingTheOneToAvoid) {
    struct Case {
        int32_t avoid;
        uint8_t taken_before;
        int32_t next;
        uint8_t taken_after;
    };
    // Links 0 and 2 are in use and 1 and 3 are empty, so the rotation has to step over gaps.
    const uint32_t n = node(0, 0, 0, 0, {7, 255, 3, 255});
    node(0, 0, 0, 7);
    node(0, 0, 0, 3);
    rebuild();
    // The search starts at the link after the one last taken and wraps round. Avoiding 3 after
    // link 0, it passes the empty link 1, node 3 at link 2 and the empty link 3, and comes back to
    // node 7 at link 0. With -5 nothing is avoided, so after link 0 comes link 2, and after link 2
    // comes link 0.
    for (const Case& c : {Case{3, 0, 7, 0}, Case{7, 0, 3, 2}, Case{-5, 0, 3, 2}, Case{-5, 2, 7, 0}}) {
        SCOPED_TRACE(testing::Message() << "avoid " << c.avoid << " after link " << int{c.taken_before});
        recomp::write_u8(rdram(), data(n) + nd::route_link + 1, c.taken_before);
        EXPECT_EQ(call<int32_t>(ainode_find_next, 0, c.avoid, 5), c.next) << "route 5 is route 1";
        EXPECT_EQ(u8(data(n) + nd::route_link + 1), c.taken_after);
    }
    const uint32_t lone = node(0, 0, 0, 9, {3, 255, 255, 255});
    rebuild();
    // A value planted to show that a search without a result leaves the route's last link as it
    // was.
    recomp::write_u8(rdram(), data(lone) + nd::route_link, 2);
    EXPECT_EQ(call<int32_t>(ainode_find_next, 9, 3, 0), 255) << "nothing but the node to avoid";
    EXPECT_EQ(u8(data(lone) + nd::route_link), 2u);
    // The first two lie outside the slots; 20 is inside them but holds no node.
    for (const int32_t bad : {-1, 128, 20}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(call<int32_t>(ainode_find_next, bad, 255, 0), 255);
    }
}

TEST_F(AiNodeTest, TheNearestNodeKeepsToTheBandAndTagTheModeAsksFor) {
    node(10, 0, 0, 4, {255, 255, 255, 255}, 0, 0);
    node(-10, 0, 0, 2, {255, 255, 255, 255}, 3, 0);
    node(0, 200, 0, 6, {255, 255, 255, 255}, 3, 1);
    node(0, 0, 30, 8, {255, 255, 255, 255}, 3, 0);
    rebuild();
    struct Case {
        float y;
        int32_t mode, expected;
    };
    // Nodes 2 and 4 are both 10 away from the origin, and the lower slot wins the tie. At height
    // 150 the point is above the level of 100 half way between the two bands, which leaves node 6
    // for mode 1.
    for (const Case& c : {Case{0, 0, 2}, Case{150, 1, 6}, Case{0, 1, 2}, Case{0, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " mode " << c.mode);
        EXPECT_EQ(call<int32_t>(ainode_find_nearest, 0.0f, c.y, 0.0f, c.mode), c.expected) << "ties: lower slot";
    }
    // Mode 2 now passes over node 4 with tag 0 and node 2 with tag 1, both at distance 10, and
    // takes node 8 with tag 3 at distance 30. The tag is read at the time of the query, so no
    // rebuild is needed.
    recomp::write_u8(rdram(), entry(slot(2)) + ne::tag, 1);
    EXPECT_EQ(call<int32_t>(ainode_find_nearest, 0.0f, 0.0f, 0.0f, 2), 8);
    call(clear_object_pointers);
    EXPECT_EQ(call<int32_t>(ainode_find_nearest, 0.0f, 0.0f, 0.0f, 0), 255);
}

// A ring 0 - 1 - 2 - 3 - 0 of side 100 with a long spur 0 - 4, node 2 tagged 3.
class AiRouteTest : public AiNodeTest {
protected:
    AiRouteTest() {
        // The order of the links matters to the tests, which check the position of the link taken:
        // from node 0, link 0 leads to 1 and link 1 to 3.
        node(0, 0, 0, 0, {1, 3, 4, 255});
        node(100, 0, 0, 1, {0, 2, 255, 255});
        node(100, 0, 100, 2, {1, 3, 255, 255}, 3);
        node(0, 0, 100, 3, {2, 0, 255, 255});
        node(-500, 0, 0, 4, {0, 255, 255, 255});
        rebuild();
    }
    int32_t search(int32_t start, int32_t target, int32_t avoid, int32_t route = 0) {
        return call<int32_t>(func_8001CD28, start, target, avoid, route);
    }
};

TEST_F(AiRouteTest, TheSearchGivesTheFirstStepOfTheShortestRoute) {
    struct Case {
        const char* name;
        int32_t start, target, avoid, expected;
        uint8_t link;
    };
    for (const Case& c : {
             // A target with 0x100 set names a node by index, a smaller one names a tag. Going
             // from 0 to 2, the ways over 1 and over 3 are both 200 long; the answer is 3, and
             // avoiding 3 turns it into 1.
             Case{"node 4 by index", 1, 0x104, 255, 0, 0},
             Case{"tag 3", 1, 3, 255, 2, 1},
             Case{"node 2 by index: of equal routes the newest queued", 0, 0x102, 255, 3, 1},
             Case{"the first step towards avoid is skipped", 0, 0x102, 3, 1, 0},
         }) {
        SCOPED_TRACE(c.name);
        // No link has the number 9, so the value found afterwards must come from the search.
        recomp::write_u8(rdram(), data(slot(c.start)) + nd::route_link + 2, 9);
        EXPECT_EQ(search(c.start, c.target, c.avoid, 2), c.expected);
        EXPECT_EQ(u8(data(slot(c.start)) + nd::route_link + 2), c.link) << "the link of the first step";
    }
}

TEST_F(AiRouteTest, ASearchWithoutAMatchEnds) {
    // Nodes taken from the queue are queued again by later steps: the ring never runs
    // dry, and the search gives up.
    EXPECT_EQ(search(0, 9, 255), 255);
    // Two nodes linked at distance 0: the queue runs dry when the other one is taken.
    call(clear_object_pointers);
    recomp::write_s32(rdram(), game::data::object_count, 0);
    node(5, 0, 5, 0, {1, 255, 255, 255});
    node(5, 0, 5, 1, {0, 255, 255, 255});
    rebuild();
    // Neither node has tag 9, yet the answer is node 1 and not the 255 of the ring above.
    EXPECT_EQ(search(0, 9, 255), 1);
    // A start with nothing linked.
    call(clear_object_pointers);
    recomp::write_s32(rdram(), game::data::object_count, 0);
    node(5, 0, 5, 0);
    rebuild();
    // The target is the start itself, and without links the answer is still 255.
    EXPECT_EQ(search(0, 0x100, 255), 255);
}

TEST_F(AiNodeTest, TheFollowerMovesAlongTheWindowAndStopsWithoutOne) {
    for (uint8_t i = 0; i < 6; ++i) {
        // The nodes form a line along z, 100 apart. Link 0 leads on and link 1 back; node 5 names
        // a node 6 that does not exist, which the rebuild cuts.
        node(0, 10, 100.0f * i, i, {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i == 0 ? 255 : i - 1), 255, 255});
    }
    rebuild();
    const uint32_t path = 0x80770000;
    const uint32_t walker = add_object(0, 0, 100, {}, 62);
    const auto window = [&](std::array<uint8_t, 5> nodes, float progress) {
        recomp::write_f32(rdram(), path + np::progress, progress);
        recomp::write_f32(rdram(), path + np::step_scale, 0.0f);
        for (uint32_t i = 0; i < 5; ++i) {
            recomp::write_u8(rdram(), path + np::nodes + i, nodes[i]);
        }
    };
    const auto follow = [&](float speed, float largest) {
        return call<float>(func_8001C6C4, path, walker, speed, largest, 0); // route 0 on the stack
    };
    // The window needs its five nodes. With the last one missing the follower returns 0 and
    // changes neither the walker nor the step scale.
    window({0, 1, 2, 3, 255}, 0.0f);
    EXPECT_EQ(follow(2.0f, 4.0f), 0.0f);
    EXPECT_EQ(f32(walker + ob::z_position), 100.0f) << "unmoved";
    EXPECT_EQ(f32(path + np::step_scale), 0.0f);

    window({0, 1, 2, 3, 4}, 0.5f);
    const float moved = follow(2.0f, 4.0f);
    EXPECT_GT(f32(path + np::step_scale), 0.0f) << "started from the default scale and adapted";
    EXPECT_GT(f32(path + np::progress), 0.5f);
    // The walker was added at height 0, so the 10 shows that the follower sets its height as well.
    EXPECT_EQ(f32(walker + ob::y_position), 10.0f) << "the height of the path";
    EXPECT_GT(moved, 0.0f);

    // A step of 0.05 from 0.99 passes the end of the segment, so the window moves up by one: node
    // 0 drops out and node 5, reached over the links of node 4, fills the last place.
    window({0, 1, 2, 3, 4}, 0.99f);
    // This has to follow the window call, which sets the scale to 0.
    recomp::write_f32(rdram(), path + np::step_scale, 0.05f);
    follow(2.0f, 4.0f);
    const std::vector<uint32_t> shifted = {u8(path + np::nodes), u8(path + np::nodes + 1), u8(path + np::nodes + 2),
                                           u8(path + np::nodes + 3), u8(path + np::nodes + 4)};
    EXPECT_EQ(shifted, (std::vector<uint32_t>{1, 2, 3, 4, 5})) << "the next node comes from the route";
}

} // namespace
