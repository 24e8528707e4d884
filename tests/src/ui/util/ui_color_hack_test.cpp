/*
 * Checks the colour parser that apply_color_hack installs for Rml. One table of values, each with
 * the colour it must give or nullopt for a rejection, goes through inline SetProperty calls and
 * then through a style sheet rule and a style attribute of a loaded document, so all these routes
 * must agree. The last test calls a parser object directly to see what a failure does to its
 * output argument.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <rml/Context.h>
#include <rml/StyleSheetProperties.h>

#include "recompui/ui_color_hack.h"
#include "support/ui_fixture.h"

namespace {

using Rml::PropertyId;

class ColorDialect : public ui_test::UiTest {
protected:
    // The engine is started first, because the parser is replaced in the style sheet specification
    // that Rml::Initialise sets up.
    void SetUp() override {
        ui_test::UiTest::SetUp();
        recompui::apply_color_hack();
    }
};

// Reads only what is set on the element itself. An inherited or default colour would hide a
// rejected value, so a missing local property gives nullopt.
std::optional<Rml::Colourb> local_colour(Rml::Element* element, PropertyId id) {
    const Rml::Property* property = element->GetLocalProperty(id);
    if (!property)
        return std::nullopt;
    EXPECT_EQ(property->unit, Rml::Unit::COLOUR);
    return property->Get<Rml::Colourb>();
}

struct ColourCase {
    const char* value;
    std::optional<Rml::Colourb> expected; // nullopt: the value is rejected
};

const ColourCase colour_cases[] = {
    {"#FFF", Rml::Colourb(255, 255, 255, 255)},
    {"#ffffff", Rml::Colourb(255, 255, 255, 255)},
    {"#0008", Rml::Colourb(0, 0, 0, 0x88)},
    {"#12345678", Rml::Colourb(0x12, 0x34, 0x56, 0x78)},
    {"#ABCDE", std::nullopt}, // six characters
    {"#GG0000", std::nullopt},
    {"rgba(255, 0, 0, 1)", Rml::Colourb(255, 0, 0, 255)},
    {"rgba(255, 0, 0, 0.25)", Rml::Colourb(255, 0, 0, 63)},
    {"rgba(0, 0, 0, 50%)", Rml::Colourb(0, 0, 0, 127)},
    {"rgba(100%, 0%, 0%, 1)", Rml::Colourb(255, 0, 0, 255)},
    {"rgb(300, -5, 0)", Rml::Colourb(255, 0, 0, 255)},
    {"rgb(1, 2)", std::nullopt},
    {"rgba(1, 2, 3)", std::nullopt},
    {"rgb 1, 2, 3", std::nullopt},
    {"rgba(0, 0, 0, 99999999999)", Rml::Colourb(0, 0, 0, 255)},
    {"WhiteSmoke", Rml::Colourb(245, 245, 245, 255)},
    {"WHITESMOKE", Rml::Colourb(245, 245, 245, 255)},
    {"transparent", Rml::Colourb(0, 0, 0, 0)},
    {"grey", Rml::Colourb(128, 128, 128, 255)},
    {"cornflowerblue", std::nullopt},
};

TEST_F(ColorDialect, TakesOverTheEnginesColourParser) {
    EXPECT_NE(dynamic_cast<recompui::PropertyParserColorHack*>(Rml::StyleSheetSpecification::GetParser("color")),
              nullptr);
}

TEST_F(ColorDialect, InlineColoursOfEveryColourProperty) {
    Rml::ElementDocument* document = main_context->CreateDocument("body");
    Rml::Element* element = document->AppendChild(document->CreateElement("div"));
    for (const ColourCase& c : colour_cases) {
        for (const char* name : {"color", "background-color", "border-top-color"}) {
            SCOPED_TRACE(std::string(name) + ": " + c.value);
            // Without this a rejected value would find the colour left by the previous case.
            element->RemoveProperty(name);
            EXPECT_EQ(element->SetProperty(name, c.value), c.expected.has_value());
            EXPECT_EQ(local_colour(element, Rml::StyleSheetSpecification::GetPropertyId(name)), c.expected);
        }
    }
}

TEST_F(ColorDialect, StyleSheetRulesAndStyleAttributesOfDocuments) {
    for (const ColourCase& c : colour_cases) {
        SCOPED_TRACE(c.value);
        // The rule and the attribute set different properties, so neither route can cover for a
        // failure of the other.
        const std::string rml = std::string("<rml><head><style>div { background-color: ") + c.value +
                                "; }</style></head><body><div id=\"d\" style=\"color: " + c.value + "\"/></body></rml>";
        Rml::ElementDocument* document = main_context->LoadDocumentFromMemory(rml);
        ASSERT_NE(document, nullptr);
        document->UpdateStyle();
        Rml::Element* div = document->GetElementById("d");
        EXPECT_EQ(local_colour(div, PropertyId::BackgroundColor), c.expected);
        EXPECT_EQ(local_colour(div, PropertyId::Color), c.expected);
        main_context->UnloadDocument(document);
        // Rml releases an unloaded document in the context's next update.
        main_context->Update();
    }
}

TEST_F(ColorDialect, AFailedParseLeavesThePropertyUntouched) {
    recompui::PropertyParserColorHack parser;
    Rml::Property property(Rml::Colourb(1, 2, 3, 4), Rml::Unit::COLOUR);
    for (const char* bad : {"", "#GG0000", "rgb(", "nocolour"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parser.ParseValue(property, bad, {}));
        EXPECT_EQ(property.Get<Rml::Colourb>(), Rml::Colourb(1, 2, 3, 4));
    }
}

} // namespace
