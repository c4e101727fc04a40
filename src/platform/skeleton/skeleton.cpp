// Posed skeletons: bones in world space, slots with their attachments and
// colours, skins, and the world positions of attachments.
#include <cmath>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

constexpr float kRadians = 3.14159265358979323846f / 180.0f;

struct Matrix {
    float a, b, c, d;
};

Matrix Multiply(const Matrix& p, const Matrix& l) {
    return {p.a * l.a + p.b * l.c, p.a * l.b + p.b * l.d, p.c * l.a + p.d * l.c, p.c * l.b + p.d * l.d};
}

}  // namespace

bool Skeleton::yDown = false;

void Attachment::UpdateRegion() {
    // The kept part of a whitespace-stripped region sits inside the
    // original rectangle; the attachment's size stretches the original.
    float originalWidth = region.originalWidth > 0 ? static_cast<float>(region.originalWidth) : width;
    float originalHeight = region.originalHeight > 0 ? static_cast<float>(region.originalHeight) : height;
    float regionScaleX = originalWidth != 0 ? width / originalWidth * scaleX : scaleX;
    float regionScaleY = originalHeight != 0 ? height / originalHeight * scaleY : scaleY;
    float keptWidth = region.originalWidth > 0 ? static_cast<float>(region.width) : width;
    float keptHeight = region.originalHeight > 0 ? static_cast<float>(region.height) : height;
    float x1 = -width / 2 * scaleX + static_cast<float>(region.offsetX) * regionScaleX;
    float y1 = -height / 2 * scaleY + static_cast<float>(region.offsetY) * regionScaleY;
    float x2 = x1 + keptWidth * regionScaleX;
    float y2 = y1 + keptHeight * regionScaleY;
    float cosine = std::cos(rotation * kRadians), sine = std::sin(rotation * kRadians);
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
    return std::sqrt(a * a + c * c);
}
float Bone::WorldScaleY() const {
    return std::sqrt(b * b + d * d);
}

void Slot::SetAttachment(Attachment* a) {
    if (a == attachment) return;
    attachment = a;
    deform.clear();
}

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
    SetSlotsToSetupPose();
}

void Skeleton::UpdateWorldTransform() {
    const float fx = flipX ? -1.0f : 1.0f;
    const float fy = flipY != yDown ? -1.0f : 1.0f;
    for (Bone& bone : bones) {
        const float rx = (bone.rotation + bone.shearX) * kRadians;
        const float ry = (bone.rotation + 90 + bone.shearY) * kRadians;
        const Matrix local{std::cos(rx) * bone.scaleX, std::cos(ry) * bone.scaleY, std::sin(rx) * bone.scaleX,
                           std::sin(ry) * bone.scaleY};
        Matrix world;
        if (bone.parent < 0) {
            world = {fx * local.a, fx * local.b, fy * local.c, fy * local.d};
            bone.worldX = fx * bone.x + x;
            bone.worldY = fy * bone.y + y;
        } else {
            const Bone& p = bones[static_cast<size_t>(bone.parent)];
            bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
            bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
            const Inherit inherit = bone.data->inherit;
            if (inherit == Inherit::Normal) {
                bone.a = p.a * local.a + p.b * local.c;
                bone.b = p.a * local.b + p.b * local.d;
                bone.c = p.c * local.a + p.d * local.c;
                bone.d = p.c * local.b + p.d * local.d;
                continue;
            }
            // The parent's transform seen without the skeleton's own flips.
            const Matrix q{fx * p.a, fx * p.b, fy * p.c, fy * p.d};
            Matrix kept{1, 0, 0, 1};
            switch (inherit) {
                case Inherit::Normal:
                case Inherit::OnlyTranslation:
                    break;
                case Inherit::NoRotationOrReflection: {
                    // The amounts of the parent's scale, without its turn,
                    // shear or mirroring.
                    float sx = std::sqrt(q.a * q.a + q.c * q.c);
                    float sy = sx > 1e-6f ? std::fabs(q.a * q.d - q.b * q.c) / sx : std::sqrt(q.b * q.b + q.d * q.d);
                    kept = {sx, 0, 0, sy};
                    break;
                }
                case Inherit::NoScale:
                case Inherit::NoScaleOrReflection: {
                    // The direction of the parent's x axis; with NoScale also
                    // its mirroring.
                    float angle = std::atan2(q.c, q.a);
                    float mirror = inherit == Inherit::NoScale && q.a * q.d - q.b * q.c < 0 ? -1.0f : 1.0f;
                    float cosine = std::cos(angle), sine = std::sin(angle);
                    kept = {cosine, -sine * mirror, sine, cosine * mirror};
                    break;
                }
            }
            Matrix m = Multiply(kept, local);
            world = {fx * m.a, fx * m.b, fy * m.c, fy * m.d};
        }
        bone.a = world.a;
        bone.b = world.b;
        bone.c = world.c;
        bone.d = world.d;
    }
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone& bone : bones)
        bone.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
    drawOrder.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        drawOrder[i] = static_cast<int>(i);
        Slot& slot = slots[i];
        slot.colour = slot.data->colour;
        slot.SetAttachment(slot.data->attachment.empty() ? nullptr
                                                         : GetAttachment(static_cast<int>(i), slot.data->attachment));
        slot.deform.clear();
    }
}

void Skeleton::SetSkin(Skin* skin) {
    if (skin == m_skin) return;
    if (skin != nullptr) {
        if (m_skin != nullptr) {
            // Attachments of the old skin that are showing give way to the
            // new skin's attachments of the same names.
            for (const auto& [key, attachment] : m_skin->Entries()) {
                Slot& slot = slots[static_cast<size_t>(key.first)];
                if (slot.attachment != attachment.get()) continue;
                if (Attachment* replacement = skin->Get(key.first, key.second)) slot.SetAttachment(replacement);
            }
        } else {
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
    if (m_data->defaultSkin != nullptr) return m_data->defaultSkin->Get(slot, name);
    return nullptr;
}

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

void Skeleton::ComputeWorldVertices(const Slot& slot, std::vector<float>* out) const {
    out->clear();
    const Attachment* attachment = slot.attachment;
    if (attachment == nullptr) return;
    const Bone& bone = bones[static_cast<size_t>(slot.bone)];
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
    size_t b = 0, v = 0, f = 0;
    for (int i = 0; i < set.count; ++i) {
        float wx = 0, wy = 0;
        int n = set.bones[b++];
        for (int j = 0; j < n; ++j, v += 3, f += 2) {
            const Bone& weighted = bones[static_cast<size_t>(set.bones[b++])];
            float px = set.values[v], py = set.values[v + 1], weight = set.values[v + 2];
            if (deformed) px += slot.deform[f], py += slot.deform[f + 1];
            wx += (weighted.a * px + weighted.b * py + weighted.worldX) * weight;
            wy += (weighted.c * px + weighted.d * py + weighted.worldY) * weight;
        }
        (*out)[2 * i] = wx;
        (*out)[2 * i + 1] = wy;
    }
}

}  // namespace skel
