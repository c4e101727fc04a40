/*
 * Loads skeletal sprites and poses, draws and collision-tests them. A CSkeletonSprite owns the
 * atlas and the skeleton data, while each CSkeletonInstance holds plain pointers into that data
 * and must be gone before it is freed. A draw call leads to Pose, which advances the animation,
 * places the root bone, lets the instance's event adjust bones and refreshes transforms and
 * bounds; DrawSkeleton then turns the slots into triangles. Collision tests read the bounds left
 * by the latest refresh. Skeleton_InstallHost has to run before an atlas is read, since files and
 * page textures come through its callbacks.
 */
#include "resources/skeleton_sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "graphics/image_decode.h"
#include "graphics/primitives.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "resources/skeleton_scramble.h"
#include "resources/skeleton_tint.h"
#include "resources/sprite.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_table.h"
#include "runner/event.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "script/value_getters.h"

namespace {

// Degrees to radians: 90 becomes about 1.5708.
constexpr float kRadians = 3.14159265358979323846f / 180.0f;
// The number of the EVENT_OTHER event that Pose performs on an instance before the bones' world
// transforms are worked out.
constexpr int kAnimationUpdateEvent = 58;

// The page image of the kind-2 sprite being read, for the page callback.
struct PendingPage {
    // Points into the caller's data and is not owned, so it holds only for the length of that
    // read.
    const uint8_t* png = nullptr;
    size_t length = 0;
    int32_t width = 0, height = 0;
};
// Set only while CreateFromData reads its atlas. It tells CreatePageTexture to take the image from
// memory instead of opening a file.
const PendingPage* g_pending = nullptr;

// Save area first, then the program's folder.
bool ReadGameFile(const char* name, std::string* out) {
    int64_t length = 0;
    void* bytes = nullptr;
    if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, &length);
    else if (LoadSave_BundleFileExists(name))
        bytes = LoadSave_ReadBundleFile(name, &length);
    if (bytes == nullptr) return false;
    // The contents are copied so that the block can be freed at once; a negative length counts as
    // 0.
    out->assign(static_cast<const char*>(bytes), static_cast<size_t>(std::max<int64_t>(length, 0)));
    MemoryManager_Free(bytes);
    return true;
}

int32_t TextureFromPng(const uint8_t* png, size_t length, int32_t* width, int32_t* height) {
    int32_t w = 0, h = 0;
    // The decoder is asked first, because it gives the picture's size. With no bytes or no decoded
    // picture the answer is -1, no texture, and the caller's width and height stay as they were.
    if (png == nullptr || length == 0 || PNG_DecodeCached(png, length, &w, &h, false) == nullptr) return -1;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return GR_Texture_LoadFromGameData(png, length, false);
}

void CreatePageTexture(skel::AtlasPage* page, const char* path) {
    // With a pending page the path is ignored and the size is the one recorded with the sprite,
    // not the one found in the PNG. There is one image for the whole read, so every page listed in
    // the atlas text would get it.
    if (g_pending != nullptr) {
        page->texture = TextureFromPng(g_pending->png, g_pending->length, nullptr, nullptr);
        page->width = g_pending->width;
        page->height = g_pending->height;
        return;
    }
    std::string bytes;
    // An unreadable file leaves the page as the atlas reader set it up.
    if (!ReadGameFile(path, &bytes)) return;
    int32_t w = 0, h = 0;
    page->texture = TextureFromPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    // The size is replaced only along with a texture; otherwise the page keeps the size it had.
    if (page->texture >= 0) page->width = w, page->height = h;
}

// Page textures stay in the texture table.
void DisposePageTexture(skel::AtlasPage*) {}

bool ReadFile(const char* path, std::string* contents) {
    return ReadGameFile(path, contents);
}

// The % operator keeps the sign of its left side, so -1 % 10 is -1 and becomes 9 here. n must be
// above 0.
int32_t WrapPositive(int32_t a, int32_t n) {
    int32_t m = a % n;
    return m < 0 ? m + n : m;
}

// Multiplies the slot, skeleton and draw colours, each channel limited to 0..1 and cut to a whole
// number. The draw colour has red in its low byte, the vertex has it in bits 16 to 23: 0x0000FF
// with white slot and skeleton and alpha 0.5 gives 0x7FFF0000, since 127.5 is cut to 127.
uint32_t VertexColour(const skel::Colour& slot, const skel::Colour& skeleton, uint32_t colour, float alpha) {
    auto channel = [](float value) {
        float v = std::clamp(value, 0.0f, 1.0f) * 255.0f;
        return static_cast<uint32_t>(v);
    };
    float red = static_cast<float>(colour & 0xFF) / 255.0f;
    float green = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    float blue = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    uint32_t r = channel(slot.r * skeleton.r * red), g = channel(slot.g * skeleton.g * green);
    uint32_t b = channel(slot.b * skeleton.b * blue), a = channel(slot.a * skeleton.a * alpha);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

VertexPCT* Vertices(int32_t texture, int32_t count) {
    // A texture below 0 means none: the vertices are then asked for with a null texture record.
    // The caller has to test the returned block for null.
    D3DTexture* record = texture >= 0 ? GR_Texture_GetD3DTexture(texture) : nullptr;
    return reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, record, sizeof(VertexPCT), count));
}

double RoomSpeed() {
    const CRoom* room = Room_Current();
    // Without a current room the speed is taken as 30, so that durations can still be turned into
    // frames.
    return room != nullptr ? room->m_speed : 30;
}

}  // namespace

// ---- CSkeletonSprite ----

bool CSkeletonSprite::CreateFromData(const uint8_t* bytes, uint32_t jsonLength, uint32_t atlasLength,
                                     uint32_t imageLength, int32_t pageWidth, int32_t pageHeight) {
    // The old contents go first, so a failed load leaves an empty sprite and not the former one.
    Free();
    if (bytes == nullptr) return false;
    // The image keeps its scrambled bytes: a second read gives the same text.
    std::string json(reinterpret_cast<const char*>(bytes), jsonLength);
    std::string atlas(reinterpret_cast<const char*>(bytes) + jsonLength, atlasLength);
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    // The three parts lie back to back, and the image is not scrambled. With 1000 bytes of JSON
    // and 200 of atlas text the PNG starts at byte 1200.
    PendingPage page{bytes + jsonLength + atlasLength, imageLength, pageWidth, pageHeight};
    g_pending = &page;
    std::string error;
    // Reading the atlas calls CreatePageTexture for its pages, so the pending page has to be in
    // place around this call and no longer: it is a local variable.
    m_atlas = skel::Atlas::Read(atlas.data(), atlas.size(), "", &error);
    g_pending = nullptr;
    // The atlas comes first because the skeleton data is read against it, through a plain pointer.
    if (m_atlas != nullptr) m_data = skel::SkeletonData::Read(json.data(), json.size(), m_atlas.get(), &error);
    if (!IsValid()) {
        DebugConsole->Output("Error: %s\n", error.c_str());
        Free();
        return false;
    }
    return true;
}

bool CSkeletonSprite::CreateFromFile(const char* path) {
    Free();
    // Only the folder and the base name of the path count; its extension is dropped.
    // "data/hero.json" gives "data/" and "hero", and from these "data/hero.atlas" and
    // "data/hero.json". The dot is looked for after the last slash, so one in a folder name does
    // no harm.
    std::string file = path != nullptr ? path : "";
    size_t slash = file.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);

    std::string error;
    m_atlas = skel::Atlas::ReadFile(folder + base + ".atlas", &error);
    // An atlas without pages or regions is refused, which also makes the two front() calls below
    // valid.
    if (m_atlas == nullptr || m_atlas->pages.empty() || m_atlas->regions.empty()) {
        Free();
        return false;
    }
    const skel::AtlasRegion& region = m_atlas->regions.front();
    const skel::AtlasPage& page = m_atlas->pages.front();
    DebugConsole->Output("First region name: %s, x: %d, y: %d\n", region.name.c_str(), region.x, region.y);
    DebugConsole->Output("First page name: %s, size: %d, %d\n", page.name.c_str(), page.width, page.height);
    m_data = skel::SkeletonData::ReadFile(folder + base + ".json", m_atlas.get(), &error);
    if (m_data == nullptr) {
        DebugConsole->Output("Error: %s\n", error.c_str());
        Free();
        return false;
    }
    if (m_data->defaultSkin != nullptr)
        DebugConsole->Output("Default skin name: %s\n", m_data->defaultSkin->Name().c_str());
    return true;
}

void CSkeletonSprite::Free() {
    // The data goes before the atlas it was read against. States made from this data keep plain
    // pointers to it and have to be released earlier.
    m_data.reset();
    m_atlas.reset();
}

void CSkeletonSprite::Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha, CInstance* instance) {
    if (!IsValid()) return;
    CSkeletonInstance* state = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    // The caller's own state is used and changed when there is one; otherwise a temporary state
    // lives for this one call.
    if (state == nullptr) {
        temporary = std::make_unique<CSkeletonInstance>(m_data.get());
        state = temporary.get();
    }
    // SetAnimation starts the track again from 0, so a named animation that is already playing is
    // left to run on. Without a name the first animation is started again on each call, and Pose
    // moves it from frame 0 to the frame asked for.
    std::string current = state->AnimationName(0);
    if (animation == nullptr || animation[0] == '\0')
        state->SetAnimation(nullptr);
    else if (current != animation)
        state->SetAnimation(animation);
    // The same care for the skin: setting it puts the slots back to their setup pose, so a skin
    // already worn is not set again.
    if (skin == nullptr || skin[0] == '\0')
        state->SetSkin(nullptr);
    else if (state->SkinName() != skin)
        state->SetSkin(skin);
    skel::Skeleton::yDown = true;
    // No instance is passed to Pose, so the animation update event is not performed here, and Pose
    // cannot end by deleting the state.
    state->Pose(frame, x, y, xscale, yscale, angle, nullptr);
    state->DrawSkeleton(colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha) {
    if (!IsValid()) return;
    CSkeletonInstance state(m_data.get());
    // An unknown name falls back to the first animation, as an empty one does. The tests run left
    // to right, so SetAnimation is only tried with a real text.
    if (animation == nullptr || animation[0] == '\0' || !state.SetAnimation(animation)) state.SetAnimation(nullptr);
    if (skin == nullptr || skin[0] == '\0' || !state.SetSkin(skin)) state.SetSkin(nullptr);
    double duration = state.AnimationDuration(nullptr);
    int32_t frame = 0;
    if (duration > 0) {
        // The time is turned into a frame because Pose counts in frames. At room speed 30 a 2
        // second animation has 60 frames, so time 0.5 gives 60 * 0.5 / 2 = 15.
        double frames = static_cast<int32_t>(RoomSpeed() * duration + 0.5);
        frame = static_cast<int32_t>(frames * time / duration + 0.5);
    }
    skel::Skeleton::yDown = true;
    // A fresh state sits at frame 0: pose from there forward.
    state.Pose(frame, x, y, xscale, yscale, angle, nullptr);
    state.DrawSkeleton(colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale, float yscale,
                                    float angle) {
    if (!IsValid()) return;
    // Works on a state of its own, so no instance's animation is moved by drawing its outlines.
    CSkeletonInstance state(m_data.get());
    if (animation == nullptr || animation[0] == '\0' || !state.SetAnimation(animation)) state.SetAnimation(nullptr);
    skel::Skeleton::yDown = true;
    state.Pose(frame, x, y, xscale, yscale, angle, nullptr);
    state.DrawBounds();
}

void CSkeletonSprite::DrawForInstance(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                      uint32_t colour, float alpha) {
    if (!IsValid()) return;
    CInstance* instance = Sprite_InstanceBeingDrawn();
    CSkeletonInstance* state = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    // Without state to use, the sprite is drawn with its first animation and default skin through
    // a temporary state.
    if (state == nullptr) {
        Draw(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
        return;
    }
    skel::Skeleton::yDown = true;
    // Passing the instance makes Pose perform the animation update event. False means that the
    // event changed the instance's state and this one may be deleted, so nothing may touch it
    // after that.
    if (!state->Pose(frame, x, y, xscale, yscale, angle, instance)) return;
    state->DrawSkeleton(colour, alpha);
    if (state->m_drawCollision) state->DrawBounds();
}

void CSkeletonSprite::ListAnimations(std::vector<std::string>* out) const {
    out->clear();
    if (!IsValid()) return;
    for (const skel::Animation& animation : m_data->animations)
        out->push_back(animation.name);
}

void CSkeletonSprite::ListSkins(std::vector<std::string>* out) const {
    out->clear();
    if (!IsValid()) return;
    for (const auto& skin : m_data->skins)
        out->push_back(skin->Name());
}

void CSkeletonSprite::ListSlots(std::vector<SlotInfo>* out) const {
    out->clear();
    if (!IsValid()) return;
    // The slots come in the order of the data, not in drawing order, and the attachment is the
    // setup one.
    for (const skel::SlotData& slot : m_data->slots)
        out->push_back({slot.name, m_data->bones[static_cast<size_t>(slot.bone)].name,
                        slot.attachment.empty() ? "(none)" : slot.attachment});
}

// ---- CSkeletonInstance ----

CSkeletonInstance::CSkeletonInstance(const skel::SkeletonData* data)
    : m_data(data), m_skeleton(data), m_mixes(data), m_state(&m_mixes) {
    // The root bone's setup scale is kept aside because Pose overwrites the bone's scale with this
    // value times the draw scale.
    if (!data->bones.empty()) {
        m_rootScaleX = data->bones[0].scaleX;
        m_rootScaleY = data->bones[0].scaleY;
    }
    // The first animation starts at once and loops on track 0, so a new state has something to
    // play before a script names an animation.
    if (!data->animations.empty()) {
        m_currentAnimation = &data->animations.front();
        m_state.SetAnimation(0, m_currentAnimation, true);
        m_currentFrame = 0;
    }
    // The skin is put on before the slots go to their setup pose, the same order as in SetSkin.
    if (data->defaultSkin != nullptr) m_skeleton.SetSkin(data->defaultSkin);
    m_skeleton.SetSlotsToSetupPose();
    UpdateBounds();
}

CSkeletonInstance* CSkeletonInstance::CopyFrom(const CSkeletonInstance& source) {
    // The copy shares the source's skeleton data and repeats its set-up step by step, since slots
    // and tracks point into the state they belong to. The caller owns the result.
    auto* copy = new CSkeletonInstance(source.m_data);
    for (int track = 0; track < source.m_state.TrackCount(); ++track) {
        const skel::TrackEntry* entry = source.m_state.Current(track);
        if (entry != nullptr && entry->animation != nullptr) copy->m_state.SetAnimation(track, entry->animation, true);
    }
    copy->m_currentAnimation = source.m_currentAnimation;
    copy->m_skeleton.SetSkin(source.m_skeleton.CurrentSkin() != nullptr ? source.m_skeleton.CurrentSkin()
                                                                        : source.m_data->defaultSkin);
    copy->m_skeleton.SetSlotsToSetupPose();
    // Made attachments are built anew from their recorded arguments. This must come before the
    // slots are filled, because SetAttachment finds them by name in the copy's own list.
    for (const MadeAttachment& made : source.m_attachments)
        copy->CreateAttachmentFromSprite(made.name.c_str(), made.sprite, made.image, made.x, made.y, made.xscale,
                                         made.yscale, made.angle);
    // Each slot is filled by name, so it points to the shared skin or to the copy's own
    // attachment, never into the source. A slot that shows nothing is emptied, which undoes its
    // setup attachment.
    for (size_t i = 0; i < source.m_skeleton.slots.size(); ++i) {
        const skel::Attachment* showing = source.m_skeleton.slots[i].attachment;
        copy->SetAttachment(source.m_data->slots[i].name.c_str(), showing != nullptr ? showing->name.c_str() : nullptr);
    }
    for (const auto& [pair, duration] : source.m_mixes.Mixes())
        copy->m_mixes.SetMix(pair.first, pair.second, duration);
    copy->m_drawCollision = source.m_drawCollision;
    // Posed where the source is, at its frame.
    copy->m_currentFrame = source.m_currentFrame;
    copy->m_skeleton.x = source.m_skeleton.x;
    copy->m_skeleton.y = source.m_skeleton.y;
    copy->m_skeleton.flipX = source.m_skeleton.flipX;
    copy->m_skeleton.flipY = source.m_skeleton.flipY;
    // Only the bones' local values are copied; the world values follow from them in
    // UpdateWorldTransform below.
    if (!copy->m_skeleton.bones.empty() && !source.m_skeleton.bones.empty()) {
        for (size_t i = 0; i < copy->m_skeleton.bones.size(); ++i) {
            skel::Bone& to = copy->m_skeleton.bones[i];
            const skel::Bone& from = source.m_skeleton.bones[i];
            to.x = from.x, to.y = from.y, to.rotation = from.rotation, to.scaleX = from.scaleX, to.scaleY = from.scaleY,
            to.shearX = from.shearX, to.shearY = from.shearY;
        }
    }
    for (int track = 0; track < source.m_state.TrackCount(); ++track) {
        const skel::TrackEntry* from = source.m_state.Current(track);
        skel::TrackEntry* to = copy->m_state.Current(track);
        // Setting an animation does not bring its position along, so the times are copied
        // separately; the next Pose then moves the copy on from where the source stands.
        if (from != nullptr && to != nullptr) to->time = from->time;
    }
    // World transforms first, then bounds, since the bounds are taken from the posed skeleton.
    copy->m_skeleton.UpdateWorldTransform();
    copy->UpdateBounds();
    return copy;
}

void CSkeletonInstance::Release(CSkeletonInstance* state) {
    if (state == nullptr) return;
    // Called from inside the state's own animation event, this only marks the state, because Pose
    // is still running on it and deletes it afterwards. Owners therefore have to come through here
    // and not delete a state themselves.
    if (state->m_posing > 0) {
        state->m_released = true;
        return;
    }
    delete state;
}

bool CSkeletonInstance::Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                             CInstance* instance) {
    skel::Bone* root = m_skeleton.RootBone();
    // Without bones there is nothing to place, and true lets the caller go on.
    if (root == nullptr) return true;
    // The bone gets the size and the flip flags get the sign: xscale -2 with a setup scale of 0.5
    // gives a scale of 1 and flipX set.
    const float h = std::fabs(xscale * m_rootScaleX), v = std::fabs(m_rootScaleY * yscale);
    // The bone's present values are compared, not the former arguments, so a root bone that a
    // script has scaled or turned counts as changed and is placed again.
    const bool changed = frame != m_currentFrame || x != m_skeleton.x || y != m_skeleton.y || root->scaleX != h ||
                         root->scaleY != v || root->rotation != angle;
    if (changed) {
        if (m_currentAnimation != nullptr) {
            const double duration = m_currentAnimation->duration;
            // The length of the animation in whole frames: 1.5 seconds at room speed 30 is 45.
            const int32_t n = static_cast<int32_t>(RoomSpeed() * duration + 0.5);
            // An animation too short for one frame is not advanced; this also keeps the divisor in
            // WrapPositive and in the step above 0.
            if (n > 0) {
                // Always forward, through the wrap when the frame went round.
                const int32_t a = WrapPositive(frame, n), c = WrapPositive(m_currentFrame, n);
                // With 60 frames in 2 seconds, going from frame 58 to 62 makes c 58 and a 2. As a
                // is below c, the step is 2 + 60 - 58 = 4 frames, or about 0.133 seconds. One
                // frame back is thus 59 frames forward.
                const double step = static_cast<double>(a + (a < c ? n : 0) - c) / n * duration;
                m_state.Update(static_cast<float>(step));
                m_state.Apply(&m_skeleton);
            }
        }
        // The placing is written after Apply, so the draw scale and angle win over what the
        // animation sets on the root bone.
        m_currentFrame = frame;
        m_skeleton.x = x;
        m_skeleton.y = y;
        m_skeleton.flipX = xscale * m_rootScaleX < 0;
        m_skeleton.flipY = m_rootScaleY * yscale < 0;
        root->scaleX = h;
        root->scaleY = v;
        root->rotation = angle;
    }
    // If nothing moved and no event can alter the bones, the transforms and bounds from before
    // still hold. With an instance the event is performed even when nothing moved.
    if (!changed && instance == nullptr) return true;
    if (instance != nullptr) {
        // The event may change the instance's sprite and so free this state:
        // it is kept until the event returns, then posing stops.
        ++m_posing;
        PerformEventForInstance(instance, instance, EVENT_OTHER, kAnimationUpdateEvent);
        --m_posing;
        if (m_released) {
            // The event may itself pose this state again, so m_posing is a count and only the
            // outermost call deletes. After the delete no member may be read, hence the plain
            // return.
            if (m_posing == 0) delete this;
            return false;
        }
        // The instance may have been given another state while this one is still held; the caller
        // must not go on drawing the old one.
        if (instance->GetSkeletonInstance() != this) return false;
    }
    // Done after the event, so bones that a script sets in it already count in this pose and in
    // its bounds.
    m_skeleton.UpdateWorldTransform();
    UpdateBounds();
    return true;
}

void CSkeletonInstance::UpdateBounds() {
    m_bounds.Update(m_skeleton, true);
}

void CSkeletonInstance::SetToSetupSlots() {
    m_skeleton.SetSlotsToSetupPose();
}

bool CSkeletonInstance::SetAnimation(const char* name) {
    const skel::Animation* animation = nullptr;
    // Null picks the first animation in the data; a name that is not found leaves the playing
    // animation as it is.
    if (name == nullptr) {
        if (m_data->animations.empty()) return false;
        animation = &m_data->animations.front();
    } else {
        animation = m_data->FindAnimation(name);
        if (animation == nullptr) return false;
    }
    m_state.SetAnimation(0, animation, true);
    m_currentAnimation = animation;
    // The track has just started again, so the frame that Pose measures its next step from has to
    // start again too.
    m_currentFrame = 0;
    return true;
}

bool CSkeletonInstance::SetAnimationExt(const char* name, int32_t track) {
    if (track < 0) return false;
    if (name == nullptr && track == 0) return SetAnimation(nullptr);
    if (name == nullptr) return false;
    // Track 0 goes through SetAnimation, which also keeps m_currentAnimation and the frame count
    // in step. Pose takes its timing from that animation alone.
    if (track == 0) return SetAnimation(name);
    const skel::Animation* animation = m_data->FindAnimation(name);
    if (animation == nullptr) return false;
    // Other tracks get no frame count of their own: Pose moves the whole animation state on by the
    // step it worked out for the current animation.
    m_state.SetAnimation(track, animation, true);
    return true;
}

void CSkeletonInstance::ClearTrack(int32_t track) {
    // m_currentAnimation is not touched, so after track 0 is cleared Pose goes on taking its
    // timing from the animation last set there.
    m_state.ClearTrack(track);
}

bool CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    return from != nullptr && to != nullptr && m_mixes.SetMix(from, to, duration);
}

bool CSkeletonInstance::SetSkin(const char* name) {
    if (name == nullptr) {
        // Without a default skin the present skin stays on, and the slots are still put back
        // below.
        if (m_data->defaultSkin != nullptr) m_skeleton.SetSkin(m_data->defaultSkin);
    } else if (!m_skeleton.SetSkin(name)) {
        return false;
    }
    // Puts back the setup attachments, replacing those that SetAttachment had put in the slots.
    SetToSetupSlots();
    return true;
}

bool CSkeletonInstance::SetAttachment(const char* slotName, const char* name) {
    if (slotName == nullptr) return false;
    int slot = m_data->FindSlot(slotName);
    if (slot < 0) return false;
    skel::Slot& target = m_skeleton.slots[static_cast<size_t>(slot)];
    // A null name empties the slot; a name that nothing matches, further down, leaves it alone.
    if (name == nullptr) {
        target.SetAttachment(nullptr);
        return true;
    }
    // All skins are searched, not just the one worn, and before the made attachments. A made
    // attachment with the name of a skin's attachment for this slot is therefore not reached, and
    // of two made ones with the same name the first is taken.
    for (const auto& skin : m_data->skins)
        if (skel::Attachment* attachment = skin->Get(slot, name)) {
            target.SetAttachment(attachment);
            return true;
        }
    for (const MadeAttachment& made : m_attachments)
        if (made.name == name) {
            target.SetAttachment(made.attachment.get());
            return true;
        }
    return false;
}

bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, int32_t spriteIndex, int32_t image, float x,
                                                   float y, float xscale, float yscale, float angle) {
    CSprite* sprite = Sprite_Get(spriteIndex);
    // A negative image is refused because the remainder below would be negative too and index in
    // front of the frame table.
    if (name == nullptr || sprite == nullptr || image < 0) return false;
    const uint8_t* entry = nullptr;
    // Images past the end wrap round: image 7 of a sprite with 5 frames uses frame 2. Sprites of
    // another kind leave the entry null and are refused below.
    if (sprite->m_kind == SPRITE_KIND_BITMAP && sprite->m_frameCount > 0 && sprite->m_frameEntries != nullptr)
        entry = sprite->m_frameEntries[image % sprite->m_frameCount];
    if (entry == nullptr) {
        DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                             sprite->m_name != nullptr ? sprite->m_name : "");
        return false;
    }
    const int32_t texture = TPage_Word(entry, TPAGE_PAGE);
    const TextureSlot* slot = GR_Texture_Slot(texture);
    // The page's size divides the texture coordinates below, so it has to be known and above 0.
    if (slot == nullptr || slot->width <= 0 || slot->height <= 0) {
        DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                             sprite->m_name != nullptr ? sprite->m_name : "");
        return false;
    }
    const float tw = slot->width, th = slot->height;
    // The frame's rectangle on its page, as floats so that the divisions keep their fractions: x
    // 64 and width 32 on a page 256 wide give 0.25 and 0.375.
    const float ex = TPage_Word(entry, TPAGE_X), ey = TPage_Word(entry, TPAGE_Y);
    const float ew = TPage_Word(entry, TPAGE_W), eh = TPage_Word(entry, TPAGE_H);
    // The arguments are kept with the result because CopyFrom calls this method again with them.
    MadeAttachment made{name, spriteIndex, image, x, y, xscale, yscale, angle, nullptr, nullptr};
    made.atlas =
        skel::Atlas::Single(sprite->m_name != nullptr ? sprite->m_name : "", slot->width, slot->height, texture, name,
                            sprite->m_width, sprite->m_height, ex / tw, ey / th, (ex + ew) / tw, (ey + eh) / th);
    auto attachment = std::make_shared<skel::Attachment>();
    attachment->type = skel::AttachmentType::Region;
    attachment->name = name;
    attachment->x = x;
    attachment->y = y;
    attachment->scaleX = xscale;
    attachment->scaleY = yscale;
    attachment->rotation = angle;
    // The attachment takes the sprite's full size, while the atlas above was given the frame's
    // rectangle on the page.
    attachment->width = static_cast<float>(sprite->m_width);
    attachment->height = static_cast<float>(sprite->m_height);
    attachment->region = made.atlas->regions.front();
    attachment->texture = texture;
    // Called once position, scale, rotation, size and region are all filled in.
    attachment->UpdateRegion();
    made.attachment = std::move(attachment);
    // Slots hold plain pointers to the attachment itself. It lives behind a shared pointer, so
    // those stay good when the vector grows and moves its records.
    m_attachments.push_back(std::move(made));
    return true;
}

std::string CSkeletonInstance::AnimationName(int32_t track) const {
    const skel::TrackEntry* entry = m_state.Current(track);
    return entry != nullptr && entry->animation != nullptr ? entry->animation->name : std::string();
}

std::string CSkeletonInstance::SkinName() const {
    const skel::Skin* skin = m_skeleton.CurrentSkin();
    return skin != nullptr ? skin->Name() : std::string();
}

std::string CSkeletonInstance::AttachmentName(const char* slotName) const {
    if (slotName == nullptr) return std::string();
    int slot = m_data->FindSlot(slotName);
    if (slot < 0) return std::string();
    const skel::Attachment* attachment = m_skeleton.slots[static_cast<size_t>(slot)].attachment;
    return attachment != nullptr ? attachment->name : std::string();
}

double CSkeletonInstance::AnimationDuration(const char* name) const {
    // Null asks for the animation now playing. A name that is not found gives 0 and a warning on
    // the console.
    if (name == nullptr) return m_currentAnimation != nullptr ? m_currentAnimation->duration : 0.0;
    const skel::Animation* animation = m_data->FindAnimation(name);
    if (animation == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name);
        return 0.0;
    }
    return animation->duration;
}

namespace {

CDS_Map* MapOf(int32_t map) {
    return DS_Maps.Get(map);
}

void PutReal(CDS_Map* map, const char* key, double value) {
    RValue k, v;
    RValue_InitString(&k, key);
    RValue_SetReal(&v, value);
    // Replace is used so that filling the same map every step renews its values. Only the key is
    // freed, since a real holds no memory.
    map->Replace(&k, &v);
    RValue_Free(&k);
}

void PutText(CDS_Map* map, const char* key, const std::string& value) {
    RValue k, v;
    RValue_InitString(&k, key);
    RValue_InitString(&v, value.c_str());
    map->Replace(&k, &v);
    // Here key and value are both strings made in this function, so both are released.
    RValue_Free(&k);
    RValue_Free(&v);
}

// The real at key, when the map holds one there.
bool GetReal(const CDS_Map* map, const char* key, float* out) {
    RValue k;
    RValue_InitString(&k, key);
    CDS_MapEntry* entry = map->FindValue(&k);
    RValue_Free(&k);
    // A missing key or a value that is not a number leaves the target alone. The bone setters rely
    // on this: a map with only "angle" in it changes only the angle.
    if (entry == nullptr) return false;
    const uint32_t kind = entry->value.Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) return false;
    *out = static_cast<float>(RValue_ToReal(&entry->value));
    return true;
}

}  // namespace

bool CSkeletonInstance::BoneDataGet(const char* name, int32_t mapId) const {
    CDS_Map* map = MapOf(mapId);
    int bone = name != nullptr ? m_data->FindBone(name) : -1;
    if (map == nullptr || bone < 0) return false;
    // Reads the setup pose, which does not move with the animation; BoneStateGet reads the bone as
    // it is posed.
    const skel::BoneData& data = m_data->bones[static_cast<size_t>(bone)];
    PutReal(map, "length", data.length);
    PutReal(map, "x", data.x);
    PutReal(map, "y", data.y);
    PutReal(map, "angle", data.rotation);
    PutReal(map, "xscale", data.scaleX);
    PutReal(map, "yscale", data.scaleY);
    // The root bone has no parent and writes no such key, so a map used before for another bone
    // keeps its old "parent".
    if (data.parent >= 0) PutText(map, "parent", m_data->bones[static_cast<size_t>(data.parent)].name);
    return true;
}

bool CSkeletonInstance::BoneDataSet(const char* name, int32_t mapId) {
    CDS_Map* map = MapOf(mapId);
    int bone = name != nullptr ? m_data->FindBone(name) : -1;
    if (map == nullptr || bone < 0) return false;
    // The data is shared by every state of the sprite, as the setup pose is.
    skel::BoneData& data = const_cast<skel::BoneData&>(m_data->bones[static_cast<size_t>(bone)]);
    // Each call changes its field only if the map has a number for it; "parent" is not read back.
    // A state takes its root scale factor when it is constructed, so a changed root scale enters
    // that factor only for states made later.
    GetReal(map, "length", &data.length);
    GetReal(map, "x", &data.x);
    GetReal(map, "y", &data.y);
    GetReal(map, "angle", &data.rotation);
    GetReal(map, "xscale", &data.scaleX);
    GetReal(map, "yscale", &data.scaleY);
    return true;
}

bool CSkeletonInstance::BoneStateGet(const char* name, int32_t mapId) const {
    CDS_Map* map = MapOf(mapId);
    int index = name != nullptr ? m_data->FindBone(name) : -1;
    if (map == nullptr || index < 0) return false;
    const skel::Bone& bone = m_skeleton.bones[static_cast<size_t>(index)];
    PutReal(map, "x", bone.x);
    PutReal(map, "y", bone.y);
    PutReal(map, "angle", bone.rotation);
    PutReal(map, "xscale", bone.scaleX);
    PutReal(map, "yscale", bone.scaleY);
    // The world values are those of the last UpdateWorldTransform. Read in the animation update
    // event they still belong to the pose before, since Pose refreshes them after the event.
    PutReal(map, "worldX", bone.worldX);
    PutReal(map, "worldY", bone.worldY);
    PutReal(map, "worldAngle", bone.WorldRotation());
    PutReal(map, "worldScaleX", bone.WorldScaleX());
    PutReal(map, "worldScaleY", bone.WorldScaleY());
    if (bone.parent >= 0) PutText(map, "parent", m_data->bones[static_cast<size_t>(bone.parent)].name);
    return true;
}

bool CSkeletonInstance::BoneStateSet(const char* name, int32_t mapId) {
    CDS_Map* map = MapOf(mapId);
    int index = name != nullptr ? m_data->FindBone(name) : -1;
    if (map == nullptr || index < 0) return false;
    skel::Bone& bone = m_skeleton.bones[static_cast<size_t>(index)];
    // Only local values are taken; the world keys that BoneStateGet writes are ignored. They show
    // once the world transforms are next worked out, so the animation update event is the place to
    // set them: Apply has run by then and the refresh is still to come.
    GetReal(map, "x", &bone.x);
    GetReal(map, "y", &bone.y);
    GetReal(map, "angle", &bone.rotation);
    GetReal(map, "xscale", &bone.scaleX);
    GetReal(map, "yscale", &bone.scaleY);
    return true;
}

// ---- Collisions ----

bool CSkeletonInstance::GetBoundingBox(InstanceBBox* out) {
    // Without bounding polygons there is no box, and the output is left untouched.
    if (m_bounds.Polygons().empty()) return false;
    // Half is added before the fraction is cut off, so 10.6 gives 11 and 10.4 gives 10.
    out->left = static_cast<int32_t>(m_bounds.minX + 0.5f);
    out->top = static_cast<int32_t>(m_bounds.minY + 0.5f);
    out->right = static_cast<int32_t>(m_bounds.maxX + 0.5f);
    out->bottom = static_cast<int32_t>(m_bounds.maxY + 0.5f);
    return true;
}

bool CSkeletonInstance::CollidesWithPoint(float px, float py) const {
    // The bounds answer with a polygon's index, so 0 is a hit too and only a negative number is a
    // miss.
    return m_bounds.ContainsPoint(px, py) >= 0;
}

bool CSkeletonInstance::CollidesWithLine(float x1, float y1, float x2, float y2) const {
    return m_bounds.IntersectsSegment(x1, y1, x2, y2) >= 0;
}

bool CSkeletonInstance::CollidesWithRectangle(float x1, float y1, float x2, float y2) const {
    // One diagonal is tested along with the four sides, so a polygon lying across the middle of
    // the rectangle is found even when it reaches no side.
    return m_bounds.IntersectsSegment(x1, y1, x2, y2) >= 0 || m_bounds.IntersectsSegment(x1, y1, x2, y1) >= 0 ||
           m_bounds.IntersectsSegment(x2, y1, x2, y2) >= 0 || m_bounds.IntersectsSegment(x2, y2, x1, y2) >= 0 ||
           m_bounds.IntersectsSegment(x1, y2, x1, y1) >= 0;
}

bool CSkeletonInstance::CollidesWithEllipse(float x1, float y1, float x2, float y2) const {
    if (m_bounds.Polygons().empty()) return false;
    // Only pixels in both the ellipse's box and the bounds' box are visited, each edge rounded
    // outward so that partly covered pixels stay in.
    const int32_t left =
        std::max(static_cast<int32_t>(std::floor(std::min(x1, x2))), static_cast<int32_t>(std::floor(m_bounds.minX)));
    const int32_t right =
        std::min(static_cast<int32_t>(std::ceil(std::max(x1, x2))), static_cast<int32_t>(std::ceil(m_bounds.maxX)));
    const int32_t top =
        std::max(static_cast<int32_t>(std::floor(std::min(y1, y2))), static_cast<int32_t>(std::floor(m_bounds.minY)));
    const int32_t bottom =
        std::min(static_cast<int32_t>(std::ceil(std::max(y1, y2))), static_cast<int32_t>(std::ceil(m_bounds.maxY)));
    const int32_t ix1 = static_cast<int32_t>(std::min(x1, x2)), ix2 = static_cast<int32_t>(std::max(x1, x2));
    const int32_t iy1 = static_cast<int32_t>(std::min(y1, y2)), iy2 = static_cast<int32_t>(std::max(y1, y2));
    // Centre and radii are whole numbers: for x from 10 to 21 the centre is 15 and the radius 5.
    const int32_t cx = (ix1 + ix2) / 2, cy = (iy1 + iy2) / 2;
    const int32_t rx = (ix2 - ix1) / 2, ry = (iy2 - iy1) / 2;
    // Keeps the divisions below from dividing by 0; an ellipse less than 2 pixels wide or high
    // therefore hits nothing.
    if (rx <= 0 || ry <= 0) return false;
    for (int32_t py = top; py <= bottom; ++py)
        for (int32_t px = left; px <= right; ++px) {
            const double dx = px - cx, dy = py - cy;
            // Inside means a sum of at most 1. With both radii 5, the point 5 across and 0 down
            // gives 1 and stays, while 4 across and 4 down gives 1.28 and is passed over.
            if (dx * dx / (static_cast<double>(rx) * rx) + dy * dy / (static_cast<double>(ry) * ry) > 1) continue;
            if (m_bounds.ContainsPoint(static_cast<float>(px), static_cast<float>(py)) >= 0) return true;
        }
    return false;
}

bool CSkeletonInstance::CollidesWithSprite(const CSprite* sprite, int32_t image, float x, float y, float xscale,
                                           float yscale, float angle) const {
    if (sprite == nullptr || m_bounds.Polygons().empty() || sprite->m_frameCount <= 0) return false;
    // Both scales are divisors when a pixel is taken back into the frame.
    if (xscale == 0 || yscale == 0) return false;
    const int32_t frame = WrapPositive(image, sprite->m_frameCount);
    // The sprite's box in the room: its frame's corners placed.
    const float c = std::cos(-angle * kRadians), s = std::sin(-angle * kRadians);
    const float corners[4][2] = {{0, 0},
                                 {static_cast<float>(sprite->m_width), 0},
                                 {static_cast<float>(sprite->m_width), static_cast<float>(sprite->m_height)},
                                 {0, static_cast<float>(sprite->m_height)}};
    // The limits start the wrong way round so that the first corner replaces all four.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const auto& corner : corners) {
        const float fx = (corner[0] - static_cast<float>(sprite->m_xOrigin)) * xscale;
        const float fy = (corner[1] - static_cast<float>(sprite->m_yOrigin)) * yscale;
        // The angle was negated because y goes down in a room. At 90 degrees c is 0 and s is -1,
        // so a corner 10 to the right of the origin lands 10 above it.
        const float rx = x + fx * c - fy * s, ry = y + fx * s + fy * c;
        minX = std::min(minX, rx), maxX = std::max(maxX, rx), minY = std::min(minY, ry), maxY = std::max(maxY, ry);
    }
    // The overlap of the two boxes, rounded outward to whole pixels. Boxes well apart leave left
    // beyond right, or top beyond bottom, and the loops test nothing.
    const int32_t left = static_cast<int32_t>(std::floor(std::max(minX, m_bounds.minX)));
    const int32_t right = static_cast<int32_t>(std::ceil(std::min(maxX, m_bounds.maxX)));
    const int32_t top = static_cast<int32_t>(std::floor(std::max(minY, m_bounds.minY)));
    const int32_t bottom = static_cast<int32_t>(std::ceil(std::min(maxY, m_bounds.maxY)));
    for (int32_t py = top; py <= bottom; ++py)
        for (int32_t px = left; px <= right; ++px) {
            // Back into the frame: undo the move, the turn and the scale.
            const float dx = static_cast<float>(px) - x, dy = static_cast<float>(py) - y;
            // The opposite turn of the one above, then the scale and the origin. In the 90 degree
            // example the pixel 10 above the origin has dx 0 and dy -10, which gives 10 again
            // before the origin is added.
            const float ux = (dx * c + dy * s) / xscale + static_cast<float>(sprite->m_xOrigin);
            const float uy = (-dx * s + dy * c) / yscale + static_cast<float>(sprite->m_yOrigin);
            // Rounded down, not cut toward 0: -0.4 becomes -1 and is thrown out below, where a
            // cast would have made it column 0.
            const int32_t u = static_cast<int32_t>(std::floor(ux)), v = static_cast<int32_t>(std::floor(uy));
            if (u < 0 || v < 0 || u >= sprite->m_width || v >= sprite->m_height) continue;
            if (!sprite->MaskPixel(frame, u, v)) continue;
            if (m_bounds.ContainsPoint(static_cast<float>(px), static_cast<float>(py)) >= 0) return true;
        }
    return false;
}

bool CSkeletonInstance::CollidesWithSkeleton(const CSkeletonInstance& other) const {
    for (const std::vector<float>& polygon : other.m_bounds.Polygons()) {
        const size_t n = polygon.size() / 2;
        // j starts at the last corner, so the closing edge is included: four corners give the
        // edges 3-0, 0-1, 1-2 and 2-3. For an empty polygon the loop ends before j is used.
        for (size_t i = 0, j = n - 1; i < n; j = i++)
            if (m_bounds.IntersectsSegment(polygon[2 * j], polygon[2 * j + 1], polygon[2 * i], polygon[2 * i + 1]) >= 0)
                return true;
    }
    return false;
}

// ---- Drawing ----

namespace {

// The blend factors of a slot's mode; normal slots keep the game's own.
void SetSlotBlend(skel::BlendMode mode, uint32_t gameSource, uint32_t gameDestination) {
    uint32_t source = gameSource, destination = gameDestination;
    switch (mode) {
        case skel::BlendMode::Normal:
            break;
        case skel::BlendMode::Additive:
            // The source is weighted by its alpha and added to the full destination, so this mode
            // only brightens.
            source = gfx::BLEND_SRCALPHA, destination = gfx::BLEND_ONE;
            break;
        case skel::BlendMode::Multiply:
            source = gfx::BLEND_DESTCOLOR, destination = gfx::BLEND_INVSRCALPHA;
            break;
        case skel::BlendMode::Screen:
            // Adds the source to what the destination keeps of itself, so the sum does not go past
            // white.
            source = gfx::BLEND_ONE, destination = gfx::BLEND_INVSRCCOLOR;
            break;
    }
    g_RenderStateCache.SetRenderState(ERS_SRCBLEND, source);
    g_RenderStateCache.SetRenderState(ERS_DESTBLEND, destination);
}

uint32_t DarkColour(const skel::Colour& dark) {
    auto channel = [](float value) { return static_cast<uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
    // The alpha byte is always full; only the three colour channels come from the slot.
    return 0xFF000000u | (channel(dark.r) << 16) | (channel(dark.g) << 8) | channel(dark.b);
}

}  // namespace

void CSkeletonInstance::DrawSkeleton(uint32_t colour, float alpha) const {
    const float z = GR_Transform.depth;
    // The game's factors are read before the first slot changes them: normal slots draw with them,
    // and they are put back at the end.
    const uint32_t gameSource = g_RenderStateCache.GetRenderState(ERS_SRCBLEND);
    const uint32_t gameDestination = g_RenderStateCache.GetRenderState(ERS_DESTBLEND);
    // Asked once, when a slot first needs it: the program is made on first use.
    int tintReady = -1;
    skel::SkeletonClipping clipping;
    // The slot index after which the active clipping polygon ends; it means something only while
    // clipping is active.
    int clipEnd = -1;
    std::vector<float> world, clippedPositions, clippedUVs;
    std::vector<TintVertex> tinted;
    // Region corners 2, 3, 4 and 4, 1, 2.
    static constexpr unsigned short kRegionTriangles[6] = {1, 2, 3, 3, 0, 1};
    // The draw order holds slot indices, and later slots are drawn over earlier ones.
    for (int index : m_skeleton.drawOrder) {
        const skel::Slot& slot = m_skeleton.slots[static_cast<size_t>(index)];
        const skel::Attachment* attachment = slot.attachment;
        const std::vector<float>* uvs = nullptr;
        // Lives for the whole pass of the loop, because uvs may point at it until the vertices are
        // written.
        std::vector<float> regionUVs;
        const unsigned short* triangles = nullptr;
        size_t indexCount = 0;
        if (attachment != nullptr) {
            switch (attachment->type) {
                case skel::AttachmentType::Region:
                    m_skeleton.ComputeWorldVertices(slot, &world);
                    regionUVs.assign(attachment->regionUVs, attachment->regionUVs + 8);
                    uvs = &regionUVs;
                    triangles = kRegionTriangles;
                    // Four corners need eight floats; with fewer the slot is not drawn.
                    indexCount = world.size() >= 8 ? 6 : 0;
                    break;
                case skel::AttachmentType::Mesh:
                    m_skeleton.ComputeWorldVertices(slot, &world);
                    uvs = &attachment->uvs;
                    triangles = attachment->triangles.data();
                    indexCount = attachment->triangles.size();
                    break;
                case skel::AttachmentType::Clipping:
                    // Clipping does not nest: a second polygon inside one is passed over.
                    if (!clipping.Active()) {
                        m_skeleton.ComputeWorldVertices(slot, &world);
                        // The end slot is taken only when the polygon was accepted, so a refused
                        // one leaves no end to wait for.
                        if (clipping.Start(world)) clipEnd = attachment->endSlot;
                    }
                    continue;
                case skel::AttachmentType::BoundingBox:
                case skel::AttachmentType::Path:
                case skel::AttachmentType::Point:
                    // Nothing to draw: the index count stays 0, and the slot goes on to the
                    // clipping test at the foot of the loop.
                    break;
            }
        }
        if (indexCount > 0) {
            const float* positions = world.data();
            const float* texture = uvs->data();
            if (clipping.Active()) {
                clipping.Clip(world, *uvs, triangles, indexCount, &clippedPositions, &clippedUVs);
                positions = clippedPositions.data();
                texture = clippedUVs.data();
                indexCount = clippedPositions.size() / 2;
                // Clipping gives back its corners already in triangle order, two floats each, so
                // no index list is needed. Null makes vertexAt use the running number itself.
                triangles = nullptr;
            }
            const int32_t count = static_cast<int32_t>(indexCount);
            if (count > 0) {
                // Set for each slot before its vertices are handed over, since neighbouring slots
                // may use different modes.
                SetSlotBlend(slot.data->blend, gameSource, gameDestination);
                const uint32_t c = VertexColour(slot.colour, m_skeleton.colour, colour, alpha);
                auto vertexAt = [&](int32_t i) -> size_t {
                    return triangles != nullptr ? triangles[static_cast<size_t>(i)] : static_cast<size_t>(i);
                };
                // -1 means not asked yet, 0 not available and 1 ready.
                if (slot.data->hasDark && tintReady < 0) tintReady = SkeletonTint_Ready() ? 1 : 0;
                // A slot with a dark colour needs the tint program; when that is not available it
                // is drawn by the ordinary branch, without its dark colour.
                if (slot.data->hasDark && tintReady == 1) {
                    tinted.resize(static_cast<size_t>(count));
                    const uint32_t dark = DarkColour(slot.dark);
                    for (int32_t i = 0; i < count; ++i) {
                        // Positions and texture coordinates are stored in pairs, so corner k is
                        // found at 2 * k and 2 * k + 1 in both arrays.
                        const size_t k = vertexAt(i);
                        tinted[static_cast<size_t>(i)] = {positions[2 * k], positions[2 * k + 1], z,   c,
                                                          texture[2 * k],   texture[2 * k + 1],   dark};
                    }
                    SkeletonTint_Draw(attachment->texture, tinted.data(), count);
                } else if (VertexPCT* v = Vertices(attachment->texture, count)) {
                    for (int32_t i = 0; i < count; ++i) {
                        const size_t k = vertexAt(i);
                        v[i] = {positions[2 * k], positions[2 * k + 1], z, c, texture[2 * k], texture[2 * k + 1]};
                    }
                }
            }
        }
        // The clipping polygon's own end slot closes it, whatever that slot shows.
        if (clipping.Active() && index == clipEnd) clipping.End();
    }
    // Whatever is drawn after the skeleton gets the game's own blending again.
    g_RenderStateCache.SetRenderState(ERS_SRCBLEND, gameSource);
    g_RenderStateCache.SetRenderState(ERS_DESTBLEND, gameDestination);
}

void CSkeletonInstance::DrawBounds() const {
    // Without polygons the limits describe no box, so nothing is drawn.
    if (m_bounds.Polygons().empty()) return;
    Draw_Line(m_bounds.minX, m_bounds.minY, m_bounds.maxX, m_bounds.minY);
    Draw_Line(m_bounds.maxX, m_bounds.minY, m_bounds.maxX, m_bounds.maxY);
    Draw_Line(m_bounds.maxX, m_bounds.maxY, m_bounds.minX, m_bounds.maxY);
    Draw_Line(m_bounds.minX, m_bounds.maxY, m_bounds.minX, m_bounds.minY);
    for (const std::vector<float>& polygon : m_bounds.Polygons()) {
        const size_t n = polygon.size() / 2;
        // The same walk as in CollidesWithSkeleton: starting j at the last corner draws the
        // closing edge as well.
        for (size_t i = 0, j = n - 1; i < n; j = i++)
            Draw_Line(polygon[2 * j], polygon[2 * j + 1], polygon[2 * i], polygon[2 * i + 1]);
    }
}

void Skeleton_InstallHost() {
    skel::HostCallbacks host;
    // The one callback serves both ways of loading; g_pending decides whether the image comes from
    // memory or from a file.
    host.createPageTexture = CreatePageTexture;
    host.disposePageTexture = DisposePageTexture;
    host.readFile = ReadFile;
    skel::SetHost(host);
    // Rooms have y going down; so do skeletons posed for them.
    skel::Skeleton::yDown = true;
}
