// The skeletal-animation kit: texture atlases, skeleton data read from the
// JSON skeleton format, posed skeletons with skins, attachments and IK,
// transform and path constraints, animation states that mix and layer
// animations on tracks, bounding polygons, and the clipping of triangles to
// a clipping attachment's polygon.
//
// It knows nothing of the runner: atlas page textures and file reading come
// from the host through the callbacks below. Everything runs on one thread.
//
// Conventions:
// - Angles are in degrees, counter-clockwise in the data's y-up space.
// - A bone's world transform is the 2x2 matrix (a b; c d) and the position
//   (worldX, worldY); a point p in bone space lands at (a b; c d) p + world.
// - The skeleton's x, y, flip x, flip y and y-down switch act at the root:
//   the root's transform is premultiplied by diag(fx, fy) (fx = -1 with flip
//   x; fy = -1 with flip y or y-down, but not both), then moved by (x, y).
// - Region corners are numbered 1 bottom-left, 2 top-left, 3 top-right,
//   4 bottom-right, in the attachment's y-up space.
// - An atlas region marked rotated is stored on its page turned a quarter
//   turn clockwise: its packed rectangle is height x width.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skel {

struct AtlasPage {
    std::string name;
    int width = 0;
    int height = 0;
    // The host's handle for the page's texture (-1: none).
    int texture = -1;
};

struct AtlasRegion {
    std::string name;
    int page = 0;  // index into Atlas::pages
    // The packed rectangle on the page, in pixels, as the atlas gives it:
    // x, y and the region's own width and height (before rotation).
    int x = 0, y = 0, width = 0, height = 0;
    // Texture coordinates of the packed rectangle: (u, v) top-left.
    float u = 0, v = 0, u2 = 0, v2 = 0;
    // Whitespace stripped by the packer: the offset of the kept part from
    // the original's bottom-left, and the original size.
    int offsetX = 0, offsetY = 0, originalWidth = 0, originalHeight = 0;
    int index = -1;
    int degrees = 0;  // 0 or 90
};

// The three things a host gives the kit.
struct HostCallbacks {
    // Called for each page as an atlas is read: sets page->texture, and the
    // page size when the atlas text gives none. path = folder + page name.
    void (*createPageTexture)(AtlasPage* page, const char* path) = nullptr;
    // Called for each page when its atlas is destroyed.
    void (*disposePageTexture)(AtlasPage* page) = nullptr;
    // The whole file, or false when it cannot be read.
    bool (*readFile)(const char* path, std::string* contents) = nullptr;
};

// Installs the host's callbacks (copied); null members are skipped.
void SetHost(const HostCallbacks& host);
const HostCallbacks& Host();

class Atlas {
public:
    // Reads atlas text of the given length; folder is prefixed to page names
    // for the page callback. Null with *error set when the text is malformed.
    static std::unique_ptr<Atlas> Read(const char* text, size_t length, const std::string& folder, std::string* error);
    // Reads the file through the host; folder = the path up to its last '/' or '\'.
    static std::unique_ptr<Atlas> ReadFile(const std::string& path, std::string* error);
    // A one-page atlas of one region covering (u, v)-(u2, v2) of a texture
    // the host already has; the page callbacks are not called for it.
    static std::unique_ptr<Atlas> Single(const std::string& pageName, int pageWidth, int pageHeight, int texture,
                                         const std::string& regionName, int regionWidth, int regionHeight, float u,
                                         float v, float u2, float v2);
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    const AtlasRegion* FindRegion(const std::string& name) const;

    std::vector<AtlasPage> pages;
    std::vector<AtlasRegion> regions;

private:
    Atlas() = default;
    bool m_disposePages = true;
};

enum class Inherit { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };

struct BoneData {
    std::string name;
    int parent = -1;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    Inherit inherit = Inherit::Normal;
};

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};

// How a slot's pixels combine with what lies under them.
enum class BlendMode { Normal, Additive, Multiply, Screen };

struct SlotData {
    std::string name;
    int bone = 0;
    Colour colour;
    // Tint black: the colour the texture's black becomes (alpha unused).
    Colour dark{0, 0, 0, 1};
    bool hasDark = false;
    BlendMode blend = BlendMode::Normal;
    std::string attachment;  // setup attachment, empty for none
};

enum class AttachmentType { Region, Mesh, BoundingBox, Path, Point, Clipping };

// Vertices in bone space: unweighted as x, y pairs (bones empty); weighted
// as, per vertex, a bone count then that many (bone index, x, y, weight)
// entries in `bones` (counts and indices) and `values` (x, y, weight).
struct VertexSet {
    std::vector<int> bones;
    std::vector<float> values;
    int count = 0;  // number of vertices
    bool Weighted() const { return !bones.empty(); }
    // Floats a deform key holds for these vertices.
    int DeformLength() const;
};

struct Attachment {
    AttachmentType type = AttachmentType::Region;
    std::string name;
    // Region: placement in the slot's bone space, size, and the atlas region.
    // Point: x, y and rotation only.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Colour colour;
    AtlasRegion region;
    int texture = -1;  // the region's page texture
    // Meshes, bounding boxes, paths and clipping polygons.
    VertexSet vertices;
    std::vector<float> uvs;                 // two per vertex on the page (meshes)
    std::vector<float> meshUVs;             // the same as fractions of the region
    std::vector<unsigned short> triangles;  // vertex indices (meshes)
    // A linked mesh shares its parent's geometry; with inherited deform the
    // parent's deform keys move it too. Null for every other attachment.
    const Attachment* parentMesh = nullptr;
    bool inheritDeform = true;
    // Paths: closed, measured by arc length, and the running length at the
    // end of each curve (as the editor measured them).
    bool closed = false, constantSpeed = true;
    std::vector<float> lengths;
    // Clipping: the last slot clipped (by slot index; -1: to the end of the draw order).
    int endSlot = -1;

    // The attachment whose deform keys move this one.
    const Attachment* DeformSource() const { return parentMesh != nullptr && inheritDeform ? parentMesh : this; }

    // Region corners relative to the bone, as x, y for corners 1-4, and
    // their texture coordinates; recomputed by UpdateRegion.
    float offset[8] = {};
    float regionUVs[8] = {};
    // Recomputes offset and regionUVs after x, y, scale, rotation, size or region change.
    void UpdateRegion();
};

class Skin {
public:
    explicit Skin(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }
    void Add(int slot, const std::string& name, std::shared_ptr<Attachment> attachment);
    Attachment* Get(int slot, const std::string& name) const;
    const std::map<std::pair<int, std::string>, std::shared_ptr<Attachment>>& Entries() const { return m_entries; }

private:
    std::string m_name;
    std::map<std::pair<int, std::string>, std::shared_ptr<Attachment>> m_entries;
};

// Curves between one key and the next.
struct Curve {
    enum Kind { Linear, Stepped, Bezier } kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    // The fraction of the change reached at fraction p of the time.
    float Apply(float p) const;
};

struct Timeline {
    enum Kind {
        Rotate,
        Translate,
        Scale,
        Shear,
        SlotAttachment,
        SlotColour,
        SlotTwoColour,
        DrawOrder,
        Deform,
        IkConstraint,
        TransformConstraint,
        PathPosition,
        PathSpacing,
        PathMix
    } kind = Rotate;
    int target = 0;  // bone, slot or constraint index
    std::vector<float> times;
    // Per key: 1 (rotate, path position and spacing), 2 (x, y; path mixes:
    // rotate, translate), 4 (colour; transform mixes: rotate, translate,
    // scale, shear), 7 (light then dark colour), 2 (ik: mix, softness).
    std::vector<float> values;
    // Ik keys: bend direction (1 or -1), compress and stretch.
    std::vector<int> bends;
    std::vector<bool> compress, stretch;
    std::vector<Curve> curves;                // per key
    std::vector<std::string> names;           // attachment keys ("" clears)
    std::vector<bool> hasName;                // attachment keys: false when null
    std::vector<std::vector<int>> orders;     // draw order keys: slot index per position, empty = setup
    std::vector<std::vector<float>> deforms;  // deform keys: the full offset array
    Attachment* attachment = nullptr;         // deform target
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
};

// Turns one bone toward a target bone, or two (a parent and its child) so
// that the child's tip reaches it.
struct IkConstraintData {
    std::string name;
    int order = 0;
    std::vector<int> bones;  // one, or parent then child
    int target = 0;
    float mix = 1, softness = 0;
    int bendDirection = 1;
    bool compress = false, stretch = false, uniform = false;
};

// Moves bones toward a target bone's transform (in the world or in their
// parents' spaces), or adds the target's transform to theirs (relative).
struct TransformConstraintData {
    std::string name;
    int order = 0;
    std::vector<int> bones;
    int target = 0;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    bool relative = false, local = false;
};

enum class PositionMode { Fixed, Percent };
enum class SpacingMode { Length, Fixed, Percent };
enum class RotateMode { Tangent, Chain, ChainScale };

// Lays bones along the path attachment shown in a slot.
struct PathConstraintData {
    std::string name;
    int order = 0;
    std::vector<int> bones;
    int target = 0;  // slot index
    PositionMode positionMode = PositionMode::Percent;
    SpacingMode spacingMode = SpacingMode::Length;
    RotateMode rotateMode = RotateMode::Tangent;
    float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

class SkeletonData {
public:
    // Reads skeleton JSON of the given length; region attachments take their
    // regions from the atlas. Null with *error set on bad input.
    static std::unique_ptr<SkeletonData> Read(const char* json, size_t length, const Atlas* atlas, std::string* error);
    static std::unique_ptr<SkeletonData> ReadFile(const std::string& path, const Atlas* atlas, std::string* error);

    int FindBone(const std::string& name) const;
    int FindSlot(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    const Animation* FindAnimation(const std::string& name) const;

    int FindIkConstraint(const std::string& name) const;
    int FindTransformConstraint(const std::string& name) const;
    int FindPathConstraint(const std::string& name) const;

    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<Animation> animations;
    std::vector<IkConstraintData> ikConstraints;
    std::vector<TransformConstraintData> transformConstraints;
    std::vector<PathConstraintData> pathConstraints;
};

struct Bone {
    const BoneData* data = nullptr;
    int parent = -1;
    // The local pose that animations and the host set.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // The local values the world transform was made from: the pose, or what
    // a constraint turned it into.
    float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    void SetToSetupPose();
    float WorldRotation() const;  // degrees of the world x axis
    float WorldScaleX() const;
    float WorldScaleY() const;
};

struct Slot {
    const SlotData* data = nullptr;
    int bone = 0;
    Colour colour;
    Colour dark;
    Attachment* attachment = nullptr;
    std::vector<float> deform;  // offsets added to the attachment's vertices; empty = none
    // Keeps the deform when the new attachment is moved by the same keys.
    void SetAttachment(Attachment* a);
};

// The pose-time values of constraints, which their timelines animate.
struct IkConstraint {
    const IkConstraintData* data = nullptr;
    float mix = 1, softness = 0;
    int bendDirection = 1;
    bool compress = false, stretch = false;
};
struct TransformConstraint {
    const TransformConstraintData* data = nullptr;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
};
struct PathConstraint {
    const PathConstraintData* data = nullptr;
    float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData* data);

    const SkeletonData* Data() const { return m_data; }
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<int> drawOrder;  // slot indices, back to front
    std::vector<IkConstraint> ikConstraints;
    std::vector<TransformConstraint> transformConstraints;
    std::vector<PathConstraint> pathConstraints;
    Colour colour;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;
    static bool yDown;  // shared by every skeleton, as hosts switch it before posing

    // Bones from the root down, each constraint once the bones it reads are
    // placed, in the constraints' order, and the bones they move placed again
    // below them.
    void UpdateWorldTransform();
    void SetToSetupPose();
    // Bones and constraints.
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    // The current skin, or null for none (attachments then come from the default skin).
    Skin* CurrentSkin() const { return m_skin; }
    void SetSkin(Skin* skin);
    // False when no skin has that name.
    bool SetSkin(const std::string& name);
    // Looks in the current skin, then the default skin.
    Attachment* GetAttachment(int slot, const std::string& name) const;
    // False when no slot has that name or (name not empty) no attachment has that name.
    bool SetAttachment(const std::string& slotName, const std::string& attachmentName);
    Bone* FindBone(const std::string& name);
    Bone* RootBone() { return bones.empty() ? nullptr : &bones[0]; }

    // World positions of a slot's attachment: 4 corners (x, y) for a region,
    // every vertex for a mesh, bounding box, path or clipping polygon (deform
    // applied), the one point of a point attachment. Empty when none.
    void ComputeWorldVertices(const Slot& slot, std::vector<float>* out) const;
    // A point attachment's world position and rotation (degrees) on a bone.
    void PointWorld(const Attachment& point, const Bone& bone, float* x, float* y, float* rotation) const;

    // Places one bone under its parent's world transform from these local
    // values, which become its applied values.
    void UpdateBoneWith(int index, float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                        float shearY);
    // The applied values that give a bone's world transform as it stands
    // (after a constraint changed it in world space).
    void UpdateAppliedTransform(int index);

private:
    struct Frame {
        float a, b, c, d;            // the parent's frame for orientation
        float ta, tb, tc, td, x, y;  // and for the bone's position
    };
    enum class Step { Bone, Ik, Transform, Path };
    struct Update {
        Step step;
        int index;
    };
    Frame ParentFrame(const Bone& bone) const;
    void BuildUpdateOrder();
    void ApplyIk(const IkConstraint& constraint);
    void ApplyTransform(const TransformConstraint& constraint);
    void ApplyPath(const PathConstraint& constraint);
    void EnsureApplied(int index);

    const SkeletonData* m_data;
    Skin* m_skin = nullptr;
    std::vector<Update> m_updates;
    std::vector<char> m_appliedValid;  // per bone: applied values match the world transform
};

// Cuts triangles to a clipping polygon: the polygon is split into convex
// pieces once, then each triangle is clipped against each piece and what is
// left fanned back into triangles, texture coordinates carried along.
class SkeletonClipping {
public:
    // world: x, y pairs, either winding; false (no clipping) when the polygon
    // has fewer than three corners or no area.
    bool Start(const std::vector<float>& world);
    void End();
    bool Active() const { return !m_pieces.empty(); }
    // Clips the triangles (vertex indices into positions and uvs, two floats
    // per vertex); the result is a plain triangle list, three vertices each.
    void Clip(const std::vector<float>& positions, const std::vector<float>& uvs, const unsigned short* triangles,
              size_t indexCount, std::vector<float>* outPositions, std::vector<float>* outUVs) const;

    // Ear-clipping of a simple polygon (x, y pairs): vertex indices, three per
    // triangle, counter-clockwise or not as given.
    static std::vector<unsigned short> Triangulate(const std::vector<float>& polygon);

private:
    std::vector<std::vector<float>> m_pieces;  // convex, counter-clockwise
};

// Mix durations between animations, by pair; others get defaultMix.
class AnimationStateData {
public:
    explicit AnimationStateData(const SkeletonData* data) : m_data(data) {}
    const SkeletonData* Data() const { return m_data; }
    bool SetMix(const std::string& from, const std::string& to, float duration);
    void SetMix(const Animation* from, const Animation* to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;
    const std::map<std::pair<const Animation*, const Animation*>, float>& Mixes() const { return m_mixes; }
    float defaultMix = 0;

private:
    const SkeletonData* m_data;
    std::map<std::pair<const Animation*, const Animation*>, float> m_mixes;
};

struct TrackEntry {
    const Animation* animation = nullptr;
    bool loop = false;
    float time = 0;
    float mixTime = 0, mixDuration = 0;
    std::unique_ptr<TrackEntry> mixingFrom;
};

class AnimationState {
public:
    explicit AnimationState(const AnimationStateData* data) : m_data(data) {}
    // Starts an animation on a track, mixing from the one it replaces.
    TrackEntry* SetAnimation(int track, const Animation* animation, bool loop);
    // False when no animation has that name.
    bool SetAnimation(int track, const std::string& name, bool loop);
    void ClearTrack(int track);
    void ClearTracks();
    TrackEntry* Current(int track) const;
    int TrackCount() const { return static_cast<int>(m_tracks.size()); }
    void Update(float delta);
    // Poses the skeleton: tracks from 0 up, each over the one below it.
    void Apply(Skeleton* skeleton) const;

private:
    const AnimationStateData* m_data;
    std::vector<std::unique_ptr<TrackEntry>> m_tracks;
};

// Applies one animation at a time with a mix weight; timelines not keyed
// leave the skeleton as it is.
void Animation_Apply(const Animation& animation, Skeleton* skeleton, float time, bool loop, float alpha);

class SkeletonBounds {
public:
    // World polygons of the bounding-box attachments; the AABB when asked.
    void Update(const Skeleton& skeleton, bool updateAabb);
    const std::vector<std::vector<float>>& Polygons() const { return m_polygons; }
    const std::vector<const Attachment*>& BoundingBoxes() const { return m_boxes; }
    float minX = 0, minY = 0, maxX = 0, maxY = 0;

    bool AabbContainsPoint(float x, float y) const;
    bool AabbIntersectsSegment(float x1, float y1, float x2, float y2) const;
    // Index of the first polygon that holds the point (even-odd rule), or -1.
    int ContainsPoint(float x, float y) const;
    // Index of the first polygon one of whose edges the segment crosses, or -1.
    int IntersectsSegment(float x1, float y1, float x2, float y2) const;

    static bool PolygonContainsPoint(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

private:
    std::vector<std::vector<float>> m_polygons;
    std::vector<const Attachment*> m_boxes;
};

}  // namespace skel
