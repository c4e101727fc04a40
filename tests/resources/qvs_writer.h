// A writer of vector sprite data (".qvs") following the stored layout word
// by word, for the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime_fixture.h"

namespace qvs {

struct QvsMesh {
    int32_t fill = 0;
    int32_t line = -1;
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> fringeEdges;
    std::vector<float> fringeOffsets;
};

inline void WriteMesh(rtest::Bytes* out, const QvsMesh& m, uint32_t version) {
    out->U32(0);
    out->S32(m.fill);
    out->S32(m.line);
    out->U32(static_cast<uint32_t>(m.vertices.size() / 2));
    out->U32(0);
    out->U32(static_cast<uint32_t>(m.triangles.size() / 3));
    out->U32(0);
    out->U32(0);
    if (version >= 5) {
        out->U32(static_cast<uint32_t>(m.fringeEdges.size() / 2));
        out->U32(static_cast<uint32_t>(m.fringeOffsets.size() / 2));
    }
    if (version >= 6) {
        out->U32(0);
        out->U32(0);
    }
    for (float f : m.vertices)
        out->F32(f);
    for (uint32_t t : m.triangles)
        out->U32(t);
    for (uint32_t e : m.fringeEdges)
        out->U32(e);
    for (float f : m.fringeOffsets)
        out->F32(f);
}

// A shape item of one sub-shape with one solid fill and the given meshes.
inline void WriteSolidShape(rtest::Bytes* out, uint32_t id, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                            const std::vector<QvsMesh>& meshes, uint32_t version) {
    out->U32(1);
    out->U32(id);
    for (int i = 0; i < 4; ++i)
        out->F32(0);
    out->U32(1);
    out->U32(1);
    out->U32(0);
    out->U32(static_cast<uint32_t>(meshes.size()));
    out->U32(1);
    out->Rgba(r, g, b, a);
    for (const QvsMesh& m : meshes)
        WriteMesh(out, m, version);
}

struct QvsPlacement {
    uint32_t item = 0;
    int32_t depth = 1;
    int32_t clip = 0;
    float tx = 0, ty = 0;
};

inline void WritePlacement(rtest::Bytes* out, const QvsPlacement& p) {
    out->U32(1);
    out->U32(p.item);
    out->S32(p.depth);
    out->S32(p.clip);
    for (int i = 0; i < 4; ++i)
        out->S32(256);
    for (int i = 0; i < 4; ++i)
        out->S32(0);
    for (int i = 0; i < 4; ++i)
        out->F32(0);
    for (float f : {1.0f, 0.0f, p.tx, 0.0f, 1.0f, p.ty})
        out->F32(f);
    for (int i = 0; i < 3; ++i)
        out->U32(0);
}

// Header with version, then the items the caller writes, then a timeline of
// the given frames (placement lists), bounds in units and mask runs.
struct Qvs {
    uint32_t version = 6;
    rtest::Bytes items;
    uint32_t itemCount = 0;
    std::vector<std::vector<QvsPlacement>> frames;
    float bounds[4] = {0, 800, 0, 400};  // units
    uint32_t maskW = 0, maskH = 0;
    std::vector<std::vector<uint8_t>> masks;

    std::vector<uint8_t> Bytes() const {
        rtest::Bytes out;
        out.U32(0x80000000u);
        out.U32(version);
        out.U32(itemCount);
        out.Raw(items.b);
        out.U32(0);
        out.U32(static_cast<uint32_t>(frames.size()));
        for (float f : bounds)
            out.F32(f);
        out.U32(static_cast<uint32_t>(masks.size()));
        out.U32(maskW);
        out.U32(maskH);
        for (const auto& frame : frames) {
            out.U32(static_cast<uint32_t>(frame.size()));
            for (float f : bounds)
                out.F32(f);
            for (const QvsPlacement& p : frame)
                WritePlacement(&out, p);
        }
        for (const auto& runs : masks) {
            out.U32(static_cast<uint32_t>(runs.size()));
            out.Raw(runs);
            out.Pad4();
        }
        return out.b;
    }
};

// A square of side `units` at the origin as two triangles.
inline QvsMesh Square(float units) {
    QvsMesh m;
    m.vertices = {0, 0, units, 0, units, units, 0, units};
    m.triangles = {0, 1, 2, 0, 2, 3};
    return m;
}

}  // namespace qvs
