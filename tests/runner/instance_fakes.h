// Stand-ins for what instances meet around them: an object table, the step,
// a room with an optional physics world, sprites with collision masks built
// by the test, a skeleton kit, the error path, and a byte buffer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/sprite_queries.h"
#include "script/runner_hooks.h"
#include "script/value_text.h"

namespace insttest {

// ---- Objects ----

// The object of that index in the object table, made (visible, no sprite)
// when missing.
inline CGameObject* Obj(int32_t index) {
    CGameObject* object = Object_Lookup(index);
    if (object == nullptr) {
        // The object table keeps the new object and nothing here deletes it; the fixture calls
        // Object_Init in TearDown before it counts the blocks.
        object = new CGameObject(index);
        ObjectHash_Insert(index, object);
    }
    return object;
}

// Replaces the object's shape with x, y pairs, so six floats make three points. The old block is
// freed first, and an empty list leaves a null pointer with a count of 0. The block comes from the
// memory manager, so it is part of the fixture's leak count.
inline void SetShape(CGameObject* object, std::initializer_list<float> points) {
    MemoryManager_Free(object->m_pShapePoints);
    object->m_pShapePoints = nullptr;
    object->m_shapePointCount = static_cast<int32_t>(points.size() / 2);
    if (points.size() == 0) return;
    object->m_pShapePoints =
        static_cast<float*>(MemoryManager_Alloc(points.size() * sizeof(float), __FILE__, __LINE__, false));
    std::copy(points.begin(), points.end(), object->m_pShapePoints);
}

// The object's own instance list, in order.
inline std::vector<CInstance*> Members(CGameObject* object) {
    // Walks from the head along the next links, so a test can compare order as well as membership.
    // The instances still belong to whoever made them.
    std::vector<CInstance*> out;
    for (ObjectInstanceNode* node = object->m_instances.head; node != nullptr; node = node->next)
        out.push_back(node->instance);
    return out;
}

// ---- Step, room, physics ----

struct BodyCall {
    CInstance* instance;
    PhysicsBodyRequest request;
    std::vector<float> points;
};

// Answers the instances' questions from public fields that a test sets, and records what they ask
// for. Nothing is carried out: a queued object or depth change just stays in its list for the test
// to read.
class FakeWorld : public IInstanceWorld {
public:
    int64_t eventCounter = 0;
    std::vector<CInstance*> objectChanges;
    std::vector<CInstance*> depthChanges;
    CRoom* room = nullptr;
    int32_t roomSpeed = 30;
    bool physicsWorld = false;
    float metresPerPixel = 0.1f;
    std::vector<BodyCall> bodies;
    int deletedBodies = 0;
    int accessorCalls = 0;

    int64_t Step_EventCounter() override { return eventCounter; }
    void Step_AddObjectChange(CInstance* instance) override { objectChanges.push_back(instance); }
    void Step_AddDepthChange(CInstance* instance) override { depthChanges.push_back(instance); }
    CRoom* Room_Current() override { return room; }
    int32_t Room_Speed(CRoom*) override { return roomSpeed; }
    // The scale is written even when there is no physics world, so callers have to go by the
    // return value.
    bool Room_PhysicsWorld(CRoom*, float* scale) override {
        *scale = metresPerPixel;
        return physicsWorld;
    }
    void Physics_CreateBody(CRoom*, CInstance* instance, const PhysicsBodyRequest& request) override {
        BodyCall call{instance, request, {}};
        // Each point is two floats, so three points copy six. Requests without points keep an
        // empty list.
        if (request.points != nullptr)
            call.points.assign(request.points, request.points + static_cast<size_t>(request.pointCount) * 2);
        // The caller's array need not outlive this call, so the stored request drops the pointer
        // and tests read the copy.
        call.request.points = nullptr;
        bodies.push_back(call);
        // Any non-null address will do to mark the instance as having a body. It is not a physics
        // object and must not be used as one.
        instance->m_pPhysicsBody = reinterpret_cast<CPhysicsObject*>(&bodies);
    }
    // Only counts the call; the instance's body pointer stays as it was.
    void Physics_DeleteBody(CInstance*) override { ++deletedBodies; }
    void Instance_AddBuiltinAccessors(CInstance*) override { ++accessorCalls; }
};

// ---- Sprites with masks ----

// A mask as rows of text: '#' solid, anything else empty.
using MaskRows = std::vector<std::string>;

// A sprite as the tests see it: the information handed to instances, plus one mask per frame. Each
// mask needs at least height rows of width characters, since Solid checks positions against the
// info and not against the text.
struct FakeSprite {
    SpriteInfo info{};
    std::vector<MaskRows> masks;  // empty: no masks built, the whole frame is solid

    // Tells whether one mask pixel is solid. Pixels outside the frame are empty, which also keeps
    // the lookup within the rows.
    bool Solid(int32_t frame, long u, long v) const {
        if (u < 0 || v < 0 || u >= info.width || v >= info.height) return false;
        if (masks.empty()) return true;
        long count = static_cast<long>(masks.size());
        // Wraps the frame into the masks present, in both directions. With two masks, frame 3
        // gives 1, and frame -1 gives (-1 + 2) % 2 = 1; a plain remainder would give the index -1.
        const MaskRows& rows = masks[static_cast<size_t>(((frame % count) + count) % count)];
        return rows[static_cast<size_t>(v)][static_cast<size_t>(u)] == '#';
    }
};

// Settings that a test changes to steer the skeleton's answers. Instances hold it as a
// CSkeletonInstance pointer, which only Skel turns back. A copy counts one more than its source,
// so a copy of a copy holds 2.
struct FakeSkeleton {
    bool hasBox = true;
    InstanceBBox box{0, 0, 0, 0};
    bool pointAnswer = true;
    double duration = 2.0;
    int copies = 0;
};

// The precise tests map room pixels into mask pixels as the sprite module
// does for unrotated instances (with rotation for points), which is all the
// tests here exercise.
class FakeSprites : public ISpriteQueries {
public:
    std::map<int32_t, FakeSprite> sprites;
    // Owns every skeleton handed out, whether created or copied, until the destructor runs.
    std::vector<FakeSkeleton*> skeletons;
    int created = 0;
    int freed = 0;
    int precisePointCalls = 0;
    int preciseSpriteCalls = 0;

    ~FakeSprites() override {
        for (FakeSkeleton* s : skeletons)
            delete s;
    }

    FakeSprite& Add(int32_t index, int32_t width, int32_t height, int32_t xo, int32_t yo, int32_t frames = 1,
                    bool precise = false) {
        // Adding an index again overwrites the info but keeps any masks already there. The
        // returned reference stays valid while other sprites are added, because map entries do not
        // move.
        FakeSprite& s = sprites[index];
        // The box ends are inclusive: a width of 32 gives 0 to 31.
        s.info = SpriteInfo{frames, width, height, xo, yo, {0, 0, width - 1, height - 1}, precise, 0};
        return s;
    }

    bool Sprite_GetInfo(int32_t sprite, SpriteInfo* out) override {
        // An unknown index returns false and leaves the output alone.
        auto found = sprites.find(sprite);
        if (found == sprites.end()) return false;
        *out = found->second.info;
        return true;
    }

    // Takes a room position back to a mask pixel: subtract the placement, undo the rotation,
    // divide by the scale, add the origin and round down. With origin 16 and position 100, room x
    // 84 becomes -16 + 16 = 0. The scales must not be 0, since the quotient is converted to an
    // integer.
    static void Map(const FakeSprite& s, const SpritePlacement& at, double px, double py, long* u, long* v) {
        double dx = px - at.x;
        double dy = py - at.y;
        if (std::fabs(at.angle) < 0.0001f) {
            *u = static_cast<long>(std::floor(dx / at.xscale + s.info.xOrigin));
            *v = static_cast<long>(std::floor(dy / at.yscale + s.info.yOrigin));
            return;
        }
        // Degrees become radians with the sign turned, which undoes the sprite's rotation. At 90
        // degrees a point 10 above the position has dx = 0 and dy = -10; the sine is -1, so it
        // comes from about 10 to the right of the origin.
        float a = -at.angle * 3.1415927410125732f / 180.0f;
        double sn = std::sin(a);
        double cs = std::cos(a);
        *u = static_cast<long>(std::floor((dy * sn + dx * cs) / at.xscale + s.info.xOrigin));
        *v = static_cast<long>(std::floor((dy * cs - dx * sn) / at.yscale + s.info.yOrigin));
    }

    bool Hit(int32_t sprite, const SpritePlacement& at, double px, double py) {
        // The index must have been added: at() throws for one that is missing, where
        // Sprite_GetInfo would answer false.
        const FakeSprite& s = sprites.at(sprite);
        long u = 0;
        long v = 0;
        Map(s, at, px, py, &u, &v);
        return s.Solid(at.frame, u, v);
    }

    bool Sprite_CollidePoint(int32_t sprite, const SpritePlacement& at, int32_t px, int32_t py) override {
        // Counts direct point questions only. The shape scans below call Hit themselves and leave
        // this count alone.
        ++precisePointCalls;
        return Hit(sprite, at, px, py);
    }
    // Scans the pixels shared by the shape and the instance's box, ends included, and stops at the
    // first solid one. If the two do not overlap, the loops never run and the answer is false. The
    // placement's box must therefore be up to date.
    bool Sprite_CollideRect(int32_t sprite, const SpritePlacement& at, const InstanceBBox& r) override {
        for (int32_t x = std::max(r.left, at.bbox.left); x <= std::min(r.right, at.bbox.right); ++x) {
            for (int32_t y = std::max(r.top, at.bbox.top); y <= std::min(r.bottom, at.bbox.bottom); ++y) {
                if (Hit(sprite, at, x, y)) return true;
            }
        }
        return false;
    }
    bool Sprite_CollideEllipse(int32_t sprite, const SpritePlacement& at, const InstanceBBox& r) override {
        for (int32_t x = std::max(r.left, at.bbox.left); x <= std::min(r.right, at.bbox.right); ++x) {
            for (int32_t y = std::max(r.top, at.bbox.top); y <= std::min(r.bottom, at.bbox.bottom); ++y) {
                // The ellipse is checked first, so pixels in the corners of its box never reach
                // the mask.
                if (Collision_PointInEllipseForTest(r, x, y) && Hit(sprite, at, x, y)) return true;
            }
        }
        return false;
    }
    bool Sprite_CollideLine(int32_t sprite, const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) override {
        // A level or upright line is a rectangle one pixel thick. Handling it here also keeps x2 -
        // x1 from being 0 in the division below.
        if (x1 == x2 || y1 == y2)
            return Sprite_CollideRect(sprite, at,
                                      {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
        // The loop runs from left to right, so the ends are exchanged as pairs; swapping x alone
        // would turn the slope around.
        if (x2 < x1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        for (int32_t x = std::max(at.bbox.left, x1); x <= std::min(at.bbox.right, x2); ++x) {
            // One height is taken per column, and the cast keeps its fraction until Map rounds
            // down. From (0, 0) to (2, 10) the samples are y 0, 5 and 10.
            double y = y1 + static_cast<double>(x - x1) * (y2 - y1) / (x2 - x1);
            if (Hit(sprite, at, x, y)) return true;
        }
        return false;
    }
    bool Sprite_CollideSprite(int32_t sprite, const SpritePlacement& at, int32_t other,
                              const SpritePlacement& otherAt) override {
        // Counted before any pixel is looked at, so a test can tell a mask that said no from a
        // mask that was never asked.
        ++preciseSpriteCalls;
        for (int32_t x = std::max(at.bbox.left, otherAt.bbox.left); x <= std::min(at.bbox.right, otherAt.bbox.right);
             ++x) {
            for (int32_t y = std::max(at.bbox.top, otherAt.bbox.top);
                 y <= std::min(at.bbox.bottom, otherAt.bbox.bottom); ++y) {
                // Both masks must be solid at the same room pixel; each is looked up through its
                // own placement.
                if (Hit(sprite, at, x, y) && Hit(other, otherAt, x, y)) return true;
            }
        }
        return false;
    }

    static bool Collision_PointInEllipseForTest(const InstanceBBox& r, int32_t x, int32_t y) {
        // The halves are integer divisions, made before the conversion to double. For 0 to 5 both
        // centre and radius are 2, so x = 5 gives (3 / 2)^2 = 2.25 and lies outside.
        double cx = (r.left + r.right) / 2;
        double rx = (r.right - r.left) / 2;
        double cy = (r.top + r.bottom) / 2;
        double ry = (r.bottom - r.top) / 2;
        // A radius of 0 would divide by zero, so only the centre itself counts: 0 there, and 2
        // elsewhere, which already exceeds the limit of 1.
        double tx = rx == 0 ? (x == cx ? 0 : 2) : ((x - cx) / rx) * ((x - cx) / rx);
        double ty = ry == 0 ? (y == cy ? 0 : 2) : ((y - cy) / ry) * ((y - cy) / ry);
        return tx + ty <= 1.0;
    }

    // Valid only for pointers that Skeleton_Create or Skeleton_Copy returned; the cast does not
    // check.
    static FakeSkeleton* Skel(CSkeletonInstance* state) { return reinterpret_cast<FakeSkeleton*>(state); }

    CSkeletonInstance* Skeleton_Create(int32_t sprite) override {
        // Ordinary sprites get a null pointer, and an index that was never added makes at() throw.
        if (sprites.at(sprite).info.kind != SPRITE_KIND_SKELETON) return nullptr;
        ++created;
        skeletons.push_back(new FakeSkeleton());
        return reinterpret_cast<CSkeletonInstance*>(skeletons.back());
    }
    CSkeletonInstance* Skeleton_Copy(CSkeletonInstance* source) override {
        ++created;
        // The copy takes over the source's box, answers and duration, and can then be changed on
        // its own.
        skeletons.push_back(new FakeSkeleton(*Skel(source)));
        ++skeletons.back()->copies;
        return reinterpret_cast<CSkeletonInstance*>(skeletons.back());
    }
    // Only counts. The skeleton stays alive until the destructor, so a test can still look at it
    // and compare created with freed.
    void Skeleton_Free(CSkeletonInstance*) override { ++freed; }
    double Skeleton_AnimationDuration(int32_t, CSkeletonInstance* state) override {
        return state != nullptr ? Skel(state)->duration : 0.0;
    }
    bool Skeleton_GetBoundingBox(CSkeletonInstance* state, const SkeletonPose&, InstanceBBox* out) override {
        // Returning false leaves the output untouched, and the instance has to find its box
        // elsewhere.
        if (!Skel(state)->hasBox) return false;
        *out = Skel(state)->box;
        return true;
    }
    bool Skeleton_CollidePoint(CSkeletonInstance* state, const SkeletonPose&, double, double) override {
        // A fixed answer whatever the pose or the point, so a test decides the outcome through the
        // field.
        return Skel(state)->pointAnswer;
    }
};

// ---- Error path ----

class FakeHost : public IScriptHost {
public:
    // Each entry pairs the text with its fatal flag. Reported and shown errors are kept apart, so
    // a test can tell which path was taken.
    std::vector<std::pair<std::string, bool>> reports;
    std::vector<std::pair<std::string, bool>> shown;
    void Runner_ReportError(const char* text, bool fatal) override { reports.emplace_back(text, fatal); }
    void Runner_ShowError(const char* text, bool fatal) override { shown.emplace_back(text, fatal); }
};

// ---- A byte buffer with the typed items of the save block ----

class FakeBuffer : public IValueBuffer {
public:
    std::vector<uint8_t> bytes;
    // Reads and writes share this one position, so a test sets it back to 0 before reading what
    // was written.
    size_t pos = 0;
    // Refuses writes once this many items were written (-1: never).
    int writeLimit = -1;
    int writes = 0;

    int Write(int type, RValue* value) override {
        // The limit is checked before counting, so a limit of 2 lets two items through and refuses
        // the third without adding a byte. Tests use it to make a save fail partway.
        if (writeLimit >= 0 && writes >= writeLimit) return -1;
        ++writes;
        switch (type) {
            case 5:
                // Going through a signed 64-bit value lets negative numbers wrap as expected: -1
                // is stored as 4294967295. Converting a negative double straight to unsigned is
                // undefined.
                Put(static_cast<uint32_t>(static_cast<int64_t>(value->val)));
                return 0;
            case kTypeS32:
                Put(static_cast<int32_t>(value->val));
                return 0;
            case 8:
                Put(static_cast<float>(value->val));
                return 0;
            case kTypeF64:
                Put(value->val);
                return 0;
            case kTypeString: {
                // A null string reference is written as the empty string, which is a single zero
                // byte.
                const char* t = value->pRefString != nullptr ? value->pRefString->m_pString : "";
                // The terminating zero is stored with the text, because Read finds the end of a
                // string by it.
                bytes.insert(bytes.begin() + static_cast<long>(pos), t, t + std::strlen(t) + 1);
                pos += std::strlen(t) + 1;
                return 0;
            }
            default:
                return -1;
        }
    }

    int Read(int type, RValue* out) override {
        // Whatever the output held is released before it is overwritten. It then becomes the real
        // 0, which is also what the caller finds if the read fails for lack of bytes.
        RValue_Release(out);
        RValue_InitReal(out, 0.0);
        switch (type) {
            case 5: {
                uint32_t v = 0;
                if (!Get(&v)) return -1;
                out->val = v;
                return 0;
            }
            case kTypeS32: {
                int32_t v = 0;
                if (!Get(&v)) return -1;
                out->val = v;
                return 0;
            }
            case 8: {
                float v = 0;
                if (!Get(&v)) return -1;
                out->val = v;
                return 0;
            }
            case kTypeF64:
                return Get(&out->val) ? 0 : -1;
            case kTypeString: {
                size_t end = pos;
                while (end < bytes.size() && bytes[end] != 0)
                    ++end;
                // Without a zero byte before the end the string is incomplete: the read fails and
                // the position stays where it was.
                if (end >= bytes.size()) return -1;
                std::string text(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(end));
                RValue_SetString(out, text.c_str());
                // Steps over the terminator, so the next item starts at its first byte.
                pos = end + 1;
                return 0;
            }
            default:
                return -1;
        }
    }

    // A position beyond the end gives 0; the unsigned subtraction would otherwise wrap to a huge
    // number.
    int64_t BytesLeft() override { return pos >= bytes.size() ? 0 : static_cast<int64_t>(bytes.size() - pos); }

private:
    template <typename T>
    void Put(T v) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        // Inserts at the position instead of overwriting, so bytes already behind it move back.
        // The position must not lie past the end of the data.
        bytes.insert(bytes.begin() + static_cast<long>(pos), raw, raw + sizeof(T));
        pos += sizeof(T);
    }
    template <typename T>
    bool Get(T* v) {
        // Too few bytes left means failure, with neither the position nor the output changed.
        if (pos + sizeof(T) > bytes.size()) return false;
        std::memcpy(v, bytes.data() + pos, sizeof(T));
        pos += sizeof(T);
        return true;
    }
};

// ---- Fixture ----

// Installs the fakes for a test and checks that it gives back every
// memory-manager block it took.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The id table, the collector table and its root list are made on
        // first use and live on; make them before counting blocks.
        InstanceHash_Count();
        Object_Init();
        // A throwaway instance, made only so that first-use allocations happen before the count is
        // taken. Without it they would be reported as leaks of the first test.
        delete new CInstance(0, 0, 0, -1, false);
        blocks_ = MemoryManager_BlocksInUse();
        // The fakes are members of the fixture, so they must be uninstalled before it goes away;
        // TearDown does that by installing null.
        InstanceWorld_Install(&world);
        SpriteQueries_Install(&sprites);
        ScriptHost_Install(&host);
        Instance_SetVariableCount(0);
    }
    // The order matters. Instances are deleted while the fakes can still answer them, the tables
    // are emptied next, and the blocks are compared last, when nothing of the test should remain.
    void TearDown() override {
        for (CInstance* instance : owned_)
            delete instance;
        owned_.clear();
        InstanceHash_DeleteAll(HASH_KEEP);
        Object_Init();
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(nullptr);
        ScriptHost_Install(nullptr);
        Instance_SetVariableCount(-1);
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    // An instance the fixture deletes at the end.
    CInstance* Make(float x, float y, int32_t objectIndex = -1, int32_t id = 100000) {
        // Without an explicit id, instances share 100000, so a test that looks instances up by id
        // has to pass different ones.
        owned_.push_back(new CInstance(x, y, id, objectIndex, true));
        return owned_.back();
    }
    // Takes an instance off the list without deleting it. A test that has it deleted in some other
    // way must call this, or TearDown would delete it a second time.
    void Forget(CInstance* instance) {
        owned_.erase(std::remove(owned_.begin(), owned_.end(), instance), owned_.end());
    }

    // The framework builds a new fixture for each test, so the counters, lists and settings in
    // these fakes start afresh.
    FakeWorld world;
    FakeSprites sprites;
    FakeHost host;

private:
    std::vector<CInstance*> owned_;
    int64_t blocks_ = 0;
};

}  // namespace insttest
