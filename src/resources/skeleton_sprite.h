// Skeleton sprites: a sprite's skeleton (its atlas and skeleton data, read
// through the skeleton kit), the per-instance animation state, posing at a
// frame, drawing the posed skeleton through the vertex batch, and collision
// tests against its bounding polygons.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton_kit.h"

class CInstance;
class CSprite;
struct InstanceBBox;

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // From a data image's kind-2 record: scrambled JSON, scrambled atlas and
    // the page's PNG follow each other at bytes. Nothing in the image changes.
    bool CreateFromData(const uint8_t* bytes, uint32_t jsonLength, uint32_t atlasLength, uint32_t imageLength,
                        int32_t pageWidth, int32_t pageHeight);
    // From "folder/name.json" beside "folder/name.atlas" and its pages.
    bool CreateFromFile(const char* path);
    bool IsValid() const { return m_atlas != nullptr && m_data != nullptr; }
    void Free();
    const skel::SkeletonData* Data() const { return m_data.get(); }

    // Draws with the instance's own state when it has one, else a state made
    // for the call. Null names keep the first animation and the default skin.
    void Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale, float yscale,
              float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale, float yscale, float angle);
    // The sprite routines' drawing of a kind-2 sprite.
    void DrawForInstance(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                         float alpha);

    void ListAnimations(std::vector<std::string>* out) const;
    void ListSkins(std::vector<std::string>* out) const;
    struct SlotInfo {
        std::string name, bone, attachment;
    };
    void ListSlots(std::vector<SlotInfo>* out) const;

private:
    std::unique_ptr<skel::Atlas> m_atlas;
    std::unique_ptr<skel::SkeletonData> m_data;
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(const skel::SkeletonData* data);
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    // A state that plays, wears and shows what the source does, posed where it is.
    static CSkeletonInstance* CopyFrom(const CSkeletonInstance& source);

    // Poses at a frame and placement. With an instance, its animation-update
    // event runs before the world transforms; false when that event took the
    // state from the instance (the state must then not be used).
    bool Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance);

    bool SetAnimation(const char* name);
    bool SetAnimationExt(const char* name, int32_t track);
    void ClearTrack(int32_t track);
    bool SetMix(const char* from, const char* to, float duration);
    bool SetSkin(const char* name);
    bool SetAttachment(const char* slot, const char* attachment);
    bool CreateAttachmentFromSprite(const char* name, int32_t sprite, int32_t image, float x, float y, float xscale,
                                    float yscale, float angle);
    // Empty text when the track plays nothing.
    std::string AnimationName(int32_t track) const;
    std::string SkinName() const;
    std::string AttachmentName(const char* slot) const;
    // The duration of a named animation (of the current one with null), or 0
    // with a console warning when no animation has that name.
    double AnimationDuration(const char* name) const;

    bool BoneDataGet(const char* bone, int32_t map) const;
    bool BoneDataSet(const char* bone, int32_t map);
    bool BoneStateGet(const char* bone, int32_t map) const;
    bool BoneStateSet(const char* bone, int32_t map);

    bool GetBoundingBox(InstanceBBox* out);
    bool CollidesWithPoint(float px, float py) const;
    bool CollidesWithLine(float x1, float y1, float x2, float y2) const;
    bool CollidesWithRectangle(float x1, float y1, float x2, float y2) const;
    bool CollidesWithEllipse(float x1, float y1, float x2, float y2) const;
    bool CollidesWithSprite(const CSprite* sprite, int32_t image, float x, float y, float xscale, float yscale,
                            float angle) const;
    bool CollidesWithSkeleton(const CSkeletonInstance& other) const;

    void DrawSkeleton(uint32_t colour, float alpha) const;
    void DrawBounds() const;

    bool m_drawCollision = false;
    int32_t m_currentFrame = 0;

    // Posing runs game code; a state freed meanwhile is deleted when posing ends.
    static void Release(CSkeletonInstance* state);

private:
    struct MadeAttachment {
        std::string name;
        int32_t sprite, image;
        float x, y, xscale, yscale, angle;
        std::unique_ptr<skel::Atlas> atlas;
        std::shared_ptr<skel::Attachment> attachment;
    };
    void SetToSetupSlots();
    void UpdateBounds();

    const skel::SkeletonData* m_data;
    skel::Skeleton m_skeleton;
    skel::AnimationStateData m_mixes;
    skel::AnimationState m_state;
    skel::SkeletonBounds m_bounds;
    const skel::Animation* m_currentAnimation = nullptr;
    float m_rootScaleX = 1, m_rootScaleY = 1;
    std::vector<MadeAttachment> m_attachments;
    int m_posing = 0;
    bool m_released = false;
};

// The host callbacks the kit needs; installed once at start-up.
void Skeleton_InstallHost();
// The skeleton builtins in the graphics family's table.
void Skeleton_RegisterFunctions();
