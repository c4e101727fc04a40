/*
 * Answers the runner's questions about sprites from the sprite table and enters the sprite code
 * into the runner's hook tables. A single query object looks an index up afresh on each call and
 * hands the work to the sprite found, or to a skeleton instance that is first posed where the game
 * instance stands. Asset lookups are answered here for sprites, backgrounds and fonts; other kinds
 * go on to the functions that were installed before, kept in the g_previous pointers.
 * Sprite_InstallHooks starts from the tables already in place and changes its own entries, so it
 * has to run before the runner uses them.
 */
#include "resources/sprite_hooks.h"

#include <cmath>

#include "graphics/room_draw.h"
#include "graphics/window_builtins.h"
#include "resources/background.h"
#include "resources/font.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_resource_builtins.h"
#include "resources/sprite_table.h"
#include "runner/chunk_readers.h"
#include "runner/startup.h"

namespace {

// Holds no state of its own. Because the index is looked up on each call, a sprite deleted or
// replaced between two calls is noticed, and no CSprite pointer is kept that could go stale.
class TableQueries : public ISpriteQueries {
public:
    // The caller's struct is written only when the sprite exists, so the result must be tested
    // before the struct is read.
    bool Sprite_GetInfo(int32_t index, SpriteInfo* out) override {
        const CSprite* s = Sprite_Get(index);
        if (s == nullptr) return false;
        *out = SpriteInfo{s->m_frameCount, s->m_width,   s->m_height,
                          s->m_xOrigin,    s->m_yOrigin, {s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom},
                          s->m_precise,    s->m_kind};
        return true;
    }
    bool Sprite_CollidePoint(int32_t index, const SpritePlacement& at, int32_t px, int32_t py) override {
        const CSprite* s = Sprite_Get(index);
        return s != nullptr && s->CollidePoint(at.frame, at.bbox, at.x, at.y, at.xscale, at.yscale, at.angle, px, py);
    }
    bool Sprite_CollideRect(int32_t index, const SpritePlacement& at, const InstanceBBox& rect) override {
        const CSprite* s = Sprite_Get(index);
        return s != nullptr && s->CollideRect(at.frame, at.bbox, at.x, at.y, at.xscale, at.yscale, at.angle, rect);
    }
    bool Sprite_CollideEllipse(int32_t index, const SpritePlacement& at, const InstanceBBox& rect) override {
        const CSprite* s = Sprite_Get(index);
        return s != nullptr && s->CollideEllipse(at.frame, at.bbox, at.x, at.y, at.xscale, at.yscale, at.angle, rect);
    }
    bool Sprite_CollideLine(int32_t index, const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) override {
        const CSprite* s = Sprite_Get(index);
        return s != nullptr &&
               s->CollideLine(at.frame, at.bbox, at.x, at.y, at.xscale, at.yscale, at.angle, x1, y1, x2, y2);
    }
    // Both indices must name a sprite; if either is missing the answer is simply no collision. The
    // first placement belongs to the first index, b to the second.
    bool Sprite_CollideSprite(int32_t index, const SpritePlacement& at, int32_t otherIndex,
                              const SpritePlacement& b) override {
        const CSprite* s = Sprite_Get(index);
        const CSprite* other = Sprite_Get(otherIndex);
        return s != nullptr && other != nullptr &&
               s->CollideSprite(at.frame, at.bbox, at.x, at.y, at.xscale, at.yscale, at.angle, other, b.frame, b.bbox,
                                b.x, b.y, b.xscale, b.yscale, b.angle);
    }

    // Gives null both for a missing sprite and for one without a skeleton. A new instance belongs
    // to the caller, who hands it back through Skeleton_Free.
    CSkeletonInstance* Skeleton_Create(int32_t index) override {
        const CSprite* s = Sprite_Get(index);
        if (s == nullptr || s->Skeleton() == nullptr) return nullptr;
        return new CSkeletonInstance(s->Skeleton()->Data());
    }
    CSkeletonInstance* Skeleton_Copy(CSkeletonInstance* source) override {
        return source != nullptr ? CSkeletonInstance::CopyFrom(*source) : nullptr;
    }
    void Skeleton_Free(CSkeletonInstance* state) override { CSkeletonInstance::Release(state); }
    // An instance answers for itself and the index is then ignored. Without one, the duration of
    // the first animation in the sprite's skeleton data is used, or 0.0 when there is none.
    double Skeleton_AnimationDuration(int32_t index, CSkeletonInstance* state) override {
        if (state != nullptr) return state->AnimationDuration(nullptr);
        const CSprite* s = Sprite_Get(index);
        if (s == nullptr || s->Skeleton() == nullptr) return 0.0;
        const skel::SkeletonData* data = s->Skeleton()->Data();
        // The empty test has to come first, since front() on an empty vector is undefined.
        return data->animations.empty() ? 0.0 : data->animations.front().duration;
    }
    // As in the skeleton tests below, Posed stands on the left of the && for two reasons: it turns
    // away a null state before it is used, and it puts the bones in place before they are
    // measured.
    bool Skeleton_GetBoundingBox(CSkeletonInstance* state, const SkeletonPose& pose, InstanceBBox* out) override {
        return Posed(state, pose) && state->GetBoundingBox(out);
    }
    bool Skeleton_CollidePoint(CSkeletonInstance* state, const SkeletonPose& pose, double px, double py) override {
        return Posed(state, pose) && state->CollidesWithPoint(static_cast<float>(px), static_cast<float>(py));
    }
    bool Skeleton_CollideRect(CSkeletonInstance* state, const SkeletonPose& pose, const InstanceBBox& r) override {
        return Posed(state, pose) &&
               state->CollidesWithRectangle(static_cast<float>(r.left), static_cast<float>(r.top),
                                            static_cast<float>(r.right), static_cast<float>(r.bottom));
    }
    bool Skeleton_CollideEllipse(CSkeletonInstance* state, const SkeletonPose& pose, const InstanceBBox& r) override {
        return Posed(state, pose) &&
               state->CollidesWithEllipse(static_cast<float>(r.left), static_cast<float>(r.top),
                                          static_cast<float>(r.right), static_cast<float>(r.bottom));
    }
    bool Skeleton_CollideLine(CSkeletonInstance* state, const SkeletonPose& pose, double x1, double y1, double x2,
                              double y2) override {
        return Posed(state, pose) && state->CollidesWithLine(static_cast<float>(x1), static_cast<float>(y1),
                                                             static_cast<float>(x2), static_cast<float>(y2));
    }
    bool Skeleton_CollideSprite(CSkeletonInstance* state, const SkeletonPose& pose, int32_t sprite,
                                const SpritePlacement& at) override {
        return Posed(state, pose) &&
               state->CollidesWithSprite(Sprite_Get(sprite), at.frame, static_cast<float>(at.x),
                                         static_cast<float>(at.y), at.xscale, at.yscale, at.angle);
    }
    bool Skeleton_CollideSkeleton(CSkeletonInstance* state, const SkeletonPose& pose, CSkeletonInstance* other,
                                  const SkeletonPose& otherPose) override {
        // The two skeletons are posed before the test, each with its own pose. If the first cannot
        // be posed, the second is not touched.
        return Posed(state, pose) && Posed(other, otherPose) && state->CollidesWithSkeleton(*other);
    }

private:
    // Collision tests pose the skeleton where the instance is, without its event.
    static bool Posed(CSkeletonInstance* state, const SkeletonPose& pose) {
        if (state == nullptr) return false;
        // The frame is rounded down, not towards zero: 2.9 gives 2, and -0.5 gives -1 where a
        // plain cast would give 0.
        return state->Pose(static_cast<int32_t>(std::floor(pose.frame)), pose.x, pose.y, pose.xscale, pose.yscale,
                           pose.angle, nullptr);
    }
};

TableQueries g_queries;

bool ReadSprites(const GameDataChunk& chunk, GameDataStatus*) {
    return Sprite_Load(chunk.image, chunk.imageSize, chunk.offset, chunk.length);
}

// The lookup that was installed before FindAsset, or null when there was none; the default case
// below allows for both.
int32_t (*g_previousFindAsset)(AssetKind kind, const char* name) = nullptr;

int32_t FindAsset(AssetKind kind, const char* name) {
    switch (kind) {
        case AssetKind::Sprite:
            return Sprite_Find(name);
        case AssetKind::Background:
            return Background_Find(name);
        case AssetKind::Font:
            return Font_Find(name);
        default:
            return g_previousFindAsset != nullptr ? g_previousFindAsset(kind, name) : -1;
    }
}

// Count and name functions are saved as a pair, so that an index counted by one is named by its
// partner.
int32_t (*g_previousAssetCount)(AssetKind kind) = nullptr;
const char* (*g_previousAssetName)(AssetKind kind, int32_t index) = nullptr;

int32_t AssetCount(AssetKind kind) {
    switch (kind) {
        case AssetKind::Sprite:
            return Sprite_GetCount();
        case AssetKind::Background:
            return Background_GetCount();
        case AssetKind::Font:
            return Font_GetCount();
        default:
            return g_previousAssetCount != nullptr ? g_previousAssetCount(kind) : 0;
    }
}

const char* AssetName(AssetKind kind, int32_t index) {
    switch (kind) {
        case AssetKind::Sprite:
            // The existence test makes an unused index give null, which a caller can tell from a
            // real name.
            return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
        case AssetKind::Background:
            return Background_Exists(index) ? Background_GetName(index) : nullptr;
        case AssetKind::Font:
            return Font_Exists(index) ? Font_GetName(index) : nullptr;
        default:
            return g_previousAssetName != nullptr ? g_previousAssetName(kind, index) : nullptr;
    }
}

}  // namespace

ISpriteQueries* Sprite_Queries() {
    return &g_queries;
}

void Sprite_InstallHooks() {
    Skeleton_InstallHost();
    SpriteQueries_Install(&g_queries);
    // The whole hook table is copied, two entries are changed and it is put back; setting a fresh
    // table here would drop the readers of the other chunks.
    ChunkReaderHooks chunks = GameData_ChunkReaderHooks();
    chunks.readSprites = ReadSprites;
    chunks.resetSprites = Sprite_DeleteAll;
    GameData_SetChunkReaderHooks(chunks);
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.initSpriteTextures = Sprite_InitTextures;
    startup.shutdownSprites = Sprite_Shutdown;
    startup.registerSpriteResources = Sprite_RegisterResourceFunctions;
    // Guards against a second call. Without the test FindAsset would be saved as its own
    // predecessor, and its default case would call itself without end.
    if (startup.findAsset != FindAsset) {
        g_previousFindAsset = startup.findAsset;
        startup.findAsset = FindAsset;
    }
    // The count function alone is tested and stands for the pair: both are always replaced
    // together here.
    if (startup.assetCount != AssetCount) {
        g_previousAssetCount = startup.assetCount;
        g_previousAssetName = startup.assetName;
        startup.assetCount = AssetCount;
        startup.assetName = AssetName;
    }
    Runner_SetStartupHooks(startup);
    // An empty table is put in to get the installed one back. Until the next Set call the hooks
    // are empty, so nothing may draw or register in between; the same holds for the draw services
    // below.
    GraphicsFamilyHooks family = Graphics_SetFamilyHooks(GraphicsFamilyHooks());
    family.registerSpriteDrawFunction = Sprite_RegisterDrawFunction;
    family.registerSkeletonFunctions = Skeleton_RegisterFunctions;
    Graphics_SetFamilyHooks(family);
    DrawResourceServices draw = Draw_SetResourceServices(DrawResourceServices());
    draw.drawInstanceSprite = Sprite_DrawInstance;
    draw.drawCursorSprite = Sprite_DrawCursor;
    Draw_SetResourceServices(draw);
}
