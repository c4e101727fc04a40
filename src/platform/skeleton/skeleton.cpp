// Posed skeletons: bones in world space, slots with their attachments and
// colours, skins, and the world positions of attachments.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

constexpr float kRadians = 3.14159265358979323846f / 180.0f;

// The columns (a, c) and (b, d) are where the x and y axes end up.
struct Matrix {
    float a, b, c, d;
};

Matrix Multiply(const Matrix& p, const Matrix& l) {
    return {p.a * l.a + p.b * l.c, p.a * l.b + p.b * l.d, p.c * l.a + p.d * l.c, p.c * l.b + p.d * l.d};
}

}  // namespace

bool Skeleton::yDown = false;

// Works out the four corners in the bone's space and their texture coordinates in the same order.
// ComputeWorldVertices reads offset as it stands, so this has to run again after the size, scale,
// rotation, position or region changes.
void Attachment::UpdateRegion() {
    // The kept part of a whitespace-stripped region sits inside the
    // original rectangle; the attachment's size stretches the original.
    float originalWidth = region.originalWidth > 0 ? static_cast<float>(region.originalWidth) : width;
    float originalHeight = region.originalHeight > 0 ? static_cast<float>(region.originalHeight) : height;
    // Units per original pixel. A width of 200 over an original of 100 at scale 1 gives 2, and a
    // kept part 60 wide at offset 20 then runs from -60 to 60.
    float regionScaleX = originalWidth != 0 ? width / originalWidth * scaleX : scaleX;
    float regionScaleY = originalHeight != 0 ? height / originalHeight * scaleY : scaleY;
    float keptWidth = region.originalWidth > 0 ? static_cast<float>(region.width) : width;
    float keptHeight = region.originalHeight > 0 ? static_cast<float>(region.height) : height;
    float x1 = -width / 2 * scaleX + static_cast<float>(region.offsetX) * regionScaleX;
    float y1 = -height / 2 * scaleY + static_cast<float>(region.offsetY) * regionScaleY;
    float x2 = x1 + keptWidth * regionScaleX;
    float y2 = y1 + keptHeight * regionScaleY;
    float cosine = std::cos(rotation * kRadians), sine = std::sin(rotation * kRadians);
    // Bottom left, top left, top right, bottom right, with y up and positive scales. Both texture
    // tables below follow this order.
    const float corners[8] = {x1, y1, x1, y2, x2, y2, x2, y1};
    for (int i = 0; i < 4; ++i) {
        float px = corners[2 * i], py = corners[2 * i + 1];
        offset[2 * i] = px * cosine - py * sine + x;
        offset[2 * i + 1] = px * sine + py * cosine + y;
    }
    const float u = region.u, v = region.v, u2 = region.u2, v2 = region.v2;
    if (region.degrees == 90) {
        // Turned a quarter clockwise on the page: the image's left edge is
        // the packed top edge.
        const float turned[8] = {u, v, u2, v, u2, v2, u, v2};
        for (int i = 0; i < 8; ++i)
            regionUVs[i] = turned[i];
    } else {
        const float upright[8] = {u, v2, u, v, u2, v, u2, v2};
        for (int i = 0; i < 8; ++i)
            regionUVs[i] = upright[i];
    }
}

void Bone::SetToSetupPose() {
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
    shearX = data->shearX;
    shearY = data->shearY;
}

float Bone::WorldRotation() const {
    return std::atan2(c, a) / kRadians;
}
float Bone::WorldScaleX() const {
    // A length, so a mirrored bone does not show a negative scale here.
    return std::sqrt(a * a + c * c);
}
float Bone::WorldScaleY() const {
    return std::sqrt(b * b + d * d);
}

void Slot::SetAttachment(Attachment* a) {
    // Setting the attachment that is already showing keeps its deform.
    if (a == attachment) return;
    // Linked meshes that take their parent's deform keys keep the deform
    // when one replaces another.
    const bool sameDeform = a != nullptr && attachment != nullptr && a->DeformSource() == attachment->DeformSource();
    attachment = a;
    if (!sameDeform) deform.clear();
}

// Keeps pointers into data for its bones, slots and constraints, so data must outlive the skeleton
// and those lists must not be resized. Bones and constraints have to exist before BuildUpdateOrder
// runs. World matrices are not worked out here; that takes a call to UpdateWorldTransform.
Skeleton::Skeleton(const SkeletonData* data) : m_data(data) {
    bones.resize(data->bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        bones[i].data = &data->bones[i];
        bones[i].parent = data->bones[i].parent;
        bones[i].SetToSetupPose();
    }
    slots.resize(data->slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].data = &data->slots[i];
        slots[i].bone = data->slots[i].bone;
    }
    for (const IkConstraintData& c : data->ikConstraints)
        ikConstraints.push_back(IkConstraint{&c});
    for (const TransformConstraintData& c : data->transformConstraints)
        transformConstraints.push_back(TransformConstraint{&c});
    for (const PathConstraintData& c : data->pathConstraints)
        pathConstraints.push_back(PathConstraint{&c});
    m_appliedValid.assign(bones.size(), true);
    BuildUpdateOrder();
    SetToSetupPose();
}

// Fills m_updates, the list that UpdateWorldTransform plays back. It depends on parents and
// constraint data, not on the pose, so posing needs no rebuild. With a constraint that moves an
// arm, the list runs: target, arm, constraint, then the hand below the arm, each bone preceded by
// its ancestors.
void Skeleton::BuildUpdateOrder() {
    // Constraints run in their order; each after the bones it reads and
    // before the bones below the ones it moves, which are placed again.
    struct Pending {
        Step step;
        int index, order;
    };
    std::vector<Pending> constraints;
    for (size_t i = 0; i < ikConstraints.size(); ++i)
        constraints.push_back({Step::Ik, static_cast<int>(i), ikConstraints[i].data->order});
    for (size_t i = 0; i < transformConstraints.size(); ++i)
        constraints.push_back({Step::Transform, static_cast<int>(i), transformConstraints[i].data->order});
    for (size_t i = 0; i < pathConstraints.size(); ++i)
        constraints.push_back({Step::Path, static_cast<int>(i), pathConstraints[i].data->order});
    // The sort is stable, so constraints of equal order run IK first, then transform, then path,
    // and within a kind as they are listed.
    std::stable_sort(constraints.begin(), constraints.end(),
                     [](const Pending& l, const Pending& r) { return l.order < r.order; });

    std::vector<std::vector<int>> children(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].parent >= 0) children[static_cast<size_t>(bones[i].parent)].push_back(static_cast<int>(i));
    std::vector<bool> placed(bones.size(), false);
    m_updates.clear();
    auto place = [&](auto&& self, int bone) -> void {
        if (bone < 0 || placed[static_cast<size_t>(bone)]) return;
        // Parents come first, because a bone's matrix is built from its parent's finished one. A
        // negative index ends the climb.
        self(self, bones[static_cast<size_t>(bone)].parent);
        placed[static_cast<size_t>(bone)] = true;
        m_updates.push_back({Step::Bone, bone});
    };
    auto unplaceBelow = [&](auto&& self, int bone) -> void {
        // The whole subtree counts as not placed again, so those bones are added once more when
        // next needed or at the end. A bone can therefore appear in m_updates more than once.
        for (int child : children[static_cast<size_t>(bone)]) {
            placed[static_cast<size_t>(child)] = false;
            self(self, child);
        }
    };
    for (const Pending& c : constraints) {
        const std::vector<int>* moved = nullptr;
        if (c.step == Step::Ik) {
            const IkConstraintData& d = *ikConstraints[static_cast<size_t>(c.index)].data;
            place(place, d.target);
            moved = &d.bones;
        } else if (c.step == Step::Transform) {
            const TransformConstraintData& d = *transformConstraints[static_cast<size_t>(c.index)].data;
            place(place, d.target);
            moved = &d.bones;
        } else {
            const PathConstraintData& d = *pathConstraints[static_cast<size_t>(c.index)].data;
            // For a path the target is a slot, so the bone that carries the slot is placed.
            place(place, m_data->slots[static_cast<size_t>(d.target)].bone);
            // A weighted path hangs from bones of its own, in any skin.
            for (const auto& skin : m_data->skins)
                for (const auto& [key, attachment] : skin->Entries())
                    if (key.first == d.target && attachment->type == AttachmentType::Path)
                        for (size_t i = 0; attachment->vertices.Weighted() && i < attachment->vertices.bones.size();) {
                            // The list is a count followed by that many bone indices, vertex after
                            // vertex. SetSkin does not rebuild the order, so the paths of all the
                            // listed skins are taken in here.
                            int n = attachment->vertices.bones[i++];
                            for (int j = 0; j < n; ++j)
                                place(place, attachment->vertices.bones[i++]);
                        }
            moved = &d.bones;
        }
        for (int bone : *moved)
            place(place, bone);
        m_updates.push_back({c.step, c.index});
        // Unplacing and marking are separate loops because one moved bone can be the child of
        // another: with two-bone IK the parent's pass unplaces the child, and the next loop marks
        // it again.
        for (int bone : *moved)
            unplaceBelow(unplaceBelow, bone);
        // The moved bones keep what the constraint made of them.
        for (int bone : *moved)
            placed[static_cast<size_t>(bone)] = true;
    }
    for (size_t i = 0; i < bones.size(); ++i)
        place(place, static_cast<int>(i));
}

// Gives the space that a bone's local values live in. a to d carry rotation and scale as far as
// the inherit mode allows. ta to td serve the position and stay the parent's full matrix, so a
// bone that inherits less still keeps its place on the parent.
Skeleton::Frame Skeleton::ParentFrame(const Bone& bone) const {
    const float fx = flipX ? -1.0f : 1.0f;
    const float fy = flipY != yDown ? -1.0f : 1.0f;
    if (bone.parent < 0) return {fx, 0, 0, fy, fx, 0, 0, fy, x, y};
    const Bone& p = bones[static_cast<size_t>(bone.parent)];
    Frame f{p.a, p.b, p.c, p.d, p.a, p.b, p.c, p.d, p.worldX, p.worldY};
    const Inherit inherit = bone.data->inherit;
    if (inherit == Inherit::Normal) return f;
    // The parent's transform seen without the skeleton's own flips.
    const Matrix q{fx * p.a, fx * p.b, fy * p.c, fy * p.d};
    Matrix kept{1, 0, 0, 1};
    switch (inherit) {
        case Inherit::Normal:
        case Inherit::OnlyTranslation:
            break;
        case Inherit::NoRotationOrReflection: {
            // The amounts of the parent's scale, without its turn, shear or
            // mirroring.
            float sx = std::sqrt(q.a * q.a + q.c * q.c);
            // The determinant over the length of x is the y scale with any shear left out: a
            // turned parent scaled 2 by 3 gives 6 / 2 = 3. When x has collapsed, the length of the
            // y column is used.
            float sy = sx > 1e-6f ? std::fabs(q.a * q.d - q.b * q.c) / sx : std::sqrt(q.b * q.b + q.d * q.d);
            kept = {sx, 0, 0, sy};
            break;
        }
        case Inherit::NoScale:
        case Inherit::NoScaleOrReflection: {
            // The direction of the parent's x axis; with NoScale also its
            // mirroring.
            float angle = std::atan2(q.c, q.a);
            float mirror = inherit == Inherit::NoScale && q.a * q.d - q.b * q.c < 0 ? -1.0f : 1.0f;
            float cosine = std::cos(angle), sine = std::sin(angle);
            kept = {cosine, -sine * mirror, sine, cosine * mirror};
            break;
        }
    }
    f.a = fx * kept.a, f.b = fx * kept.b, f.c = fy * kept.c, f.d = fy * kept.d;
    return f;
}

// Places one bone from the given local values and records them as its applied values. The pose
// fields are not touched, so constraints can call this without losing the pose. The parent's world
// matrix must be current, and children are not updated.
void Skeleton::UpdateBoneWith(int index, float bx, float by, float rotation, float scaleX, float scaleY, float shearX,
                              float shearY) {
    Bone& bone = bones[static_cast<size_t>(index)];
    const float rx = (rotation + shearX) * kRadians;
    // The y axis starts a quarter turn ahead of x, and each shear turns its own axis alone.
    const float ry = (rotation + 90 + shearY) * kRadians;
    const Matrix local{std::cos(rx) * scaleX, std::cos(ry) * scaleY, std::sin(rx) * scaleX, std::sin(ry) * scaleY};
    Frame f;
    if (bone.parent >= 0 && bone.data->inherit == Inherit::Normal) {
        // The common case, without the flips and inheritance modes.
        const Bone& p = bones[static_cast<size_t>(bone.parent)];
        f = {p.a, p.b, p.c, p.d, p.a, p.b, p.c, p.d, p.worldX, p.worldY};
    } else {
        f = ParentFrame(bone);
    }
    // Everything is worked out before anything is stored: the stores may
    // alias the parent's values.
    const float worldX = f.ta * bx + f.tb * by + f.x, worldY = f.tc * bx + f.td * by + f.y;
    const Matrix world = Multiply({f.a, f.b, f.c, f.d}, local);
    bone.worldX = worldX, bone.worldY = worldY;
    bone.a = world.a, bone.b = world.b, bone.c = world.c, bone.d = world.d;
    bone.ax = bx, bone.ay = by, bone.arotation = rotation, bone.ascaleX = scaleX, bone.ascaleY = scaleY;
    bone.ashearX = shearX, bone.ashearY = shearY;
    m_appliedValid[static_cast<size_t>(index)] = 1;
}

// Recovers local values from a world matrix that a constraint wrote directly, the reverse of
// UpdateBoneWith, against the parent's present matrix. They need not be the values the bone was
// posed with, since different mixes of rotation, scale and shear can give the same matrix.
void Skeleton::UpdateAppliedTransform(int index) {
    Bone& bone = bones[static_cast<size_t>(index)];
    m_appliedValid[static_cast<size_t>(index)] = true;
    const Frame f = ParentFrame(bone);
    // Position: undo the parent's full transform.
    const float tdet = f.ta * f.td - f.tb * f.tc;
    const float px = bone.worldX - f.x, py = bone.worldY - f.y;
    // A parent squashed flat cannot be undone, so ax and ay keep their earlier values.
    if (std::fabs(tdet) > 1e-12f) {
        bone.ax = (px * f.td - py * f.tb) / tdet;
        bone.ay = (py * f.ta - px * f.tc) / tdet;
    }
    // The local matrix, then rotation, scale and shear of y with no shear of x.
    const float det = f.a * f.d - f.b * f.c;
    if (std::fabs(det) < 1e-12f) return;
    const float ia = f.d / det, ib = -f.b / det, ic = -f.c / det, id = f.a / det;
    const float la = ia * bone.a + ib * bone.c, lb = ia * bone.b + ib * bone.d;
    const float lc = ic * bone.a + id * bone.c, ld = ic * bone.b + id * bone.d;
    // Rotation and two shears are one angle more than the matrix can tell apart. Fixing ashearX at
    // 0 settles the split.
    bone.ashearX = 0;
    bone.ascaleX = std::sqrt(la * la + lc * lc);
    if (bone.ascaleX > 1e-6f) {
        const float r = std::atan2(lc, la);
        bone.arotation = r / kRadians;
        // The y column turned back by the rotation: scaleY (-sin shear, cos shear).
        const float cosine = std::cos(r), sine = std::sin(r);
        const float yb = cosine * lb + sine * ld, yd = -sine * lb + cosine * ld;
        float sy = std::sqrt(yb * yb + yd * yd);
        // A mirror is put on y, as ascaleX is a length and never negative. A bone posed with
        // scaleX -1 and scaleY 1 comes back turned by 180 degrees with ascaleY -1.
        if (la * ld - lb * lc < 0) sy = -sy;
        bone.ascaleY = sy;
        bone.ashearY = sy != 0 ? std::atan2(-yb / sy, yd / sy) / kRadians : 0;
    } else {
        bone.ascaleX = 0;
        bone.ascaleY = std::sqrt(lb * lb + ld * ld);
        bone.ashearY = 0;
        bone.arotation = 90 - std::atan2(ld, lb) / kRadians;
    }
}

void Skeleton::EnsureApplied(int index) {
    // The conversion runs once per change at most, since UpdateAppliedTransform marks the values
    // valid again.
    if (!m_appliedValid[static_cast<size_t>(index)]) UpdateAppliedTransform(index);
}

// Plays back m_updates to bring the world matrices in line with the pose and the constraint
// settings. Call it after changing either and before ComputeWorldVertices or the world getters,
// which only read the stored matrices.
void Skeleton::UpdateWorldTransform() {
    for (const Update& u : m_updates) {
        switch (u.step) {
            case Step::Bone: {
                // Every bone is placed from its pose before any constraint
                // reads or moves it, and not placed again after one moved it.
                Bone& b = bones[static_cast<size_t>(u.index)];
                // Roots need the skeleton's own position and flips, and the other inherit modes a
                // reduced parent matrix; ParentFrame supplies both.
                if (b.parent < 0 || b.data->inherit != Inherit::Normal) {
                    UpdateBoneWith(u.index, b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY);
                    break;
                }
                // The common case worked out here, as it is most of posing.
                const Bone& p = bones[static_cast<size_t>(b.parent)];
                // This is the same arithmetic as in UpdateBoneWith. The two must be changed
                // together, or a bone would land differently depending on which one placed it.
                const float rx = (b.rotation + b.shearX) * kRadians, ry = (b.rotation + 90 + b.shearY) * kRadians;
                const float la = std::cos(rx) * b.scaleX, lb = std::cos(ry) * b.scaleY;
                const float lc = std::sin(rx) * b.scaleX, ld = std::sin(ry) * b.scaleY;
                const float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
                const float worldX = pa * b.x + pb * b.y + p.worldX, worldY = pc * b.x + pd * b.y + p.worldY;
                b.a = pa * la + pb * lc, b.b = pa * lb + pb * ld, b.c = pc * la + pd * lc, b.d = pc * lb + pd * ld;
                b.worldX = worldX, b.worldY = worldY;
                b.ax = b.x, b.ay = b.y, b.arotation = b.rotation, b.ascaleX = b.scaleX, b.ascaleY = b.scaleY;
                b.ashearX = b.shearX, b.ashearY = b.shearY;
                m_appliedValid[static_cast<size_t>(u.index)] = 1;
                break;
            }
            case Step::Ik:
                ApplyIk(ikConstraints[static_cast<size_t>(u.index)]);
                break;
            case Step::Transform:
                ApplyTransform(transformConstraints[static_cast<size_t>(u.index)]);
                break;
            case Step::Path:
                ApplyPath(pathConstraints[static_cast<size_t>(u.index)]);
                break;
        }
    }
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone& bone : bones)
        bone.SetToSetupPose();
    // The skeleton holds its own copies of the constraint settings, which can differ from the
    // data, so they are reset along with the bones.
    for (IkConstraint& c : ikConstraints) {
        c.mix = c.data->mix, c.softness = c.data->softness, c.bendDirection = c.data->bendDirection;
        c.compress = c.data->compress, c.stretch = c.data->stretch;
    }
    for (TransformConstraint& c : transformConstraints) {
        c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
        c.scaleMix = c.data->scaleMix, c.shearMix = c.data->shearMix;
    }
    for (PathConstraint& c : pathConstraints) {
        c.position = c.data->position, c.spacing = c.data->spacing;
        c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
    }
}

void Skeleton::SetSlotsToSetupPose() {
    drawOrder.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        drawOrder[i] = static_cast<int>(i);
        Slot& slot = slots[i];
        slot.colour = slot.data->colour;
        slot.dark = slot.data->dark;
        // An empty name means no attachment. Other names are looked up through the current skin,
        // so a skin has to be set first for its attachments to show.
        slot.SetAttachment(slot.data->attachment.empty() ? nullptr
                                                         : GetAttachment(static_cast<int>(i), slot.data->attachment));
        // SetAttachment keeps the deform when the attachment is unchanged or shares its deform
        // source, so it is cleared here in every case.
        slot.deform.clear();
    }
}

// The skin is kept as a plain pointer and must stay alive while it is set. Passing null only drops
// the skin; attachments that are showing stay until they are set again.
void Skeleton::SetSkin(Skin* skin) {
    if (skin == m_skin) return;
    if (skin != nullptr) {
        if (m_skin != nullptr) {
            // Attachments of the old skin that are showing give way to the
            // new skin's attachments of the same names.
            for (const auto& [key, attachment] : m_skin->Entries()) {
                Slot& slot = slots[static_cast<size_t>(key.first)];
                // A slot that shows something else by now is left alone. One whose attachment has
                // no namesake in the new skin keeps the old one.
                if (slot.attachment != attachment.get()) continue;
                if (Attachment* replacement = skin->Get(key.first, key.second)) slot.SetAttachment(replacement);
            }
        } else {
            // Coming from no skin, slots take the setup attachments that the new skin provides,
            // whatever they show at the moment.
            for (size_t i = 0; i < slots.size(); ++i) {
                const std::string& name = slots[i].data->attachment;
                if (name.empty()) continue;
                if (Attachment* attachment = skin->Get(static_cast<int>(i), name)) slots[i].SetAttachment(attachment);
            }
        }
    }
    m_skin = skin;
}

bool Skeleton::SetSkin(const std::string& name) {
    Skin* skin = m_data->FindSkin(name);
    if (skin == nullptr) return false;
    SetSkin(skin);
    return true;
}

Attachment* Skeleton::GetAttachment(int slot, const std::string& name) const {
    if (m_skin != nullptr)
        if (Attachment* attachment = m_skin->Get(slot, name)) return attachment;
    // The default skin fills in for names that the current skin lacks.
    if (m_data->defaultSkin != nullptr) return m_data->defaultSkin->Get(slot, name);
    return nullptr;
}

// An empty attachment name clears the slot. An unknown slot or attachment name returns false and
// changes nothing.
bool Skeleton::SetAttachment(const std::string& slotName, const std::string& attachmentName) {
    int index = m_data->FindSlot(slotName);
    if (index < 0) return false;
    Slot& slot = slots[static_cast<size_t>(index)];
    if (attachmentName.empty()) {
        slot.SetAttachment(nullptr);
        return true;
    }
    Attachment* attachment = GetAttachment(index, attachmentName);
    if (attachment == nullptr) return false;
    slot.SetAttachment(attachment);
    return true;
}

Bone* Skeleton::FindBone(const std::string& name) {
    int index = m_data->FindBone(name);
    return index < 0 ? nullptr : &bones[static_cast<size_t>(index)];
}

// Replaces the contents of out with x, y pairs: one for a point, four for a region and one per
// vertex otherwise. It is left empty when the slot shows nothing. The bones' world matrices must
// be current.
void Skeleton::ComputeWorldVertices(const Slot& slot, std::vector<float>* out) const {
    out->clear();
    const Attachment* attachment = slot.attachment;
    if (attachment == nullptr) return;
    const Bone& bone = bones[static_cast<size_t>(slot.bone)];
    if (attachment->type == AttachmentType::Point) {
        float rotation = 0;
        out->resize(2);
        PointWorld(*attachment, bone, &(*out)[0], &(*out)[1], &rotation);
        return;
    }
    if (attachment->type == AttachmentType::Region) {
        out->resize(8);
        for (int i = 0; i < 4; ++i) {
            float px = attachment->offset[2 * i], py = attachment->offset[2 * i + 1];
            (*out)[2 * i] = bone.a * px + bone.b * py + bone.worldX;
            (*out)[2 * i + 1] = bone.c * px + bone.d * py + bone.worldY;
        }
        return;
    }
    const VertexSet& set = attachment->vertices;
    // A deform whose length does not match this attachment's vertices is ignored and the
    // undeformed shape is used.
    const bool deformed = static_cast<int>(slot.deform.size()) == set.DeformLength() && !slot.deform.empty();
    out->resize(static_cast<size_t>(set.count) * 2);
    if (!set.Weighted()) {
        for (int i = 0; i < set.count; ++i) {
            float px = set.values[2 * i], py = set.values[2 * i + 1];
            if (deformed) px += slot.deform[2 * i], py += slot.deform[2 * i + 1];
            (*out)[2 * i] = bone.a * px + bone.b * py + bone.worldX;
            (*out)[2 * i + 1] = bone.c * px + bone.d * py + bone.worldY;
        }
        return;
    }
    // b walks the bone list, v the triples of x, y and weight, and f the deform pairs. A vertex on
    // two bones moves them on by 3, 6 and 4.
    size_t b = 0, v = 0, f = 0;
    for (int i = 0; i < set.count; ++i) {
        float wx = 0, wy = 0;
        int n = set.bones[b++];
        for (int j = 0; j < n; ++j, v += 3, f += 2) {
            const Bone& weighted = bones[static_cast<size_t>(set.bones[b++])];
            float px = set.values[v], py = set.values[v + 1], weight = set.values[v + 2];
            if (deformed) px += slot.deform[f], py += slot.deform[f + 1];
            // Each influence has its own position in the space of its bone, and the weighted world
            // positions are added up. Weights are used as stored, not scaled to a sum of 1.
            wx += (weighted.a * px + weighted.b * py + weighted.worldX) * weight;
            wy += (weighted.c * px + weighted.d * py + weighted.worldY) * weight;
        }
        (*out)[2 * i] = wx;
        (*out)[2 * i + 1] = wy;
    }
}

void Skeleton::PointWorld(const Attachment& point, const Bone& bone, float* px, float* py, float* rotation) const {
    *px = bone.a * point.x + bone.b * point.y + bone.worldX;
    *py = bone.c * point.x + bone.d * point.y + bone.worldY;
    // The point's own direction carried through the bone's transform.
    const float cosine = std::cos(point.rotation * kRadians), sine = std::sin(point.rotation * kRadians);
    // A direction takes the matrix without the position. Uneven scale, shear or mirroring in the
    // bone bends the angle, so it cannot simply be added to the bone's rotation.
    const float dx = bone.a * cosine + bone.b * sine, dy = bone.c * cosine + bone.d * sine;
    *rotation = std::atan2(dy, dx) / kRadians;
}

}  // namespace skel
