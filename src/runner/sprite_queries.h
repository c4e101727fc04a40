// What instances ask of the sprite resources: a sprite's frames, origin,
// bounding box and precise flag, the precise mask tests, and the per-instance
// skeleton state of skeleton sprites. The sprite module installs its own
// implementation; until then (and in tests that install nothing) the default
// one knows no sprite, so every instance collides by its bounding box alone.
#pragma once

#include <cstdint>

class CSkeletonInstance;

// Inclusive pixel bounds.
struct InstanceBBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct SpriteInfo {
    int32_t frameCount;
    int32_t width;
    int32_t height;
    int32_t xOrigin;
    int32_t yOrigin;
    // The sprite's own bounding box in frame pixels.
    InstanceBBox bbox;
    bool precise;
    // 0 bitmap, 1 vector, 2 skeleton.
    int32_t kind;
};

constexpr int32_t SPRITE_KIND_SKELETON = 2;

// Where an instance's mask lies in the room: its frame, its bounding box, its
// position made integral, its scales and its angle in degrees.
struct SpritePlacement {
    int32_t frame;
    InstanceBBox bbox;
    int32_t x;
    int32_t y;
    float xscale;
    float yscale;
    float angle;
};

// An instance's skeleton pose: frame, position, scales and angle, unrounded.
struct SkeletonPose {
    float frame;
    float x;
    float y;
    float xscale;
    float yscale;
    float angle;
};

class ISpriteQueries {
public:
    virtual ~ISpriteQueries() = default;

    // False (out untouched) when no sprite has that index.
    virtual bool Sprite_GetInfo(int32_t /*sprite*/, SpriteInfo* /*out*/) { return false; }

    // The precise tests against the sprite's collision mask; rectangles are
    // inclusive, all coordinates room pixels.
    virtual bool Sprite_CollidePoint(int32_t /*sprite*/, const SpritePlacement& /*at*/, int32_t /*px*/,
                                     int32_t /*py*/) {
        return false;
    }
    virtual bool Sprite_CollideRect(int32_t /*sprite*/, const SpritePlacement& /*at*/, const InstanceBBox& /*rect*/) {
        return false;
    }
    // The ellipse inscribed in the rectangle.
    virtual bool Sprite_CollideEllipse(int32_t /*sprite*/, const SpritePlacement& /*at*/,
                                       const InstanceBBox& /*rect*/) {
        return false;
    }
    virtual bool Sprite_CollideLine(int32_t /*sprite*/, const SpritePlacement& /*at*/, int32_t /*x1*/, int32_t /*y1*/,
                                    int32_t /*x2*/, int32_t /*y2*/) {
        return false;
    }
    virtual bool Sprite_CollideSprite(int32_t /*sprite*/, const SpritePlacement& /*at*/, int32_t /*otherSprite*/,
                                      const SpritePlacement& /*otherAt*/) {
        return false;
    }

    // A new skeleton state made from the sprite's skeleton data; null when the
    // sprite is not a skeleton sprite.
    virtual CSkeletonInstance* Skeleton_Create(int32_t /*sprite*/) { return nullptr; }
    // A new state that copies another one (its animations, skin, attachments).
    virtual CSkeletonInstance* Skeleton_Copy(CSkeletonInstance* /*source*/) { return nullptr; }
    virtual void Skeleton_Free(CSkeletonInstance* /*state*/) {}
    // Seconds of the animation the state plays (of the sprite's first one
    // without a state).
    virtual double Skeleton_AnimationDuration(int32_t /*sprite*/, CSkeletonInstance* /*state*/) { return 0.0; }
    // The posed skeleton's bounding box; false when it has no bounding polygons.
    virtual bool Skeleton_GetBoundingBox(CSkeletonInstance* /*state*/, const SkeletonPose& /*pose*/,
                                         InstanceBBox* /*out*/) {
        return false;
    }
    virtual bool Skeleton_CollidePoint(CSkeletonInstance* /*state*/, const SkeletonPose& /*pose*/, double /*px*/,
                                       double /*py*/) {
        return false;
    }
    virtual bool Skeleton_CollideRect(CSkeletonInstance* /*state*/, const SkeletonPose& /*pose*/,
                                      const InstanceBBox& /*rect*/) {
        return false;
    }
    virtual bool Skeleton_CollideEllipse(CSkeletonInstance* /*state*/, const SkeletonPose& /*pose*/,
                                         const InstanceBBox& /*rect*/) {
        return false;
    }
    virtual bool Skeleton_CollideLine(CSkeletonInstance* /*state*/, const SkeletonPose& /*pose*/, double /*x1*/,
                                      double /*y1*/, double /*x2*/, double /*y2*/) {
        return false;
    }
    virtual bool Skeleton_CollideSprite(CSkeletonInstance* /*state*/, const SkeletonPose& /*pose*/, int32_t /*sprite*/,
                                        const SpritePlacement& /*at*/) {
        return false;
    }
    virtual bool Skeleton_CollideSkeleton(CSkeletonInstance* /*state*/, const SkeletonPose& /*pose*/,
                                          CSkeletonInstance* /*other*/, const SkeletonPose& /*otherPose*/) {
        return false;
    }
};

// The installed implementation; never null. Passing null restores the default.
ISpriteQueries* SpriteQueries();
void SpriteQueries_Install(ISpriteQueries* queries);
