/*
 * Runs a table of strings through recomp::Version: accepted text must parse to the expected fields
 * and print back unchanged, while refused text must leave the caller's object as it was.
 */
#include <gtest/gtest.h>

#include "recomp/version.h"

namespace {

TEST(Version, ParsesAsTheTableSays) {
    struct Case {
        const char* text;
        bool ok;
        recomp::Version expected;
    };
    const Case cases[] = {
        {"0.1.18", true, {0, 1, 18, ""}},
        {"65535.0.0", true, {65535, 0, 0, ""}},
        {"65536.0.0", false, {}},
        {"1.2.3+b", true, {1, 2, 3, "+b"}},
        {"1.2.3-rc.1", true, {1, 2, 3, "-rc.1"}},
        {"1..2", false, {}},
        {"1.2.3a", false, {}},
        {"1.2", false, {}},
        {"1.2.", false, {}},
        {"-1.2.3", false, {}},
        {" 1.2.3", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Seeded with values no case expects, so a refused parse such as 65536.0.0 that had stored
        // some fields would show up below.
        recomp::Version out{7, 7, 7, "x"};
        EXPECT_EQ(recomp::Version::from_string(c.text, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(out.to_string(), c.text);
        } else {
            EXPECT_EQ(out, (recomp::Version{7, 7, 7, "x"}));
        }
    }
    EXPECT_EQ(recomp::Version{}.major, -1);
}

} // namespace
