// Constraints applied while a skeleton is posed: inverse kinematics on one
// or two bones, transform constraints in the world or in local space, and
// paths that bones are laid along.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadians = kPi / 180.0f;

// An angle in degrees brought into -180..180.
float WrapDegrees(float angle) {
    // 190 becomes -170 and -190 becomes 170; exactly 180 comes out as -180. The constraints wrap a
    // difference before scaling it by a mix, so that a bone turns the short way round.
    return angle - 360 * std::floor((angle + 180) / 360);
}

float WrapRadians(float angle) {
    return angle - 2 * kPi * std::floor((angle + kPi) / (2 * kPi));
}

// The rotation of a bone's matrix columns by r radians.
void RotateWorld(Bone* bone, float r) {
    // The turn is made in world space, on the left of the matrix, so the lengths of the columns
    // and the angle between them stay as they were. worldX and worldY are not touched, and the
    // callers mark the applied values stale afterwards.
    const float cosine = std::cos(r), sine = std::sin(r);
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

// A point on a cubic curve and its direction there (radians).
struct CurvePoint {
    float x, y, rotation;
};

// p holds four points as x, y pairs: the start knot, its handle, the end knot's handle and the end
// knot. t runs from 0 to 1.
CurvePoint PointOnCurve(const float* p, float t) {
    const float u = 1 - t;
    const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    CurvePoint out;
    out.x = w0 * p[0] + w1 * p[2] + w2 * p[4] + w3 * p[6];
    out.y = w0 * p[1] + w1 * p[3] + w2 * p[5] + w3 * p[7];
    float dx = 3 * u * u * (p[2] - p[0]) + 6 * u * t * (p[4] - p[2]) + 3 * t * t * (p[6] - p[4]);
    float dy = 3 * u * u * (p[3] - p[1]) + 6 * u * t * (p[5] - p[3]) + 3 * t * t * (p[7] - p[5]);
    if (dx * dx + dy * dy < 1e-12f) {
        // A handle on its knot: the direction of the chord.
        dx = p[6] - p[0];
        dy = p[7] - p[1];
    }
    out.rotation = std::atan2(dy, dx);
    return out;
}

// Samples per curve when a path is measured by arc length.
constexpr int kCurveSamples = 32;

}  // namespace

// Turns one bone toward the target, or two so that the tip of the second reaches for it. The
// solving is done on applied local values, from which UpdateBoneWith rebuilds the world matrices,
// so the pose fields are left alone. Bones past the second in data.bones are not used.
void Skeleton::ApplyIk(const IkConstraint& constraint) {
    const IkConstraintData& data = *constraint.data;
    const float mix = constraint.mix;
    if (mix == 0 || data.bones.empty()) return;
    const Bone& target = bones[static_cast<size_t>(data.target)];
    const float targetX = target.worldX, targetY = target.worldY;

    if (data.bones.size() == 1) {
        const int index = data.bones[0];
        // An earlier constraint may have changed the world matrix alone, which leaves the applied
        // rotation, scale and shear out of date.
        EnsureApplied(index);
        const Bone& bone = bones[static_cast<size_t>(index)];
        const Frame f = ParentFrame(bone);
        // The target in the space the bone's local values live in.
        const float det = f.a * f.d - f.b * f.c;
        if (std::fabs(det) < 1e-12f) return;
        const float wx = targetX - bone.worldX, wy = targetY - bone.worldY;
        // The inverse of the parent's 2x2 matrix, applied to the offset from the bone to the
        // target. Under a parent scaled by 2, a target 100 to the right in the world is 50 to the
        // right here.
        const float tx = (f.d * wx - f.b * wy) / det, ty = (f.a * wy - f.c * wx) / det;
        float rotation = std::atan2(ty, tx) / kRadians - bone.ashearX;
        // A negative scale makes the x axis point backwards, so half a turn more brings it round
        // to the target.
        if (bone.ascaleX < 0) rotation += 180;
        // The difference is wrapped, not the angles: going from 170 to -170 at mix 0.5 gives 180,
        // not 0.
        rotation = bone.arotation + WrapDegrees(rotation - bone.arotation) * mix;
        float sx = bone.ascaleX, sy = bone.ascaleY;
        if (constraint.compress || constraint.stretch) {
            const float length = bone.data->length * sx, distance = std::sqrt(tx * tx + ty * ty);
            if (length > 0.0001f &&
                ((constraint.compress && distance < length) || (constraint.stretch && distance > length))) {
                const float s = (distance / length - 1) * mix + 1;
                sx *= s;
                if (data.uniform) sy *= s;
            }
        }
        UpdateBoneWith(index, bone.ax, bone.ay, rotation, sx, sy, bone.ashearX, bone.ashearY);
        return;
    }

    const int parentIndex = data.bones[0], childIndex = data.bones[1];
    // Both are brought up to date before either bone moves, since the child's values are worked
    // out from the parent's present world matrix.
    EnsureApplied(parentIndex);
    EnsureApplied(childIndex);
    const Bone& parent = bones[static_cast<size_t>(parentIndex)];
    const Bone& child = bones[static_cast<size_t>(childIndex)];
    const Frame f = ParentFrame(parent);
    const float det = f.a * f.d - f.b * f.c;
    if (std::fabs(det) < 1e-12f) return;
    // Everything in the parent's parent space, with the parent at the origin.
    const float wx = targetX - parent.worldX, wy = targetY - parent.worldY;
    float tx = (f.d * wx - f.b * wy) / det, ty = (f.a * wy - f.c * wx) / det;
    // The parent's local matrix without its rotation: scale and shear.
    const float prx = parent.ashearX * kRadians, pry = (90 + parent.ashearY) * kRadians;
    // The full local matrix is a rotation times this one, so the chain can be solved as if the
    // parent had no rotation, which is then found at the end.
    const float ka = std::cos(prx) * parent.ascaleX, kb = std::cos(pry) * parent.ascaleY;
    const float kc = std::sin(prx) * parent.ascaleX, kd = std::sin(pry) * parent.ascaleY;
    const float kdet = ka * kd - kb * kc;
    if (std::fabs(kdet) < 1e-12f) return;
    // First segment: from the parent to the child's origin.
    const float vx = ka * child.ax + kb * child.ay, vy = kc * child.ax + kd * child.ay;
    const float l1 = std::sqrt(vx * vx + vy * vy), offset1 = std::atan2(vy, vx);
    // Second segment: the child bone, as the parent's scale draws it.
    const float crx = (child.arotation + child.ashearX) * kRadians;
    const float ux = std::cos(crx) * child.ascaleX * child.data->length;
    const float uy = std::sin(crx) * child.ascaleX * child.data->length;
    // Under an uneven parent scale this length depends on the child's present rotation. It is
    // measured once and not again after the bend is solved.
    const float l2 = std::sqrt((ka * ux + kb * uy) * (ka * ux + kb * uy) + (kc * ux + kd * uy) * (kc * ux + kd * uy));

    float distance = std::sqrt(tx * tx + ty * ty);
    const float reach = l1 + l2;
    const float softness = constraint.softness;
    if (softness > 0 && distance > 0) {
        // Within softness of full reach the chain straightens ever more
        // slowly, reaching its full length only when the target is softness
        // beyond it.
        const float soft = reach - softness;
        if (distance > soft) {
            float effective;
            if (distance >= soft + 2 * softness) {
                effective = distance - softness;
            } else {
                // p runs from 0 to 1 across the soft range. With reach 100, softness 10 and the
                // target 100 away, soft is 90, p is 0.5 and the chain reaches for 97.5.
                const float p = (distance - soft) / (2 * softness);
                effective = soft + softness * (1 - (1 - p) * (1 - p));
            }
            tx *= effective / distance;
            ty *= effective / distance;
            distance = effective;
        }
    }
    float stretchScale = 1;
    // Only the parent's scale is changed. Reach 100 and distance 150 at mix 0.5 give 1.25.
    if (constraint.stretch && reach > 0.0001f && distance > reach) stretchScale = (distance / reach - 1) * mix + 1;

    float bend = 0, angle1;
    if (l1 > 0.0001f && l2 > 0.0001f) {
        // The law of cosines, for the angle by which the chain turns at the joint, not the one it
        // encloses. Segments of 3 and 4 with the target 5 away give cosine 0, a bend of 90
        // degrees. The clamp covers a target out of reach, where the chain lies straight, and one
        // too close, where it folds back.
        const float cosine = std::clamp((distance * distance - l1 * l1 - l2 * l2) / (2 * l1 * l2), -1.0f, 1.0f);
        bend = std::acos(cosine) * static_cast<float>(constraint.bendDirection);
        // The tip of a bent chain lies off the line of the first segment by the second atan2.
        // Turning back by that much puts the tip, not the joint, on the line to the target.
        angle1 = std::atan2(ty, tx) - std::atan2(l2 * std::sin(bend), l1 + l2 * std::cos(bend));
    } else {
        angle1 = std::atan2(ty, tx);
    }
    // The parent turns so that the first segment points along angle1.
    float parentRotation = (angle1 - offset1) / kRadians;
    // The child's axis must point along angle1 + bend in the parent's
    // parent space: that is offset1 + bend seen through the parent's scale.
    const float dx = std::cos(offset1 + bend), dy = std::sin(offset1 + bend);
    const float cx = (kd * dx - kb * dy) / kdet, cy = (ka * dy - kc * dx) / kdet;
    float childRotation = std::atan2(cy, cx) / kRadians - child.ashearX;
    if (child.ascaleX < 0) childRotation += 180;

    parentRotation = parent.arotation + WrapDegrees(parentRotation - parent.arotation) * mix;
    childRotation = child.arotation + WrapDegrees(childRotation - child.arotation) * mix;
    float psx = parent.ascaleX, psy = parent.ascaleY;
    psx *= stretchScale;
    if (data.uniform) psy *= stretchScale;
    // The parent goes first, because UpdateBoneWith places the child from the parent's world
    // matrix.
    UpdateBoneWith(parentIndex, parent.ax, parent.ay, parentRotation, psx, psy, parent.ashearX, parent.ashearY);
    UpdateBoneWith(childIndex, child.ax, child.ay, childRotation, child.ascaleX, child.ascaleY, child.ashearX,
                   child.ashearY);
}

// Blends the listed bones with the target's transform, each part by its own mix. The local branch
// works on applied values and rebuilds the matrix, while the world branch edits the matrix
// directly. Relative adds the target's values to the bone's; otherwise the bone is drawn toward
// them.
void Skeleton::ApplyTransform(const TransformConstraint& constraint) {
    const TransformConstraintData& data = *constraint.data;
    const float rotateMix = constraint.rotateMix, translateMix = constraint.translateMix;
    const float scaleMix = constraint.scaleMix, shearMix = constraint.shearMix;
    if (rotateMix == 0 && translateMix == 0 && scaleMix == 0 && shearMix == 0) return;

    if (data.local) {
        EnsureApplied(data.target);
        const Bone& t = bones[static_cast<size_t>(data.target)];
        for (int index : data.bones) {
            EnsureApplied(index);
            const Bone& bone = bones[static_cast<size_t>(index)];
            float rotation = bone.arotation, bx = bone.ax, by = bone.ay;
            float sx = bone.ascaleX, sy = bone.ascaleY, shearY = bone.ashearY;
            if (data.relative) {
                rotation += (t.arotation + data.offsetRotation) * rotateMix;
                bx += (t.ax + data.offsetX) * translateMix;
                by += (t.ay + data.offsetY) * translateMix;
                // A scale of 1 is neutral, so only the excess over it counts: a target at 1.5 with
                // no offset and mix 0.5 multiplies by 1.25.
                sx *= (t.ascaleX - 1 + data.offsetScaleX) * scaleMix + 1;
                sy *= (t.ascaleY - 1 + data.offsetScaleY) * scaleMix + 1;
                shearY += (t.ashearY + data.offsetShearY) * shearMix;
            } else {
                rotation += WrapDegrees(t.arotation - rotation + data.offsetRotation) * rotateMix;
                bx += (t.ax - bx + data.offsetX) * translateMix;
                by += (t.ay - by + data.offsetY) * translateMix;
                if (sx != 0) sx += (t.ascaleX - sx + data.offsetScaleX) * scaleMix;
                if (sy != 0) sy += (t.ascaleY - sy + data.offsetScaleY) * scaleMix;
                shearY += WrapDegrees(t.ashearY - shearY + data.offsetShearY) * shearMix;
            }
            UpdateBoneWith(index, bx, by, rotation, sx, sy, bone.ashearX, shearY);
        }
        return;
    }

    const Bone& t = bones[static_cast<size_t>(data.target)];
    // A mirrored target turns the other way.
    const float reflect = t.a * t.d - t.b * t.c > 0 ? 1.0f : -1.0f;
    const float offsetRotation = data.offsetRotation * kRadians * reflect;
    const float offsetShearY = data.offsetShearY * kRadians * reflect;
    // The offset is given in the target's own space, so it turns and scales with the target.
    const float targetX = t.a * data.offsetX + t.b * data.offsetY + t.worldX;
    const float targetY = t.c * data.offsetX + t.d * data.offsetY + t.worldY;
    const float targetScaleX = std::sqrt(t.a * t.a + t.c * t.c), targetScaleY = std::sqrt(t.b * t.b + t.d * t.d);
    for (int index : data.bones) {
        Bone& bone = bones[static_cast<size_t>(index)];
        if (rotateMix != 0) {
            float r = std::atan2(t.c, t.a) + offsetRotation;
            if (!data.relative) r -= std::atan2(bone.c, bone.a);
            RotateWorld(&bone, WrapRadians(r) * rotateMix);
        }
        if (translateMix != 0) {
            if (data.relative) {
                // The target's place in the skeleton is added to the bone's.
                bone.worldX += (targetX - x) * translateMix;
                bone.worldY += (targetY - y) * translateMix;
            } else {
                bone.worldX += (targetX - bone.worldX) * translateMix;
                bone.worldY += (targetY - bone.worldY) * translateMix;
            }
        }
        if (scaleMix != 0) {
            float sx = std::sqrt(bone.a * bone.a + bone.c * bone.c);
            float sy = std::sqrt(bone.b * bone.b + bone.d * bone.d);
            float fx, fy;
            if (data.relative) {
                fx = (targetScaleX - 1 + data.offsetScaleX) * scaleMix + 1;
                fy = (targetScaleY - 1 + data.offsetScaleY) * scaleMix + 1;
            } else {
                // Dividing by the present length turns the wanted length into a factor: going from
                // 2 toward 4 at mix 0.5 wants 3, so the column is multiplied by 1.5. A column of
                // almost no length cannot be divided by and keeps the factor 1.
                fx = sx > 0.00001f ? (sx + (targetScaleX - sx + data.offsetScaleX) * scaleMix) / sx : 1;
                fy = sy > 0.00001f ? (sy + (targetScaleY - sy + data.offsetScaleY) * scaleMix) / sy : 1;
            }
            bone.a *= fx, bone.c *= fx, bone.b *= fy, bone.d *= fy;
        }
        if (shearMix != 0) {
            // The angle from the x column to the y column, made the target's.
            const float by = std::atan2(bone.d, bone.b);
            // A quarter turn for an unsheared target, negative when it is mirrored. The relative
            // case takes that quarter off, so that only the shear is added.
            const float targetGap = std::atan2(t.d, t.b) - std::atan2(t.c, t.a);
            float r;
            if (data.relative)
                r = by + WrapRadians(targetGap - reflect * kPi / 2 + offsetShearY) * shearMix;
            else
                r = by + (WrapRadians(targetGap - (by - std::atan2(bone.c, bone.a))) + offsetShearY) * shearMix;
            // Only the y column turns, and it keeps its length. The x column, and so the bone's
            // direction, stays.
            const float s = std::sqrt(bone.b * bone.b + bone.d * bone.d);
            bone.b = std::cos(r) * s;
            bone.d = std::sin(r) * s;
        }
        // The local values no longer match the matrix. They stay stale until EnsureApplied is
        // asked for them or the bone is placed again.
        m_appliedValid[static_cast<size_t>(index)] = false;
    }
}

// Lays the bones along the path shown by the target slot. The curves are built in world space and
// measured, a place is found for each bone, and then the bones are moved and turned in list order.
// Nothing happens when the slot shows no path at the moment.
void Skeleton::ApplyPath(const PathConstraint& constraint) {
    const PathConstraintData& data = *constraint.data;
    const Slot& slot = slots[static_cast<size_t>(data.target)];
    const Attachment* path = slot.attachment;
    if (path == nullptr || path->type != AttachmentType::Path) return;
    const float rotateMix = constraint.rotateMix, translateMix = constraint.translateMix;
    if ((rotateMix == 0 && translateMix == 0) || data.bones.empty()) return;

    // The curves in world space: knots with an in and an out handle each.
    std::vector<float> world;
    ComputeWorldVertices(slot, &world);
    // Six floats a knot: in handle, knot and out handle as x, y pairs. The first knot's in handle
    // and the last knot's out handle are used only when the path is closed.
    const size_t knots = world.size() / 6;
    if (knots < 2 && !(path->closed && knots >= 1)) return;
    // Three knots make two curves when open and three when closed, the last leading back to the
    // first knot.
    const size_t curveCount = path->closed ? knots : knots - 1;
    std::vector<float> curves(curveCount * 8);
    for (size_t i = 0; i < curveCount; ++i) {
        const size_t k0 = i, k1 = (i + 1) % knots;
        float* c = &curves[i * 8];
        c[0] = world[k0 * 6 + 2], c[1] = world[k0 * 6 + 3];  // knot
        c[2] = world[k0 * 6 + 4], c[3] = world[k0 * 6 + 5];  // its out handle
        c[4] = world[k1 * 6 + 0], c[5] = world[k1 * 6 + 1];  // the next knot's in handle
        c[6] = world[k1 * 6 + 2], c[7] = world[k1 * 6 + 3];  // the next knot
    }

    // Where each curve ends along the path, and for arc-length measuring,
    // the running length at each sample.
    std::vector<float> ends(curveCount);
    std::vector<float> samples;
    std::vector<CurvePoint> sampled;  // the point at each sample
    if (path->constantSpeed) {
        samples.resize(curveCount * kCurveSamples);
        sampled.resize(curveCount * kCurveSamples);
        float total = 0;
        for (size_t i = 0; i < curveCount; ++i) {
            float px = curves[i * 8], py = curves[i * 8 + 1];
            for (int s = 1; s <= kCurveSamples; ++s) {
                const CurvePoint p = PointOnCurve(&curves[i * 8], static_cast<float>(s) / kCurveSamples);
                total += std::sqrt((p.x - px) * (p.x - px) + (p.y - py) * (p.y - py));
                // The samples hold distances from the start of the path, not of the curve, so they
                // can be searched with a path distance directly.
                samples[i * kCurveSamples + static_cast<size_t>(s - 1)] = total;
                sampled[i * kCurveSamples + static_cast<size_t>(s - 1)] = p;
                px = p.x, py = p.y;
            }
            ends[i] = total;
        }
    } else {
        // The stored lengths are used as running totals too. A curve without an entry repeats the
        // total before it and so counts as having no length.
        for (size_t i = 0; i < curveCount; ++i)
            ends[i] = i < path->lengths.size() ? path->lengths[i] : (i > 0 ? ends[i - 1] : 0);
    }
    const float pathLength = ends.empty() ? 0 : ends.back();
    if (pathLength <= 0) return;

    auto at = [&](float distance) -> CurvePoint {
        if (path->closed) {
            distance = std::fmod(distance, pathLength);
            // fmod keeps the sign of its input: on a path of length 100, -30 stays -30 and becomes
            // 70 here.
            if (distance < 0) distance += pathLength;
        } else if (distance < 0) {
            // Before the start: straight on backwards from the first knot.
            const float r = std::atan2(curves[3] - curves[1], curves[2] - curves[0]);
            return {curves[0] + distance * std::cos(r), curves[1] + distance * std::sin(r), r};
        } else if (distance > pathLength) {
            const float* c = &curves[(curveCount - 1) * 8];
            const float r = std::atan2(c[7] - c[5], c[6] - c[4]);
            const float past = distance - pathLength;
            return {c[6] + past * std::cos(r), c[7] + past * std::sin(r), r};
        }
        // The first curve whose end is not before the distance. With ends at 40 and 100, a
        // distance of 40 still belongs to curve 0 and 41 to curve 1.
        size_t curve = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), distance) - ends.begin());
        if (curve >= curveCount) curve = curveCount - 1;
        const float start = curve > 0 ? ends[curve - 1] : 0;
        float t;
        if (path->constantSpeed) {
            const float* s = &samples[curve * kCurveSamples];
            size_t k = static_cast<size_t>(std::lower_bound(s, s + kCurveSamples, distance) - s);
            if (k >= kCurveSamples) k = kCurveSamples - 1;
            // Sample k is the point at t = (k + 1) / kCurveSamples, so what comes before sample 0
            // is the start of the curve, not a sample.
            const float before = k > 0 ? s[k - 1] : start, span = s[k] - before;
            const float within = std::clamp(span > 0 ? (distance - before) / span : 0.0f, 0.0f, 1.0f);
            // Along the measured chord, so that equal distances are equal
            // steps; the direction is the curve's there.
            const CurvePoint& to = sampled[curve * kCurveSamples + k];
            const float fromX = k > 0 ? sampled[curve * kCurveSamples + k - 1].x : curves[curve * 8];
            const float fromY = k > 0 ? sampled[curve * kCurveSamples + k - 1].y : curves[curve * 8 + 1];
            t = (static_cast<float>(k) + within) / kCurveSamples;
            CurvePoint p = PointOnCurve(&curves[curve * 8], t);
            p.x = fromX + (to.x - fromX) * within;
            p.y = fromY + (to.y - fromY) * within;
            return p;
        } else {
            const float span = ends[curve] - start;
            t = span > 0 ? (distance - start) / span : 0;
        }
        return PointOnCurve(&curves[curve * 8], std::clamp(t, 0.0f, 1.0f));
    };

    const size_t boneCount = data.bones.size();
    const bool chain = data.rotateMode != RotateMode::Tangent;
    const bool scale = data.rotateMode == RotateMode::ChainScale;
    // Gaps between the bones' places; chains also place a point past the
    // last bone for it to point at.
    std::vector<float> spaces(boneCount + 1, 0.0f), lengths(boneCount, 0.0f);
    for (size_t i = 0; i < boneCount; ++i) {
        const Bone& bone = bones[static_cast<size_t>(data.bones[i])];
        const float setupLength = bone.data->length;
        const float wx = setupLength * bone.a, wy = setupLength * bone.c;
        const float length = std::sqrt(wx * wx + wy * wy);
        lengths[i] = length;
        switch (data.spacingMode) {
            case SpacingMode::Length:
                // The spacing is scaled along with the bone: a setup length of 50 drawn at 100,
                // with spacing 10, gives a gap of 120.
                spaces[i + 1] = setupLength > 0.0001f ? (setupLength + constraint.spacing) * length / setupLength
                                                      : constraint.spacing;
                break;
            case SpacingMode::Fixed:
                spaces[i + 1] = constraint.spacing;
                break;
            case SpacingMode::Percent:
                spaces[i + 1] = constraint.spacing * pathLength;
                break;
        }
    }
    float position = constraint.position;
    if (data.positionMode == PositionMode::Percent) position *= pathLength;
    std::vector<CurvePoint> places(boneCount + 1);
    for (size_t i = 0; i <= boneCount; ++i) {
        // spaces[0] is 0, so the first bone sits at position itself and each later place adds its
        // gap to the sum.
        position += spaces[i];
        places[i] = at(position);
    }

    const Bone& pathBone = bones[static_cast<size_t>(slot.bone)];
    // Only the plain chain without an offset follows the real tips. In the other cases each bone
    // starts at its own place on the path.
    const bool tip = data.rotateMode == RotateMode::Chain && data.offsetRotation == 0;
    const float offsetRotation =
        data.offsetRotation * kRadians * (pathBone.a * pathBone.d - pathBone.b * pathBone.c > 0 ? 1.0f : -1.0f);
    float boneX = places[0].x, boneY = places[0].y;
    for (size_t i = 0; i < boneCount; ++i) {
        const int index = data.bones[i];
        Bone& bone = bones[static_cast<size_t>(index)];
        bone.worldX += (boneX - bone.worldX) * translateMix;
        bone.worldY += (boneY - bone.worldY) * translateMix;
        const float nextX = places[i + 1].x, nextY = places[i + 1].y;
        const float dx = nextX - boneX, dy = nextY - boneY;
        if (scale && lengths[i] > 0.0001f) {
            // Stretches the x axis so that the bone spans the gap to the next place: a length of
            // 50 and a gap of 60 at full mix give 1.2.
            const float s = (std::sqrt(dx * dx + dy * dy) / lengths[i] - 1) * rotateMix + 1;
            bone.a *= s;
            bone.c *= s;
        }
        boneX = nextX, boneY = nextY;
        if (rotateMix > 0) {
            float r = (chain ? std::atan2(dy, dx) : places[i].rotation) - std::atan2(bone.c, bone.a);
            if (tip) {
                // The next bone starts where this one's tip lands once turned.
                const float cosine = std::cos(r), sine = std::sin(r), length = bone.data->length;
                // At rotateMix 1 this replaces the next place on the path with the turned tip of
                // this bone; at 0.5 the next bone starts halfway between the two.
                boneX += (length * (cosine * bone.a - sine * bone.c) - dx) * rotateMix;
                boneY += (length * (sine * bone.a + cosine * bone.c) - dy) * rotateMix;
            } else {
                r += offsetRotation;
            }
            RotateWorld(&bone, WrapRadians(r) * rotateMix);
        }
        m_appliedValid[static_cast<size_t>(index)] = false;
    }
}

}  // namespace skel
