/*
 * Checks the value and string helpers of the UI library without loading a document: variant
 * conversion, list splitting, hex digits, in-memory streams and path joining. The tests share no
 * state and can run in any order. Where a test loops over cases, SCOPED_TRACE names the current
 * one in a failure.
 */
#include <rml.h>

#include <gtest/gtest.h>

namespace {

TEST(RmlCore, VariantConversions) {
    using Rml::Variant;
    int i = 99;
    EXPECT_FALSE(Variant("abc").GetInto(i));
    EXPECT_EQ(i, 99) << "a failed conversion leaves the target alone";
    EXPECT_TRUE(Variant("12px").GetInto(i));
    EXPECT_EQ(i, 12);
    EXPECT_EQ(Variant(" -7").Get<int>(), -7);
    EXPECT_EQ(Variant(true).Get<int>(), 1);
    EXPECT_TRUE(Variant(3).Get<bool>());
    // The default is true, so false here proves that the text was parsed and not replaced by the
    // fallback.
    EXPECT_FALSE(Variant("false").Get<bool>(true));
    EXPECT_EQ(Variant(2.9f).Get<unsigned>(), 2u);
    EXPECT_EQ(Variant(std::uint64_t{21}).Get<Rml::String>(), "21");
    EXPECT_EQ(Variant(std::uint32_t{60}).Get<int>(), 60);
    EXPECT_EQ(Variant(0.25f).Get<Rml::String>(), "0.25");
    EXPECT_FLOAT_EQ(Variant("1.5").Get<float>(), 1.5f);
    // Text naming a non-finite number counts as a failed conversion and gives the default.
    EXPECT_EQ(Variant("nan").Get<float>(-1.0f), -1.0f);
    EXPECT_EQ(Variant("inf").Get<double>(-1.0), -1.0);
    EXPECT_EQ(Variant(1e30).Get<int>(5), 5) << "out-of-range floats do not convert";
    EXPECT_EQ(Variant().Get<int>(4), 4);
    int marker = 0;
    void* p = &marker;
    EXPECT_EQ(Variant(p).Get<void*>(), p);
    EXPECT_EQ(Variant(Rml::Colourb(1, 2, 3, 4)).Get<Rml::Colourb>(), Rml::Colourb(1, 2, 3, 4));
}

TEST(RmlCore, StringUtilities) {
    Rml::StringList items;
    // Blanks around an item are dropped, with or without spaces at the commas, leaving four items.
    Rml::StringUtilities::ExpandString(items, " 255 , 0,0 ,  0.5 ");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "255");
    EXPECT_EQ(items[2], "0");
    EXPECT_EQ(items[3], "0.5");
    const std::pair<char, int> hex[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {' ', -1}};
    for (auto [c, v] : hex) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Rml::Math::HexToDecimal(c), v);
    }
}

TEST(RmlCore, StreamMemoryCopiesAndReads) {
    const Rml::byte data[] = {'a', 'b', 'c'};
    Rml::StreamMemory stream(data, sizeof(data));
    stream.SetSourceURL(Rml::URL("recomp.rcss"));
    Rml::String text;
    stream.Read(text);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(stream.IsEOS());
    EXPECT_EQ(stream.GetSourceURL().GetURL(), "recomp.rcss");
    EXPECT_EQ(Rml::URL("a/b/c.rml").GetPath(), "a/b/");
}

TEST(RmlCore, JoinPathKeepsQueryAndAbsoluteSources) {
    Rml::SystemInterface system;
    const struct {
        const char* document;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/assets/menu.rml", "a.png", "/assets/a.png"},
        {"/assets/menu.rml", "?/mod_api/0", "?/mod_api/0"},
        {"/assets/menu.rml", "/abs/x.rcss", "/abs/x.rcss"},
        {"menu.rml", "x.rcss", "x.rcss"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Rml::String out;
        // Only the first row joins: the directory "/assets/" plus "a.png". A leading "?" or "/"
        // keeps the path whole, and "menu.rml" has no directory to add.
        system.JoinPath(out, c.document, c.path);
        EXPECT_EQ(out, c.expected);
    }
}

} // namespace
