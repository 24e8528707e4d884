/*
 * Tests the exports that turn console memory into textures and show them in image views. A texture
 * is queued under a name made from its number, an image view stores that name in its src
 * attribute, and the render interface looks the name up when it loads. Numbers come from a
 * process-wide counter, so tests compare them with the first one they were given. The fixture
 * joins the UI state with console memory, guest registers and the export registry.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <rml.h>

#include "core/ui_state_fixture.h"
#include "recomp/overlays.h"
#include "recompui/ui_api.h"
#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "support/ui_fixture.h"
#include "test_support/rdram_fixture.h"
#include "ui_exports_fixture.h"
#include "ui_renderer_impl.h"

namespace {

using recompui::ContextId;
using recompui::Element;
using recompui::ResourceId;

constexpr uint32_t root = ResourceId::root_value;
constexpr uint32_t pixels = 0x80100000;
// Evaluates to 0x9FFFFFFF, the address in the messages expected below. Blocks placed near it test
// the upper limit.
constexpr uint32_t last_console_byte = 0x80000000u + static_cast<uint32_t>(recomp::rdram_accessible_size) - 1;

// The UI state on the recording device (so queued textures reach a render interface),
// console memory and the exports registered.
class UiImageExports : public ui_state_test::UiStateTest {
protected:
    void SetUp() override {
        UiStateTest::SetUp();
        // In this style the death test starts the executable anew and runs the test up to the
        // exiting statement, so the child has none of the state that earlier tests left.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Death tests match their pattern against stderr, so the fatal message has to be written
        // there.
        recompui::set_fatal_message_sink(&ui_test::write_fatal_message);
        // Registration keeps an earlier binding of a name, so leftovers must go first.
        recomp::overlays::reset_registry();
        recompui::register_ui_exports();
        // Keeps 64 bytes above the stack pointer inside the stack for reads of an argument area.
        ctx_.r29 = test_support::test_stack_top - 64;
    }
    void TearDown() override {
        recomp::overlays::reset_registry();
        recompui::set_fatal_message_sink(nullptr);
        // Last, in reverse order of set-up, since the base class owns the UI state.
        UiStateTest::TearDown();
    }
    uint32_t call(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        return ui_test::call_export(memory_.get(), ctx_, name, a0, a1, a2, 0);
    }
    // What the render interface finds under a name, as the engine asks for it.
    bool load(const std::string& name, Rml::Vector2i& size) {
        // The handle is discarded: the tests look at success and size alone.
        Rml::TextureHandle handle = 0;
        return state().render_interface.get_impl()->LoadTexture(handle, size, name);
    }
    Element* element_of(uint32_t id) { return static_cast<Element*>(*ResourceId{id}); }
    std::string src_of(uint32_t id) {
        const Rml::Variant* src = element_of(id)->get_rml_element()->GetAttribute("src");
        // Tells a missing attribute apart from an empty one.
        return src ? src->Get<Rml::String>() : "unset";
    }

    test_support::Rdram memory_;
    recomp_context ctx_{};
};

// Ids come from one counter for the life of the process, whichever export makes the
// texture: a test sees the ids that earlier tests left, so it counts from its first.
TEST_F(UiImageExports, TexturesAreNumberedOnWhicheverExportMakesThem) {
    // Four RGBA pixels for a 2 x 2 texture. The same 16 bytes serve as a file that no image
    // decoder accepts.
    const uint8_t rgba[16] = {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
    memory_.write_bytes(pixels, rgba, sizeof(rgba));
    const uint32_t first = call("recompui_create_texture_rgba32", pixels, 2, 2);
    // The export takes the bytes without decoding them, so a bad file gets a number and fails only
    // when it is loaded.
    EXPECT_EQ(call("recompui_create_texture_image_bytes", pixels, 16), first + 1);
    EXPECT_EQ(call("recompui_create_texture_rgba32", pixels, 0, 0), first + 2) << "an empty texture is no error";

    Rml::Vector2i size;
    ASSERT_TRUE(load("?/mod_api/" + std::to_string(first), size));
    EXPECT_EQ(size, (Rml::Vector2i{2, 2}));
    // Captured to tell the two failures apart: a name that was never queued and a queued file that
    // cannot be decoded.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load("?/mod_api/" + std::to_string(first + 1), size)) << "16 bytes that are no image file";
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Texture not found"), std::string::npos)
        << "but they were queued under the name";

    call("recompui_destroy_texture", first);
    // The last number handed out was first + 2, and freeing the first did not bring its number
    // back.
    EXPECT_EQ(call("recompui_create_texture_image_bytes", pixels, 4), first + 3) << "ids are never reused";
}

// The counter starts at 0: seen in a process of its own (the death test re-runs the
// executable for this test alone), where no test made a texture before. The process
// ends at once with the id, before the UI state's teardown.
TEST_F(UiImageExports, TheFirstTextureOfTheProcessIsNumberedZero) {
    EXPECT_EXIT(std::_Exit(static_cast<int>(call("recompui_create_texture_image_bytes", pixels, 4))),
                testing::ExitedWithCode(0), "");
}

TEST_F(UiImageExports, DestroyingATextureTwiceIsFatal) {
    // The child process has made no texture at this point, so number 0 names nothing.
    EXPECT_EXIT(call("recompui_destroy_texture", 0), testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to destroy texture that doesn't exist!");
    const uint32_t id = call("recompui_create_texture_rgba32", pixels, 1, 1);
    call("recompui_destroy_texture", id);
    EXPECT_EXIT(call("recompui_destroy_texture", id), testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to destroy texture that doesn't exist!");
}

TEST_F(UiImageExports, BlocksAreCheckedBeforeAnyByteIsRead) {
    // A 65536 x 65536 texture would need 2^34 bytes, which wraps to 0 in 32 bits, so the side
    // limit has to refuse it. The 2 x 2 texture at 0x9FFFFFF1 needs 16 bytes where 15 remain, and
    // the 2-byte file has just one, so both cross the end by a single byte.
    const struct {
        const char* what;
        const char* name;
        uint32_t a0, a1, a2;
        const char* message;
    } cases[] = {
        {"a side over 8192", "recompui_create_texture_rgba32", pixels, 65536, 65536,
         "recompui_create_texture_rgba32: a texture of 65536 x 65536 pixels is larger than 8192 x 8192"},
        {"pixels crossing the end", "recompui_create_texture_rgba32", last_console_byte - 14, 2, 2,
         "recompui_create_texture_rgba32: a texture's pixels at 0x9FFFFFF1 lies outside console memory"},
        {"a file crossing the end", "recompui_create_texture_image_bytes", last_console_byte, 2, 0,
         "recompui_create_texture_image_bytes: an image file at 0x9FFFFFFF lies outside console memory"},
        {"a file outside", "recompui_create_texture_image_bytes", 0x10, 1, 0,
         "recompui_create_texture_image_bytes: an image file at 0x00000010 lies outside console memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(call(c.name, c.a0, c.a1, c.a2), testing::ExitedWithCode(1),
                    std::string("Fatal error in mod - ") + c.message);
    }
}

TEST_F(UiImageExports, ImageViewsShowTheTextureNamedByAnyId) {
    const ContextId id{call("recompui_create_context")};
    call("recompui_open_context", id.slot_id);
    // The number 7 need not belong to a texture, because the view stores a name and does not look
    // it up.
    const uint32_t attached = call("recompui_create_imageview", id.slot_id, root, 7);
    EXPECT_EQ(src_of(attached), "?/mod_api/7") << "ids are not checked";
    EXPECT_EQ(id.get_root_element()->get_children().back(), element_of(attached));
    const uint32_t detached = call("recompui_create_imageview", id.slot_id, ResourceId::none_value, 0);
    EXPECT_EQ(element_of(detached)->get_type_name(), "ImageView");

    call("recompui_set_imageview_texture", attached, 12);
    EXPECT_EQ(src_of(attached), "?/mod_api/12");
    const uint32_t plain = call("recompui_create_element", id.slot_id, root);
    call("recompui_set_imageview_texture", plain, 3);
    EXPECT_EQ(src_of(plain), "?/mod_api/3") << "any element takes a source";

    // A style resolves to a resource, so it passes the lookup and is refused by the element check.
    // The none id further down fails in the lookup itself, with another message.
    const uint32_t style = call("recompui_create_style", id.slot_id);
    EXPECT_EXIT(call("recompui_set_imageview_texture", style, 1), testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to set texture of non-element");
    EXPECT_EXIT(call("recompui_create_imageview", id.slot_id, style, 1), testing::ExitedWithCode(1),
                "attempted to create element under non-element");
    EXPECT_EXIT(call("recompui_set_imageview_texture", ResourceId::none_value, 1), testing::ExitedWithCode(1),
                "Failed to get a UI resource from the current open UI context");
    call("recompui_close_context", id.slot_id);
}

} // namespace
