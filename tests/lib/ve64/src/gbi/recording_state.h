// A renderer state over test RDRAM whose geometry and raster co-processors record the
// operations the command handlers call, as one line each ("name a b c"), instead of
// doing them; the rest of the state is real. Lists are written into RDRAM and run
// through a real interpreter with the built-in command sets.
#pragma once

#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gbi/ve64_gbi_dialects.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_state.h"
#include "test_support/rdram_fixture.h"

namespace ve64_test {

using Log = std::vector<std::string>;

// The unary plus promotes uint8_t and bool to int; without it a uint8_t would be printed as a
// character. Values come out in decimal, so line("setLight", 2, 0x100) gives "setLight 2 256".
template <typename... Args> std::string line(const char* name, Args... args) {
    std::ostringstream out;
    out << name;
    ((out << ' ' << +args), ...);
    return out.str();
}

// Overrides replace the real operations without calling the base, so a test sees what a handler
// asked for and not its effect. The log is held by reference and has to outlive this object.
class RecordingRSP final : public VE64::RSP {
public:
    RecordingRSP(VE64::State* state, Log& log) : RSP(state), log(log) {}

    void matrix(uint32_t a, uint8_t p) override { log.push_back(line("matrix", a, p)); }
    void matrixFloat(uint32_t a, uint8_t p) override { log.push_back(line("matrixFloat", a, p)); }
    void popMatrix(uint32_t n) override { log.push_back(line("popMatrix", n)); }
    void insertMatrix(uint32_t o, uint32_t v) override { log.push_back(line("insertMatrix", o, v)); }
    void forceMatrix(uint32_t a) override { log.push_back(line("forceMatrix", a)); }
    void specialComputeModelViewProj() override { log.push_back("specialComputeModelViewProj"); }
    void matrixId(uint32_t id, bool push, bool proj, const VE64::TransformGroup::Settings& s, bool edit,
                  bool byAddress) override {
        // The settings come between the three leading arguments and the two trailing ones. The
        // group's own edit setting is logged right before the edit argument, so two neighbouring
        // numbers have similar names.
        log.push_back(line("matrixId", id, push, proj, s.decompose, s.pos, s.rot, s.sca, s.skew, s.persp, s.vert, s.tc,
                           s.tile, s.lookAt, s.order, s.aspect, s.edit, edit, byAddress));
    }
    void setViewport(uint32_t a, uint16_t o, int16_t x, int16_t y) override {
        log.push_back(line("setViewport", a, o, x, y));
    }
    void setClipRatioEdge(uint32_t e, int16_t r) override { log.push_back(line("setClipRatioEdge", e, r)); }
    void setClipRatioAll(int16_t r) override { log.push_back(line("setClipRatioAll", r)); }
    void setVertex(uint32_t a, uint32_t n, uint32_t f) override { log.push_back(line("setVertex", a, n, f)); }
    void modifyVertex(uint32_t i, uint32_t w, uint32_t v) override { log.push_back(line("modifyVertex", i, w, v)); }
    // The final bool is left out of the line, so a test cannot tell from the log which value a
    // handler passed.
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool) override { log.push_back(line("tri", a, b, c)); }
    // Logged as the operations a run stands for, triangle by triangle.
    void drawCornerTriangles(uint32_t culling, std::span<const CornerTriangle> triangles) override {
        // Each triangle gives five lines: one geometry mode change, three vertex changes and one
        // tri. A batched run thus compares equal to the same triangles sent as separate commands.
        // The calls reach the overrides of this class, which do nothing but log.
        for (const CornerTriangle& t : triangles) {
            // The first mask keeps everything except the cull bits and the second puts the wanted
            // culling in, so culling from an earlier triangle does not carry over.
            modifyGeometryMode(~cullBothMask, culling);
            for (uint32_t k = 0; k < 3; k++) {
                modifyVertex(t.entries[k], 0x14, t.coordinates[k]);
            }
            drawIndexedTri(t.entries[0], t.entries[1], t.entries[2], false);
        }
    }
    void setLight(uint32_t i, uint32_t a) override { log.push_back(line("setLight", i, a)); }
    void setLightColor(uint32_t i, uint32_t c) override { log.push_back(line("setLightColor", i, c)); }
    void setLightCount(int32_t n) override { log.push_back(line("setLightCount", n)); }
    void setLookAt(uint32_t i, uint32_t a) override { log.push_back(line("setLookAt", i, a)); }
    void setFog(int16_t m, int16_t o) override { log.push_back(line("setFog", m, o)); }
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t sc, uint16_t tc) override {
        log.push_back(line("setTexture", tile, level, on, sc, tc));
    }
    void modifyGeometryMode(uint32_t andMask, uint32_t orMask) override {
        log.push_back(line("modifyGeometryMode", andMask, orMask));
    }
    void setOtherModeL(uint32_t l, uint32_t s, uint32_t d) override { log.push_back(line("setOtherModeL", l, s, d)); }
    void setOtherModeH(uint32_t l, uint32_t s, uint32_t d) override { log.push_back(line("setOtherModeH", l, s, d)); }
    void setTextureImage(uint8_t f, uint8_t s, uint16_t w, uint32_t a) override {
        // The name differs from the RDP's setTextureImage because both recorders write to one log,
        // and a test has to see which of them was called.
        log.push_back(line("rspTextureImage", f, s, w, a));
    }
    void matrixQMR(uint32_t a, uint32_t s) override { log.push_back(line("matrixQMR", a, s)); }
    void setVertexQMR(uint32_t a, uint32_t n, uint32_t o, bool append) override {
        log.push_back(line("setVertexQMR", a, n, o, append));
    }
    void loadBlockQMR(uint32_t lrs) override { log.push_back(line("loadBlockQMR", lrs)); }

    Log& log;
};

// Shares its log with the RSP recorder, so the order of operations across the two co-processors
// can be checked as well.
class RecordingRDP final : public VE64::RDP {
public:
    RecordingRDP(VE64::State* state, Log& log) : RDP(state), log(log) {}

    void setTextureImage(uint8_t f, uint8_t s, uint16_t w, uint32_t a) override {
        log.push_back(line("setTextureImage", f, s, w, a));
    }
    // The 64-bit combiner value is logged as one decimal number, so an expectation has to join
    // both command words first.
    void setCombine(uint64_t c) override { log.push_back(line("setCombine", c)); }
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t l, uint16_t tmem, uint8_t pal, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) override {
        log.push_back(line("setTile", tile, fmt, siz, l, tmem, pal, cmt, cms, maskt, masks, shiftt, shifts));
    }
    void setTileSize(uint8_t t, uint16_t a, uint16_t b, uint16_t c, uint16_t d) override {
        log.push_back(line("setTileSize", t, a, b, c, d));
    }
    void setTileReplacementHash(uint8_t t, uint64_t h) override { log.push_back(line("setTileReplacementHash", t, h)); }
    void clearTileReplacementHash(uint8_t t) override { log.push_back(line("clearTileReplacementHash", t)); }
    void loadTile(uint8_t t, uint16_t a, uint16_t b, uint16_t c, uint16_t d) override {
        log.push_back(line("loadTile", t, a, b, c, d));
    }
    void loadBlock(uint8_t t, uint16_t a, uint16_t b, uint16_t c, uint16_t d) override {
        log.push_back(line("loadBlock", t, a, b, c, d));
    }
    void loadTLUT(uint8_t t, uint16_t a, uint16_t b, uint16_t c, uint16_t d) override {
        log.push_back(line("loadTLUT", t, a, b, c, d));
    }
    // Answers with copyCovers and logs nothing, which lets a test choose the path a handler takes
    // after the check.
    bool loadTileCopyCheck(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return copyCovers; }
    bool loadTileReplacementCheck(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint16_t, uint16_t,
                                  uint64_t&) override {
        // No replacement is ever reported, and the hash reference is left as the caller set it.
        return false;
    }
    void setScissor(uint8_t m, int32_t a, int32_t b, int32_t c, int32_t d, const VE64::ExtendedAlignment& al) override {
        // Of the alignment just the two origins are logged, after the coordinates; fillRect and
        // texRect do the same.
        log.push_back(line("setScissor", m, a, b, c, d, al.leftOrigin, al.rightOrigin));
    }
    void fillRect(int32_t a, int32_t b, int32_t c, int32_t d, const VE64::ExtendedAlignment& al) override {
        log.push_back(line("fillRect", a, b, c, d, al.leftOrigin, al.rightOrigin));
    }
    void drawTexRect(int32_t a, int32_t b, int32_t c, int32_t d, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                     int16_t dtdy, bool flip, const VE64::ExtendedAlignment& al) override {
        log.push_back(line("texRect", a, b, c, d, tile, s, t, dsdx, dtdy, flip, al.leftOrigin, al.rightOrigin));
    }
    void setKeyGB(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) override {
        log.push_back(line("setKeyGB", a, b, c, d, e, f));
    }
    void setConvert(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) override {
        log.push_back(line("setConvert", a, b, c, d, e, f));
    }
    void setPrimColor(uint8_t l, uint8_t m, uint32_t c) override { log.push_back(line("setPrimColor", l, m, c)); }

    Log& log;
    bool copyCovers = false;
};

class DialectTest : public ::testing::Test {
protected:
    static constexpr uint32_t ListAt = 0x100000;

    // The recorders are installed after state.setup and before the interpreter is attached. Both
    // exist before either is reset, and the log is cleared afterwards because a reset may call
    // overrides that write to it.
    DialectTest() : state(memory.get(), &miRegister, nullptr) {
        VE64::State::External ext;
        ext.interpreter = &interpreter;
        ext.emulatorConfig = &emulatorConfig;
        ext.enhancementConfig = &enhancementConfig;
        ext.userConfig = &userConfig;
        state.setup(ext);
        state.rsp = std::make_unique<RecordingRSP>(&state, log);
        state.rdp = std::make_unique<RecordingRDP>(&state, log);
        state.rsp->reset();
        state.rdp->reset();
        log.clear();
        interpreter.setup(&state);
    }
    // A test may have changed the process-wide extended command map, so it is set up anew for the
    // next one.
    ~DialectTest() override { VE64::GBI_EXTENDED::initialize(); }

    uint8_t* rdram() const { return memory.get(); }
    // The cast holds because the constructor put a RecordingRDP there; a test that replaces
    // state.rdp must not call this.
    RecordingRDP& rdp() { return static_cast<RecordingRDP&>(*state.rdp); }

    // Builds the dialect's record (as identification would) and selects it without a
    // microcode in RDRAM.
    void use(VE64::GBIUCode ucode) {
        // Starting from an empty record keeps handlers of a previously selected dialect out of the
        // map, so a test can call use() more than once.
        gbi = VE64::GBI{};
        gbi.ucode = ucode;
        const VE64::GBISetups setups = VE64::GBISetups::builtIn();
        setups.rdp(&gbi, true);
        // A microcode without a dialect has a null entry here and is left with the RDP commands
        // alone.
        if (setups.dialects[static_cast<uint32_t>(ucode)] != nullptr) {
            setups.dialects[static_cast<uint32_t>(ucode)](&gbi);
        }
        // The RSP and the interpreter have to be given the same record, or commands would be
        // decoded with one dialect and carried out with the settings of another.
        state.rsp->setGBI(&gbi);
        interpreter.gbi = &gbi;
    }

    void write(uint32_t at, const std::vector<VE64::DisplayList>& commands) {
        std::memcpy(rdram() + at, commands.data(), commands.size() * sizeof(VE64::DisplayList));
    }
    // Writes the list at ListAt, appends an end of list (when the dialect has one at
    // 0xB8 or 0xDF) and interprets it.
    void run(std::vector<VE64::DisplayList> commands) {
        // The four microcodes named here end a list with opcode 0xDF, and the rest are given 0xB8.
        // A new dialect that ends with 0xDF has to be added, or its list would run on past the
        // commands written. Call use() first, since the choice depends on gbi.ucode.
        const bool secondGeneration = gbi.ucode == VE64::GBIUCode::F3DEX2 || gbi.ucode == VE64::GBIUCode::F3DZEX2 ||
                                      gbi.ucode == VE64::GBIUCode::S2DEX2 || gbi.ucode == VE64::GBIUCode::L3DEX2;
        commands.push_back({secondGeneration ? 0xDF000000u : 0xB8000000u, 0});
        write(ListAt, commands);
        // Clearing here means the log holds the operations of this run only.
        log.clear();
        // The list is passed twice, as an RDRAM address and as a host pointer, and both must name
        // the same place.
        interpreter.processDisplayLists(ListAt, reinterpret_cast<VE64::DisplayList*>(rdram() + ListAt));
    }
    // Runs one command's handler on its own and returns how many words it consumed.
    ptrdiff_t runOne(std::vector<VE64::DisplayList> words) {
        write(ListAt, words);
        auto* at = reinterpret_cast<VE64::DisplayList*>(rdram() + ListAt);
        VE64::DisplayList* cursor = at;
        log.clear();
        // An extendedOpcode of 0 means extended commands are off, so a command with opcode 0 still
        // goes to the map. No end of list is needed because nothing is interpreted after this
        // command, but words must not be empty.
        const VE64::GBIFunction handler = interpreter.extendedOpcode != 0 && at->opcode() == interpreter.extendedOpcode
                                              ? interpreter.extendedFunction
                                              : gbi.map[at->opcode()];
        if (handler != nullptr) {
            handler(&state, &cursor);
        }
        // Counts whole w0/w1 pairs the handler itself moved past. The result is 0 when the handler
        // leaves the cursor alone and also when the slot is null, so check the log to tell these
        // apart.
        return cursor - at;
    }

    // Console byte order: the byte at a is host byte a ^ 3.
    void writeBytes(uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            // The exchange applies to the full address, so at need not be aligned. Bytes 1, 2, 3,
            // 4 at 0x100 go to host bytes 0x103 down to 0x100, which a little-endian host reads as
            // the word 0x01020304.
            rdram()[(at + i) ^ 3] = bytes[i];
        }
    }
    void writeHalves(uint32_t at, const std::vector<uint16_t>& halves) {
        for (size_t i = 0; i < halves.size(); i++) {
            // The high byte goes first, as on the console: 0x1234 at address 0 puts 0x12 in host
            // byte 3 and 0x34 in host byte 2.
            writeBytes(at + 2 * static_cast<uint32_t>(i),
                       {static_cast<uint8_t>(halves[i] >> 8), static_cast<uint8_t>(halves[i])});
        }
    }

    // Declaration order matters. The state is built from memory and miRegister, so they come
    // first, and members are destroyed in reverse, so the state and its recorders go before the
    // log, the configurations and the interpreter they refer to.
    test_support::Rdram memory;
    uint32_t miRegister = 0;
    Log log;
    VE64::EmulatorConfiguration emulatorConfig;
    VE64::EnhancementConfiguration enhancementConfig;
    VE64::UserConfiguration userConfig;
    VE64::Interpreter interpreter;
    VE64::State state;
    VE64::GBI gbi;
};

} // namespace ve64_test
