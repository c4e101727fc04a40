// Clipping attachments: the polygon cut into convex pieces, and triangles
// clipped to them (Sutherland-Hodgman against each piece's edges).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

// Twice the signed area; positive when counter-clockwise (x right, y up).
float SignedArea(const std::vector<float>& polygon) {
    float area = 0;
    const size_t n = polygon.size() / 2;
    // j trails i by one and starts at the last corner, so the closing edge is counted too. The
    // unit square (0,0) (1,0) (1,1) (0,1) gives 2.
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        area += polygon[2 * j] * polygon[2 * i + 1] - polygon[2 * i] * polygon[2 * j + 1];
    return area;
}

float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    // Positive when c lies to the left of the line from a to b, zero when it is on the line. The
    // size is twice the area of abc.
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Within the triangle abc (counter-clockwise), edges included.
bool InTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
    return Cross(ax, ay, bx, by, px, py) >= 0 && Cross(bx, by, cx, cy, px, py) >= 0 &&
           Cross(cx, cy, ax, ay, px, py) >= 0;
}

}  // namespace

// Ear clipping: each pass finds a convex corner whose triangle holds no other corner, emits that
// triangle and drops the corner, until three are left. The result is indices into polygon, n - 2
// triangles in all, so five corners give nine indices.
std::vector<unsigned short> SkeletonClipping::Triangulate(const std::vector<float>& polygon) {
    std::vector<unsigned short> out;
    const size_t n = polygon.size() / 2;
    // Indices are unsigned short, so a longer outline cannot be numbered. It comes back empty, as
    // does one with fewer than three corners.
    if (n < 3 || n > 65535) return out;
    std::vector<unsigned short> order(n);
    // Only this ring of indices is reversed and shortened. The points stay put, so the output
    // refers to the caller's order.
    std::iota(order.begin(), order.end(), 0);
    // Ears are cut from a counter-clockwise outline.
    if (SignedArea(polygon) < 0) std::reverse(order.begin(), order.end());
    auto px = [&](unsigned short i) { return polygon[2 * static_cast<size_t>(i)]; };
    auto py = [&](unsigned short i) { return polygon[2 * static_cast<size_t>(i) + 1]; };
    while (order.size() > 3) {
        const size_t m = order.size();
        size_t ear = m;
        for (size_t i = 0; i < m && ear == m; ++i) {
            const unsigned short a = order[(i + m - 1) % m], b = order[i], c = order[(i + 1) % m];
            if (Cross(px(a), py(a), px(b), py(b), px(c), py(c)) <= 0) continue;  // reflex or flat
            bool empty = true;
            for (size_t j = 0; j < m && empty; ++j) {
                const unsigned short p = order[j];
                if (p == a || p == b || p == c) continue;
                if (InTriangle(px(p), py(p), px(a), py(a), px(b), py(b), px(c), py(c))) empty = false;
            }
            if (empty) ear = i;
        }
        // A polygon that crosses itself has no ear left: cut on anyway.
        if (ear == m) ear = 0;
        out.push_back(order[(ear + m - 1) % m]);
        out.push_back(order[ear]);
        out.push_back(order[(ear + 1) % m]);
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(ear));
    }
    out.insert(out.end(), order.begin(), order.end());
    return out;
}

// Prepares the pieces that Clip cuts against, each a counter-clockwise triangle. False means there
// is nothing to clip with, because the outline has too few corners or next to no area; m_pieces is
// then empty and Clip outputs nothing.
bool SkeletonClipping::Start(const std::vector<float>& world) {
    m_pieces.clear();
    if (world.size() < 6 || std::fabs(SignedArea(world)) < 1e-9f) return false;
    const std::vector<unsigned short> triangles = Triangulate(world);
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        std::vector<float> piece;
        for (size_t k = 0; k < 3; ++k) {
            piece.push_back(world[2 * static_cast<size_t>(triangles[i + k])]);
            piece.push_back(world[2 * static_cast<size_t>(triangles[i + k]) + 1]);
        }
        const float area = SignedArea(piece);
        if (std::fabs(area) < 1e-9f) continue;
        if (area < 0) {
            // Swapping the last two corners turns the winding. Clip takes the left of each edge as
            // inside, so a clockwise piece would have inside and outside exchanged.
            std::swap(piece[2], piece[4]);
            std::swap(piece[3], piece[5]);
        }
        m_pieces.push_back(std::move(piece));
    }
    return !m_pieces.empty();
}

void SkeletonClipping::End() {
    m_pieces.clear();
}

// Writes a plain triangle list without indices. Each triangle is cut against each piece
// separately, so one that spans two pieces comes out in two parts. The outputs are cleared before
// the inputs are read and so must not be the same vectors.
void SkeletonClipping::Clip(const std::vector<float>& positions, const std::vector<float>& uvs,
                            const unsigned short* triangles, size_t indexCount, std::vector<float>* outPositions,
                            std::vector<float>* outUVs) const {
    outPositions->clear();
    outUVs->clear();
    std::vector<float> polygon, next;
    for (size_t t = 0; t + 2 < indexCount; t += 3) {
        const size_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
        const float x0 = positions[2 * i0], y0 = positions[2 * i0 + 1];
        const float x1 = positions[2 * i1], y1 = positions[2 * i1 + 1];
        const float x2 = positions[2 * i2], y2 = positions[2 * i2 + 1];
        const float area = Cross(x0, y0, x1, y1, x2, y2);
        // The texture weights below divide by this area.
        if (std::fabs(area) < 1e-12f) continue;
        for (const std::vector<float>& piece : m_pieces) {
            polygon = {x0, y0, x1, y1, x2, y2};
            const size_t edges = piece.size() / 2;
            for (size_t e = 0; e < edges && polygon.size() >= 6; ++e) {
                const float ex = piece[2 * e], ey = piece[2 * e + 1];
                const float fx = piece[2 * ((e + 1) % edges)], fy = piece[2 * ((e + 1) % edges) + 1];
                next.clear();
                const size_t n = polygon.size() / 2;
                for (size_t k = 0; k < n; ++k) {
                    const float ax = polygon[2 * k], ay = polygon[2 * k + 1];
                    const float bx = polygon[2 * ((k + 1) % n)], by = polygon[2 * ((k + 1) % n) + 1];
                    const float sa = Cross(ex, ey, fx, fy, ax, ay), sb = Cross(ex, ey, fx, fy, bx, by);
                    if (sa >= 0) next.insert(next.end(), {ax, ay});
                    if ((sa >= 0) != (sb >= 0)) {
                        // The share of the way from a to b at which the edge is crossed: sa = 2
                        // and sb = -6 give 0.25. The two lie on different sides, so the divisor is
                        // not zero.
                        const float s = sa / (sa - sb);
                        next.insert(next.end(), {ax + (bx - ax) * s, ay + (by - ay) * s});
                    }
                }
                polygon.swap(next);
            }
            if (polygon.size() < 6) continue;
            // Texture coordinates by where each corner lies in the original triangle.
            const size_t n = polygon.size() / 2;
            auto emit = [&](size_t k) {
                const float px = polygon[2 * k], py = polygon[2 * k + 1];
                // Each weight is the part of the triangle's area opposite its corner, 1 at that
                // corner and 0 on the far side. The sign of area cancels out, so clockwise
                // triangles work too.
                const float w1 = Cross(x2, y2, x0, y0, px, py) / area;
                const float w2 = Cross(x0, y0, x1, y1, px, py) / area;
                const float w0 = 1 - w1 - w2;
                outPositions->insert(outPositions->end(), {px, py});
                outUVs->push_back(w0 * uvs[2 * i0] + w1 * uvs[2 * i1] + w2 * uvs[2 * i2]);
                outUVs->push_back(w0 * uvs[2 * i0 + 1] + w1 * uvs[2 * i1 + 1] + w2 * uvs[2 * i2 + 1]);
            };
            // The clipped shape is convex, so a fan from corner 0 covers it: five corners give
            // three triangles.
            for (size_t k = 1; k + 1 < n; ++k) {
                emit(0);
                emit(k);
                emit(k + 1);
            }
        }
    }
}

}  // namespace skel
