#include "gbi/ve64_gbi_f3dqmr.h"

#include <array>
#include <cstring>
#include <span>

#include "common/ve64_rdram.h"
#include "gbi/ve64_gbi_dialects.h"
#include "hle/ve64_interpreter.h"
#include "ve64_gbi_rows.h"

namespace VE64::GBI_F3DQMR {

namespace {

constexpr uint32_t MatrixBytes = 64;
constexpr uint32_t MaxBlockLrs = 0x7FF;
// Commands below the RDP range are not run inside a sub-list.
constexpr uint32_t FirstSubListWord = 0xC0000000;

// The diagnostics of the interpreter that runs the list; null without one.
QMRDisplayListDiagnostics* diagnostics(State* state) {
    Interpreter* interpreter = state->ext.interpreter;
    return interpreter != nullptr ? &interpreter->diagnostics : nullptr;
}

bool aborted(State* state) {
    const QMRDisplayListDiagnostics* d = diagnostics(state);
    return d != nullptr && d->shouldAbort();
}

// Leaves the sub-list depth on every way out of a sub-list that was entered.
class DMAScope {
public:
    explicit DMAScope(QMRDisplayListDiagnostics& d) : d(d) {}
    ~DMAScope() { d.leaveDMA(); }
    DMAScope(const DMAScope&) = delete;
    DMAScope& operator=(const DMAScope&) = delete;

private:
    QMRDisplayListDiagnostics& d;
};

} // namespace

void matrix(State* state, DisplayList** dl) {
    if ((*dl)->p0(0, 16) != MatrixBytes) {
        return;
    }
    state->rsp->matrixQMR((*dl)->w1, (*dl)->p0(22, 2));
}

void textureOffset(State* state, DisplayList** dl) { state->rsp->setDMATextureOffsetQMR((*dl)->w1); }

void vertex(State* state, DisplayList** dl) {
    const uint32_t count = (*dl)->p0(19, 5) + 1;
    const bool append = (*dl)->p0(16, 1) != 0;
    const uint32_t byteOffset = ((*dl)->w0 >> 16) & 6;
    if (QMRDisplayListDiagnostics* d = diagnostics(state)) {
        d->noteVertexBatch(state, count);
    }
    if (aborted(state)) {
        return;
    }
    state->rsp->setVertexQMR((*dl)->w1, count, byteOffset, append);
}

void triangles(State* state, DisplayList** dl) {
    RSP& rsp = *state->rsp;
    const uint32_t count = (*dl)->p0(20, 4) + 1;
    const uint8_t texturing = static_cast<uint8_t>((*dl)->p0(16, 4));
    const uint32_t address = rsp.fromSegmentedMasked((*dl)->w1);
    const RSP::Texture texture = rsp.texture;
    // setTexture takes the last level's number and keeps one more than it as the count,
    // so the count goes back in less one and stays as it was.
    rsp.setTexture(texture.tile, static_cast<uint8_t>(texture.levels - 1), texturing, texture.sc, texture.tc);

    // Records that do not lie in RDRAM count as rejected.
    const uint8_t* host = state->fromRDRAM(address);
    const uint32_t readableRecords =
        host == nullptr
            ? 0
            : rdramSpan(static_cast<uint64_t>(host - state->RDRAM), count * Triangle::Size) / Triangle::Size;
    uint64_t drawn = 0;
    uint64_t rejected = count - readableRecords;
    // A mirrored viewport turns the winding over.
    const uint32_t faceCulling =
        rsp.viewport().scale.x > 0.0f ? (rsp.cullBothMask ^ rsp.cullFrontMask) : rsp.cullFrontMask;
    // Consecutive records with the same culling go to the geometry co-processor as one
    // run (a command holds at most 16 records). Each triangle of it is written whole
    // before the run is drawn, so the array starts unset.
    std::array<RSP::CornerTriangle, 16> run;
    uint32_t runLength = 0;
    uint32_t runCulling = 0;
    const RSP::EntryFlags& loaded = rsp.qmr.loadedVertices;
    // Records start on 8 bytes, so each of their words is an RDRAM word: the flag and
    // index bytes, then one (s, t) pair per corner.
    static_assert(Triangle::Flags == 0 && Triangle::Index == 1 && Triangle::Coords == 4);
    for (uint32_t i = 0; i < readableRecords; i++) {
        const uint8_t* record = host + Triangle::Size * i;
        uint32_t head;
        std::memcpy(&head, record, 4);
        const uint32_t a = (head >> 16) & 0xFF, b = (head >> 8) & 0xFF, c = head & 0xFF;
        if (!loaded.all(a, b, c)) {
            rejected++;
            continue;
        }
        const uint32_t culling = ((head >> 24) & Triangle::NoCulling) == 0 ? faceCulling : 0;
        if (runLength > 0 && culling != runCulling) {
            rsp.drawCornerTriangles(runCulling, std::span(run.data(), runLength));
            runLength = 0;
        }
        RSP::CornerTriangle& triangle = run[runLength];
        triangle.entries = {a, b, c};
        std::memcpy(triangle.coordinates.data(), record + Triangle::Coords, 12);
        runCulling = culling;
        runLength++;
        drawn++;
    }
    if (runLength > 0) {
        rsp.drawCornerTriangles(runCulling, std::span(run.data(), runLength));
    }
    if (QMRDisplayListDiagnostics* d = diagnostics(state)) {
        d->noteTriangleBatch(state, count, drawn, rejected);
    }
}

void dmaDisplayList(State* state, DisplayList** dl) {
    Interpreter* interpreter = state->ext.interpreter;
    if (interpreter == nullptr || interpreter->gbi == nullptr) {
        return;
    }
    QMRDisplayListDiagnostics& d = interpreter->diagnostics;
    const uint32_t n = (*dl)->p0(16, 8);
    const uint32_t address = state->rsp->fromSegmentedMasked((*dl)->w1);
    if (!d.enterDMA(state, n, address)) {
        return;
    }
    const DMAScope scope(d);

    uint8_t* host = state->fromRDRAM(address);
    DisplayList* cursor = reinterpret_cast<DisplayList*>(host);
    const uint64_t room = host == nullptr ? 0 : rdramSpan(static_cast<uint64_t>(host - state->RDRAM), 8ull * n);
    uint32_t position = 0;
    while (position < n) {
        if (!d.noteCommand(state, position * 8ull < room ? cursor : nullptr, true)) {
            return;
        }
        // Inactive diagnostics check no bounds.
        if (position * 8ull >= room) {
            return;
        }
        DisplayList* local = cursor;
        const GBIFunction handler = cursor->w0 >= FirstSubListWord ? interpreter->gbi->map[cursor->opcode()] : nullptr;
        if (handler == nullptr) {
            d.noteUnknownDMACommand();
        } else {
            handler(state, &local);
        }
        if (d.shouldAbort()) {
            return;
        }
        const ptrdiff_t moved = reinterpret_cast<uint8_t*>(local) - reinterpret_cast<uint8_t*>(cursor);
        const uint64_t skipped = moved >= 0 ? static_cast<uint64_t>(moved) / sizeof(DisplayList) : 0;
        if (local == nullptr || moved < 0 || moved % static_cast<ptrdiff_t>(sizeof(DisplayList)) != 0 ||
            skipped >= n - position) {
            d.abortMalformedDMA(state, address + 8 * position);
            return;
        }
        position += static_cast<uint32_t>(skipped) + 1;
        cursor = local + 1;
    }
}

void setPerspNorm(State* state, DisplayList** dl) { state->rsp->setPerspNorm((*dl)->w1 >> 16); }

void moveWord(State* state, DisplayList** dl) {
    switch ((*dl)->p0(0, 8)) {
    case 0x0A:
        state->rsp->selectMatrixQMR((*dl)->p1(6, 2));
        break;
    case 0x02:
        state->rsp->setBillboardQMR(((*dl)->w1 & 1) != 0);
        break;
    default:
        GBI_F3D::moveWord(state, dl);
        break;
    }
}

void noOp(State*, DisplayList**) {}

void dmaOffsets(State* state, DisplayList** dl) { state->rsp->setDMAOffsetsQMR((*dl)->p0(0, 24), (*dl)->p1(0, 24)); }

void loadBlock(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    const uint8_t tile = static_cast<uint8_t>(c->p1(24, 3));
    const uint16_t uls = static_cast<uint16_t>(c->p0(12, 12));
    const uint16_t ult = static_cast<uint16_t>(c->p0(0, 12));
    const uint16_t lrs = static_cast<uint16_t>(c->p1(12, 12));
    const uint16_t dxt = static_cast<uint16_t>(c->p1(0, 12));
    const bool valid = uls <= lrs && lrs <= MaxBlockLrs;
    const uint32_t siz = state->rdp->tiles[tile].siz & 3;
    const uint64_t size = valid ? (static_cast<uint64_t>(lrs - uls) >> (4 - siz)) * 8 + 8 : 0;
    if (QMRDisplayListDiagnostics* d = diagnostics(state)) {
        d->noteLoadBlock(state, size, !valid);
    }
    if (aborted(state)) {
        return;
    }
    state->rsp->loadBlockQMR(lrs);
    // An invalid load still reaches the RDP, which refuses it.
    state->rdp->loadBlock(tile, uls, ult, lrs, dxt);
}

void setTextureImage(State* state, DisplayList** dl) {
    const ImageFields image(*dl);
    const uint32_t address = state->rsp->textureImageAddressQMR(image.format, (*dl)->w1);
    if (QMRDisplayListDiagnostics* d = diagnostics(state)) {
        d->noteTextureImage(image.width);
    }
    state->rdp->setTextureImage(image.format, image.size, image.width, address);
}

void reset(State* state) {
    GBI_F3D::reset(state);
    state->setExtendedRDRAM(false);
    RSP::QMR& qmr = state->rsp->qmr;
    qmr.addressingMode = true;
    qmr.vertexCount = 0;
    qmr.billboard = false;
    qmr.loadedVertices.reset();
    qmr.matrixSegmentedAddresses.fill(0);
    qmr.matrixPhysicalAddresses.fill(0);
}

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    gbi->resetFunction = reset;
    gbi->resetFromLoadFunction = nullptr;
    installRows(gbi, {
                         {0x01, matrix},
                         {0x02, textureOffset},
                         {0x04, vertex},
                         {0x05, triangles},
                         {0x07, dmaDisplayList},
                         {0xB5, setPerspNorm},
                         {0xBC, moveWord},
                         {0xBD, noOp},
                         {0xBE, noOp},
                         {0xBF, dmaOffsets},
                         {0xF3, loadBlock},
                         {0xFD, setTextureImage},
                     });
}

} // namespace VE64::GBI_F3DQMR
