// Runs the fuzz entry point over a seed corpus and deterministic mutations of it, so
// the sanitizer build exercises the parser on malformed input.
#include <gtest/gtest.h>
#include <rml.h>

#include "test_support/text_mutations.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

const std::vector<std::string>& Seeds() {
    // The entry point hands the same text to document loading, SetInnerRML, the style sheet
    // factory, the style attribute and QuerySelector, so the seeds include whole documents, a bare
    // fragment, a selector and plain style rules. Some hold awkward values to begin with: a range
    // with min 5 above max 1 and step 0, a tabset whose panel comes before its tab, and lengths
    // such as -3e38px close to the limit of a float.
    static const std::vector<std::string> seeds = {
        "<rml><head><title>t</title><style>div{display:block}</style></head><body id=\"b\" class=\"x y\">"
        "<div id=\"a\" style=\"width: 50%; margin: 1px 2px; color: rgba(255,0,0,0.5)\">Hi &amp; <span>you</span>"
        "<br/>z</div></body></rml>",
        "<rml><head><style>input{display:block;width:100px;height:20px;overflow:hidden;tab-index:auto;nav:auto}"
        "</style></head><body><label><input type=\"checkbox\"/></label><input type=\"range\" min=\"5\" "
        "max=\"1\" step=\"0\"/><input type=\"radio\" name=\"n\"/><input type=\"password\" value=\"ab\"/>"
        "<img src=\"?x\" width=\"9\"/><tabset><panel>p</panel><tab>t</tab></tabset></body></rml>",
        "<rml><body><tabset id=\"ts\"><tab>A</tab><panel>1</panel></tabset><input type=\"text\" value=\"&quot;\"/>"
        "<button onclick=\"open_mods:4\" data-if=\"a &lt; b\">go</button></body></rml>",
        "<rml><head><link type=\"text/rcss\" href=\"x.rcss\"/></head><body><![CDATA[<raw>]]><!-- c -->&nbsp;"
        "&#x41;&#65;<p style=\"flex: 1 1 100%; border: 1px #fff; nav: #a auto none auto\"/></body></rml>",
        "a<b>&amp;&quot;<br/>c",
        "div > span, .x[y=z]:hover",
        "#window[mouse-active] .b:hover { color: red; } div { margin: 1px 2px !important; /* c */ }"
        "@media x { p { } } .a{flex:1 1 100%;border:1px rgba(1,2,3,0.5)}",
        "<rml><head><style>div{display:flex;flex-direction:column;height:100%} p{position:absolute;left:50%;"
        "width:1e30px;margin:-3e38px auto;font-size:0.0001px;letter-spacing:-5px;line-height:-2}</style></head>"
        "<body><div><div style=\"overflow:auto;height:10px\"><p>some text that wraps<br/>x</p><span>y z</span>"
        "</div></div></body></rml>",
        "<rml><head><style>div{display:flex} .c{flex-direction:column-reverse;align-items:center} "
        "span{display:inline-block;padding:2px}</style></head><body><div class=\"c\">t<span>u v</span><div "
        "style=\"position:relative\"><p style=\"position:absolute;left:1px\">w</p></div></div><p>a <span>b<em "
        "style=\"display:inline-flex;flex-direction:row-reverse\">c</em></span> d</p></body></rml>",
    };
    return seeds;
}

void FeedInput(const std::string& input) {
    // The length travels with the pointer, so a null byte inside an input does not end it early.
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(RmlParserFuzz, SeedsAndMutationsRunCleanly) {
    // The alphabet holds markup and style punctuation plus two bytes that are not valid UTF-8 on
    // their own. It contains no null, so the view built from the literal covers all of it.
    // FeedInput is the callback that passes a text on to the entry point.
    test_support::run_text_mutations({.seeds = Seeds(),
                                      .alphabet = std::string_view("<>/&;=\"' #abc!-[]()%:.,\n\x80\xff"),
                                      .rng_seed = 12345,
                                      .random_length = 256},
                                     FeedInput);
    // Left as the engine tests leave it, so that a test after this one starts the engine
    // afresh with its own interfaces.
    Rml::Shutdown();
    // The interfaces are cleared after Shutdown because a running engine still uses them. The
    // entry point sets its own again whenever it finds the engine not initialised, so it can still
    // be called after this.
    Rml::SetFontEngineInterface(nullptr);
    Rml::SetSystemInterface(nullptr);
}

} // namespace
