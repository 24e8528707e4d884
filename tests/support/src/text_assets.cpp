/*
 * Encodes plans of fonts, text boxes, subtitles and translated texts into cartridge bytes, with
 * multi-byte numbers stored high byte first. Fixed-layout records are zero-filled and then written
 * by offset, while tables and strings grow by appending. The section builder joins the texts of
 * all languages into one block and records where each begins. The bring-up function puts textures,
 * fonts and texts into one cartridge, installs it and then starts the assets and the textures, in
 * that order.
 */
#include "test_support/text_assets.h"

#include "recomp/abi.h"
#include "recompiled_funcs.h"

namespace test_support {

namespace {

namespace fnt = game::records::font;
namespace gl = game::records::font_glyph;
namespace sub = game::records::subtitle_line;

// Overwrites two bytes in place and does not grow the buffer, so `out` must already reach `at` +
// 2.
void put_u16(Bytes& out, uint32_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

// Appends instead of overwriting, so the order of the calls is the order of the words: 0x80000005
// becomes 80 00 00 05.
void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

} // namespace

Bytes build_font_table(const std::vector<FontPlan>& fonts) {
    Bytes out;
    put_u32(out, static_cast<uint32_t>(fonts.size()));
    for (const FontPlan& plan : fonts) {
        Bytes font(fnt::size, 0);
        put_u16(font, fnt::fixed_advance, plan.fixed_advance);
        put_u16(font, fnt::line_height, plan.line_height);
        put_u16(font, fnt::space_advance, plan.space_advance);
        put_u16(font, fnt::tab_width, plan.tab_width);
        for (uint32_t k = 0; k < fnt::texture_slots; ++k) {
            // Slots past the plan's list hold -1, stored as 0xFFFF, and ids past the last slot are
            // dropped.
            const int16_t id = k < plan.texture_ids.size() ? plan.texture_ids[k] : int16_t{-1};
            put_u16(font, fnt::texture_ids + 2 * k, static_cast<uint16_t>(id));
        }
        // Has to run before the plan's glyphs are written, since it would wipe their textures;
        // characters the plan leaves out keep this mark.
        for (uint32_t ch = fnt::first_glyph; ch <= fnt::last_glyph; ++ch) {
            font[fnt::glyphs + gl::size * (ch - fnt::first_glyph) + gl::texture] = gl::no_texture;
        }
        for (const GlyphPlan& g : plan.glyphs) {
            // The character must lie between `first_glyph` and `last_glyph`, as the offset is not
            // checked. If a character is planned twice, the later plan wins.
            const uint32_t at = fnt::glyphs + gl::size * (g.ch - fnt::first_glyph);
            font[at + gl::texture] = g.texture;
            font[at + gl::advance] = g.advance;
            font[at + gl::x_offset] = g.x_offset;
            font[at + gl::y_offset] = g.y_offset;
            font[at + gl::u] = g.u;
            font[at + gl::v] = g.v;
            font[at + gl::width] = g.width;
            font[at + gl::height] = g.height;
        }
        out.insert(out.end(), font.begin(), font.end());
    }
    return out;
}

void bring_up_fonts(uint8_t* rdram, recomp_context* ctx, const std::vector<FontPlan>& fonts,
                    const TextureRomPlan& textures, const TextTablePlan& texts) {
    GameRomBuilder rom;
    add_texture_sections(rom, textures).section(game::data::font_section, build_font_table(fonts));
    add_text_sections(rom, texts).install();
    bring_up_assets(rdram, ctx);
    recomp::call(tex_init_textures, rdram, ctx);
}

TextBoxText& TextBoxText::line(const std::string& text) {
    // An empty string still adds its closing zero; "AB" becomes 41 42 00.
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
}

TextBoxText& TextBoxText::page() {
    bytes_.push_back(1);
    return *this;
}

TextBoxText& TextBoxText::code(uint8_t code, const std::vector<uint8_t>& operands) {
    // No operand count is stored, so the operands must be exactly as many as the reader expects
    // for this code.
    bytes_.push_back(code);
    bytes_.insert(bytes_.end(), operands.begin(), operands.end());
    return *this;
}

TextBoxText& TextBoxText::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes TextBoxText::bytes() const {
    // The end mark 2 goes on a copy, so the builder can be extended and read again without
    // collecting end marks.
    Bytes out = bytes_;
    out.push_back(2);
    return out;
}

Bytes subtitle_group(const std::vector<SubtitleLinePlan>& lines) {
    Bytes out;
    for (const SubtitleLinePlan& line : lines) {
        // The header is as long as the text's offset, which makes the text appended after it land
        // exactly at `sub::text`.
        Bytes header(sub::text, 0);
        header[sub::follows] = 1;
        header[sub::red] = line.red;
        header[sub::green] = line.green;
        header[sub::blue] = line.blue;
        header[sub::alpha] = line.alpha;
        header[sub::font] = line.font;
        header[sub::alignment] = line.alignment;
        header[sub::tenths] = line.tenths;
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), line.text.begin(), line.text.end());
        out.push_back(0);
        out.push_back(line.after);
    }
    return out;
}

GameRomBuilder& add_text_sections(GameRomBuilder& rom, const TextTablePlan& plan) {
    Bytes table;
    Bytes texts;
    for (const auto& language : plan.languages) {
        for (uint32_t k = 0; k < TextTablePlan::entries_per_language; ++k) {
            // A short language is filled up with default entries, so that text k of language n
            // stays at table word n * `entries_per_language` + k.
            const TextEntry entry = k < language.size() ? language[k] : TextEntry{};
            // The offset is taken before the text is appended, so it is the text's start; the top
            // bit marks a subtitle. A 5-byte subtitle followed by a plain text gives 0x80000000
            // and then 5.
            put_u32(table, static_cast<uint32_t>(texts.size()) | (entry.subtitle ? 0x80000000u : 0));
            texts.insert(texts.end(), entry.data.begin(), entry.data.end());
        }
    }
    // The closing offset is the block's full size, which gives the last text an end just as the
    // next entry's offset does for the others.
    put_u32(table, static_cast<uint32_t>(texts.size()));
    put_u32(table, GameRomBuilder::table_end);
    return rom.section(game::data::text_table_section, table).section(game::data::text_data_section, texts);
}

} // namespace test_support
