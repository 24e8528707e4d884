/*
 * Checks the bookkeeping of Context: its default flags, the lists it fills and the name maps that
 * point into them. Entries are addressed by index, so a map has to agree with its list after each
 * addition. Dependencies come first, since events and imports are added under a dependency's
 * index. The last test checks that a move takes lists, maps and flags along.
 */
#include "V64Ivivid/context.h"

#include <gtest/gtest.h>

using namespace V64Ivivid;

TEST(Context, DefaultFlags) {
    const Context ctx;
    EXPECT_TRUE(ctx.skip_jal_addend_check);
    EXPECT_FALSE(ctx.all_reference_sections_relocatable);
    EXPECT_FALSE(ctx.use_lookup_for_all_calls);
    EXPECT_FALSE(ctx.trace_mode);
}

TEST(Context, DependenciesAndTheirMaps) {
    Context ctx;
    EXPECT_TRUE(ctx.add_dependency("core"));
    // A repeated name is refused and the list does not grow.
    EXPECT_FALSE(ctx.add_dependency("core"));
    EXPECT_EQ(ctx.dependencies.size(), 1u);
    EXPECT_TRUE(ctx.add_dependency("extra"));
    EXPECT_EQ(ctx.dependencies_by_name.at("extra"), 1u);
    // Each dependency gets its own event map and import map, even while they are empty.
    EXPECT_EQ(ctx.dependency_events_by_name.size(), 2u);
    EXPECT_EQ(ctx.dependency_imports_by_name.size(), 2u);

    // Starting at 99 shows that the index 0 was really written.
    size_t first = 99, second = 99;
    EXPECT_TRUE(ctx.add_dependency_event("on_frame", 1, first));
    // Unlike a repeated dependency, a repeated event succeeds and returns the existing index.
    EXPECT_TRUE(ctx.add_dependency_event("on_frame", 1, second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(ctx.dependency_events.size(), 1u);
    size_t untouched = 7;
    // With two dependencies the valid indexes are 0 and 1, so 2 fails and must leave the output
    // alone.
    EXPECT_FALSE(ctx.add_dependency_event("x", 2, untouched));
    EXPECT_EQ(untouched, 7u);
    EXPECT_EQ(ctx.dependency_events.size(), 1u);

    ctx.add_import_symbol("f", 0);
    // Imports are not merged: both stay in the list, and the name maps to the newer one.
    ctx.add_import_symbol("f", 0);
    EXPECT_EQ(ctx.import_symbols.size(), 2u);
    EXPECT_EQ(ctx.dependency_imports_by_name[0].at("f"), 1u);
    EXPECT_EQ(ctx.import_symbols[1].base.section_index, ImportSection);
}

TEST(Context, EventSymbolReplacesName) {
    Context ctx;
    ctx.reference_symbols.push_back({"thing", 3, 0x40, true});
    ctx.reference_symbols_by_name["thing"] = {3, 0};
    ctx.add_event_symbol("thing");
    EXPECT_EQ(ctx.reference_symbols_by_name.at("thing").section_index, EventSection);
    EXPECT_EQ(ctx.reference_symbols_by_name.at("thing").symbol_index, 0u);
    EXPECT_EQ(ctx.event_symbols.size(), 1u);
}

TEST(Context, MoveLeavesSourceEmpty) {
    Context a;
    a.sections.resize(2);
    EXPECT_TRUE(a.add_dependency("d"));
    // Both flags are set against their defaults, so a move that skipped them would be noticed.
    a.skip_jal_addend_check = false;
    a.trace_mode = true;
    Context b;
    b = std::move(a);
    EXPECT_EQ(b.sections.size(), 2u);
    EXPECT_EQ(b.dependencies.size(), 1u);
    EXPECT_FALSE(b.skip_jal_addend_check);
    EXPECT_TRUE(b.trace_mode);
    EXPECT_TRUE(a.sections.empty());             // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.dependencies_by_name.empty()); // NOLINT(bugprone-use-after-move)
}
