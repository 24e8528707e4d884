/*
 * Checks how custom tags become element classes. The fixture sets an instancer for each of two
 * tags, registers the tags and only then starts the engine. Elements are made by loading a
 * document and by calling create_custom_element, and both ways must end at the instancer that was
 * set for the tag. The instancers are shared by the tests through raw pointers, so the fixture
 * takes them out again at the end.
 */
#include <gtest/gtest.h>
#include <rml/Context.h>
#include <rml/Factory.h>

#include "recompui/ui_custom_elements.h"
#include "support/ui_fixture.h"

namespace {

using namespace recompui;

// Stand for the menus' classes, which the menus library hands in the same way.
class ElementModMenu : public Rml::Element {
public:
    // Rml's generic instancer constructs the class from the tag alone, so this constructor is
    // required.
    explicit ElementModMenu(const Rml::String& tag) : Rml::Element(tag) {}
};
// A separate type lets dynamic_cast tell which of the two instancers made an element.
class ElementConfigSubMenu : public Rml::Element {
public:
    explicit ElementConfigSubMenu(const Rml::String& tag) : Rml::Element(tag) {}
};
// These have static lifetime because they are registered by pointer and an element goes back to
// its instancer when it is released.
Rml::ElementInstancerGeneric<ElementModMenu> mod_menu_instancer;
Rml::ElementInstancerGeneric<ElementConfigSubMenu> config_sub_menu_instancer;

class CustomElements : public ui_test::UiTest {
protected:
    void SetUp() override {
        EXPECT_TRUE(set_custom_element_instancer("recomp-mod-menu", &mod_menu_instancer));
        EXPECT_TRUE(set_custom_element_instancer("recomp-config-sub-menu", &config_sub_menu_instancer));
        // A tag that is not one of the custom ones is refused, even with a valid instancer.
        EXPECT_FALSE(set_custom_element_instancer("div", &mod_menu_instancer));
        // Registered before the engine starts, as the UI does.
        register_custom_elements();
        ui_test::UiTest::SetUp();
    }
    void TearDown() override {
        // The engine goes down first, since elements still in a document are released through
        // these instancers. Afterwards both places that hold the pointers are cleared, so nothing
        // carries over to the next test.
        ui_test::UiTest::TearDown();
        Rml::Factory::RegisterElementInstancer("recomp-mod-menu", nullptr);
        Rml::Factory::RegisterElementInstancer("recomp-config-sub-menu", nullptr);
        set_custom_element_instancer("recomp-mod-menu", nullptr);
        set_custom_element_instancer("recomp-config-sub-menu", nullptr);
    }
};

TEST_F(CustomElements, DocumentsMakeOurClassesFromTheirTags) {
    Rml::ElementDocument* document = main_context->LoadDocumentFromMemory(
        "<rml><body><recomp-mod-menu id=\"m\"/><recomp-config-sub-menu id=\"c\"/><div id=\"d\"/></body></rml>");
    ASSERT_NE(document, nullptr);
    EXPECT_NE(dynamic_cast<ElementModMenu*>(document->GetElementById("m")), nullptr);
    EXPECT_NE(dynamic_cast<ElementConfigSubMenu*>(document->GetElementById("c")), nullptr);
    EXPECT_EQ(dynamic_cast<ElementModMenu*>(document->GetElementById("d")), nullptr);
    EXPECT_EQ(document->GetElementById("m")->GetInstancer(), get_custom_element_instancer("recomp-mod-menu"));
}

TEST_F(CustomElements, InstancersAndElementsMadeOutsideALoad) {
    EXPECT_NE(get_custom_element_instancer("recomp-mod-menu"), nullptr);
    EXPECT_NE(get_custom_element_instancer("recomp-config-sub-menu"), get_custom_element_instancer("recomp-mod-menu"));
    EXPECT_EQ(get_custom_element_instancer("div"), nullptr);
    // An unknown tag gives null instead of falling back to a plain element.
    EXPECT_EQ(create_custom_element(nullptr, "div"), nullptr);

    Rml::ElementDocument* document = main_context->CreateDocument("body");
    Rml::ElementPtr made = create_custom_element(document, "recomp-config-sub-menu");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<ElementConfigSubMenu*>(made.get()), nullptr);
    EXPECT_EQ(made->GetTagName(), "recomp-config-sub-menu");
    EXPECT_EQ(made->GetInstancer(), get_custom_element_instancer("recomp-config-sub-menu"));
    // No markup was parsed for this element, so it starts without attributes.
    EXPECT_EQ(made->GetNumAttributes(), 0);
    // Released through its instancer once attached and removed (ASan checks the delete).
    Rml::Element* attached = document->AppendChild(std::move(made));
    EXPECT_EQ(attached->GetParentNode(), document);
    // RemoveChild returns the owning pointer, which is dropped here, so the element is destroyed
    // in this statement and attached must not be used afterwards.
    document->RemoveChild(attached);
}

} // namespace
