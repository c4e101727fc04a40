// Skeleton data from the JSON skeleton format: bones, slots (with tint black
// and blend modes), IK, transform and path constraints, skins with region,
// mesh, linked mesh, bounding-box, path, point and clipping attachments, and
// animations of bones (rotate, translate, scale, shear), slots (attachment,
// colour, light and dark colour), the draw order, deforms and constraints.
// Events are read past: nothing in the host listens for them.
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

// JSON nesting a skeleton file needs is about ten levels; leave room.
constexpr int kMaxDepth = 64;
// Vertex indices of triangles are 16-bit.
constexpr int kMaxVertices = 65535;
// This limit applies to clipping attachments alone and sits far below kMaxVertices, because the
// cost of cutting an outline into pieces climbs much faster than the cost of storing its corners.
constexpr int kMaxClippingVertices = 1024;

// A linked mesh waits for every skin to be read before it finds its parent.
struct PendingLink {
    // Shared with the skin entry for the same attachment, so filling in the mesh through this
    // pointer also completes what the skin hands out.
    std::shared_ptr<Attachment> mesh;
    std::string skin, parent, key;
    int slot;
};

// State passed through the whole load. Neither the atlas nor the data is owned here, and the atlas
// may be null, which matters only once an attachment needs a region. Read builds this with a
// braced list in member order, so reordering the fields means changing that list too.
struct Reader {
    const Atlas* atlas;
    SkeletonData* data;
    std::string error;
    std::vector<PendingLink> links;

    // Returns false so that a caller can write return r.Fail(...). The first message wins: when a
    // helper has already said what was wrong, a more general message from its caller is dropped. A
    // dark colour of six characters with a bad digit, for instance, reports "Bad colour", not the
    // "Bad dark colour" that follows.
    bool Fail(const std::string& text) {
        if (error.empty()) error = text;
        return false;
    }
};

// Looks a member up without changing any reference count, so the result belongs to the parsed tree
// and dies with it. json-c represents a JSON null as a null pointer, so a member that is absent
// and one that is null look the same to callers. Passing a null or a non-object is allowed and
// gives null.
json_object* Get(json_object* object, const char* key) {
    json_object* value = nullptr;
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return nullptr;
    if (!json_object_object_get_ex(object, key, &value)) return nullptr;
    return value;
}

// Strings such as "12" are refused here on purpose: json_object_get_double would convert them
// quietly, and a mistyped file would then load with odd values.
bool IsNumber(json_object* value) {
    return value != nullptr &&
           (json_object_is_type(value, json_type_double) || json_object_is_type(value, json_type_int));
}

// A number member, or fallback when absent; false when present but not a
// finite number.
bool Number(Reader& r, json_object* object, const char* key, float fallback, float* out) {
    json_object* value = Get(object, key);
    if (value == nullptr || json_object_is_type(value, json_type_null)) {
        *out = fallback;
        return true;
    }
    if (!IsNumber(value)) return r.Fail(std::string("\"") + key + "\" must be a number");
    double d = json_object_get_double(value);
    // The bound lies just under the largest float, about 3.4e38, so the narrowing below cannot
    // turn a finite double such as 1e300 into infinity. Later arithmetic can rely on finite input.
    if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return r.Fail(std::string("\"") + key + "\" is out of range");
    *out = static_cast<float>(d);
    return true;
}

// When the member is absent or null, *out keeps what the caller put there, which is how defaults
// work: ReadAttachment starts type at "region" and the path constraints start their modes at
// "percent", "length" and "tangent". Pass present when the caller must tell a missing text from an
// empty one.
bool Text(Reader& r, json_object* object, const char* key, std::string* out, bool* present = nullptr) {
    json_object* value = Get(object, key);
    if (present != nullptr) *present = value != nullptr && !json_object_is_type(value, json_type_null);
    if (value == nullptr || json_object_is_type(value, json_type_null)) return true;
    if (!json_object_is_type(value, json_type_string)) return r.Fail(std::string("\"") + key + "\" must be a string");
    *out = json_object_get_string(value);
    return true;
}

// Only JSON true and false are accepted; 0 and 1 are an error. Unlike Text, this writes the
// fallback to *out when the member is missing.
bool Flag(Reader& r, json_object* object, const char* key, bool fallback, bool* out) {
    json_object* value = Get(object, key);
    if (value == nullptr) {
        *out = fallback;
        return true;
    }
    if (!json_object_is_type(value, json_type_boolean))
        return r.Fail(std::string("\"") + key + "\" must be true or false");
    *out = json_object_get_boolean(value) != 0;
    return true;
}

// A null result has two meanings, told apart by *ok: true means the member is absent or null,
// which many callers treat as an empty list, and false means it has the wrong type and the error
// is set. Check *ok before the pointer.
json_object* Array(Reader& r, json_object* object, const char* key, bool* ok) {
    json_object* value = Get(object, key);
    *ok = true;
    if (value == nullptr || json_object_is_type(value, json_type_null)) return nullptr;
    if (!json_object_is_type(value, json_type_array)) *ok = r.Fail(std::string("\"") + key + "\" must be an array");
    return *ok ? value : nullptr;
}

bool IsObject(json_object* value) {
    return value != nullptr && json_object_is_type(value, json_type_object);
}

// Gives 0 to 15, or -1 for a character that is not a hex digit, so that the caller can refuse the
// whole text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "RRGGBBAA" (or "RRGGBB", alpha 1).
bool ParseColour(Reader& r, const std::string& text, Colour* out) {
    if (text.size() != 8 && text.size() != 6) return r.Fail("Bad colour: " + text);
    // Alpha starts at 1 and is overwritten only when a fourth pair exists. "FF8000" makes three
    // passes: FF is 255 and gives 1, 80 is 128 and gives about 0.502, 00 gives 0, and alpha stays
    // 1.
    float channels[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < text.size() / 2; ++i) {
        int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return r.Fail("Bad colour: " + text);
        channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    *out = Colour{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

// An absent colour is no error and leaves *out as it was, so the default set by the owning type
// stands.
bool ColourMember(Reader& r, json_object* object, const char* key, Colour* out) {
    std::string text;
    bool present = false;
    if (!Text(r, object, key, &text, &present)) return false;
    return !present || ParseColour(r, text, out);
}

// Appends to *out instead of replacing its contents, so callers pass an empty vector when they
// want just this array. The range check is the same as in Number, for the same reason. On failure
// *out may hold the numbers read so far.
bool ReadFloats(Reader& r, json_object* array, std::vector<float>* out, const char* what) {
    size_t n = json_object_array_length(array);
    out->reserve(out->size() + n);
    for (size_t i = 0; i < n; ++i) {
        json_object* item = json_object_array_get_idx(array, i);
        if (!IsNumber(item)) return r.Fail(std::string(what) + " must hold numbers");
        double d = json_object_get_double(item);
        if (!std::isfinite(d) || std::fabs(d) > 3.0e38)
            return r.Fail(std::string(what) + " holds a number out of range");
        out->push_back(static_cast<float>(d));
    }
    return true;
}

bool ReadBones(Reader& r, json_object* root) {
    bool ok = true;
    json_object* bones = Array(r, root, "bones", &ok);
    if (!ok) return false;
    size_t n = bones != nullptr ? json_object_array_length(bones) : 0;
    for (size_t i = 0; i < n; ++i) {
        json_object* item = json_object_array_get_idx(bones, i);
        if (!IsObject(item)) return r.Fail("A bone must be an object");
        BoneData bone;
        if (!Text(r, item, "name", &bone.name)) return false;
        if (bone.name.empty()) return r.Fail("A bone has no name");
        std::string parent;
        bool hasParent = false;
        if (!Text(r, item, "parent", &parent, &hasParent)) return false;
        if (hasParent) {
            // FindBone sees only the bones pushed so far, so a parent has to come before its
            // children in the file. This gives an invariant: a parent's index is lower than its
            // child's, which rules out rings and lets a single pass in index order meet parents
            // first.
            bone.parent = r.data->FindBone(parent);
            if (bone.parent < 0) return r.Fail("Parent bone not found: " + parent);
        }
        if (!Number(r, item, "length", 0, &bone.length) || !Number(r, item, "x", 0, &bone.x) ||
            !Number(r, item, "y", 0, &bone.y) || !Number(r, item, "rotation", 0, &bone.rotation) ||
            !Number(r, item, "scaleX", 1, &bone.scaleX) || !Number(r, item, "scaleY", 1, &bone.scaleY) ||
            !Number(r, item, "shearX", 0, &bone.shearX) || !Number(r, item, "shearY", 0, &bone.shearY))
            return false;
        std::string transform;
        bool hasTransform = false;
        if (!Text(r, item, "transform", &transform, &hasTransform)) return false;
        if (hasTransform) {
            static const struct {
                const char* name;
                Inherit mode;
            } kModes[] = {{"normal", Inherit::Normal},
                          {"onlyTranslation", Inherit::OnlyTranslation},
                          {"noRotationOrReflection", Inherit::NoRotationOrReflection},
                          {"noScale", Inherit::NoScale},
                          {"noScaleOrReflection", Inherit::NoScaleOrReflection}};
            // The flag is needed because the enum has no value for "not found": without it a
            // misspelt mode would leave the default in place and the bone would move wrongly with
            // no message.
            bool found = false;
            for (const auto& m : kModes)
                if (transform == m.name) bone.inherit = m.mode, found = true;
            if (!found) return r.Fail("Unknown bone transform: " + transform);
        } else {
            // The older spelling: two switches.
            bool rotation = true, scale = true;
            if (!Flag(r, item, "inheritRotation", true, &rotation) || !Flag(r, item, "inheritScale", true, &scale))
                return false;
            // The two switches map onto the same modes as the names above: both off leaves
            // translation alone, only rotation off gives NoRotationOrReflection, only scale off
            // gives NoScale. With both on the bone keeps its default mode.
            if (!rotation && !scale)
                bone.inherit = Inherit::OnlyTranslation;
            else if (!rotation)
                bone.inherit = Inherit::NoRotationOrReflection;
            else if (!scale)
                bone.inherit = Inherit::NoScale;
        }
        r.data->bones.push_back(std::move(bone));
    }
    // A missing, null or empty "bones" array ends up here, so the later readers can count on at
    // least one bone.
    if (r.data->bones.empty()) return r.Fail("The skeleton has no bones");
    return true;
}

// Needs the bones in place, since each slot is tied to its bone by index. The order of the array
// is kept: a slot's index is its place in the setup draw order, and constraints, skins and
// timelines all refer to slots by that index.
bool ReadSlots(Reader& r, json_object* root) {
    bool ok = true;
    json_object* slots = Array(r, root, "slots", &ok);
    if (!ok) return false;
    size_t n = slots != nullptr ? json_object_array_length(slots) : 0;
    for (size_t i = 0; i < n; ++i) {
        json_object* item = json_object_array_get_idx(slots, i);
        if (!IsObject(item)) return r.Fail("A slot must be an object");
        SlotData slot;
        std::string bone;
        if (!Text(r, item, "name", &slot.name) || !Text(r, item, "bone", &bone) ||
            !ColourMember(r, item, "color", &slot.colour) || !Text(r, item, "attachment", &slot.attachment))
            return false;
        slot.bone = r.data->FindBone(bone);
        if (slot.bone < 0) return r.Fail("Slot bone not found: " + bone);
        std::string dark;
        if (!Text(r, item, "dark", &dark, &slot.hasDark)) return false;
        if (slot.hasDark) {
            // ParseColour would also take eight digits, but a dark tint has no alpha, so the
            // length is checked first. "102030" passes and "102030FF" is refused.
            if (dark.size() != 6) return r.Fail("Bad dark colour: " + dark);
            if (!ParseColour(r, dark, &slot.dark)) return false;
        }
        std::string blend;
        bool hasBlend = false;
        if (!Text(r, item, "blend", &blend, &hasBlend)) return false;
        if (hasBlend) {
            static const struct {
                const char* name;
                BlendMode mode;
            } kModes[] = {{"normal", BlendMode::Normal},
                          {"additive", BlendMode::Additive},
                          {"multiply", BlendMode::Multiply},
                          {"screen", BlendMode::Screen}};
            bool found = false;
            for (const auto& m : kModes)
                if (blend == m.name) slot.blend = m.mode, found = true;
            if (!found) return r.Fail("Unknown blend mode: " + blend);
        }
        r.data->slots.push_back(std::move(slot));
    }
    return true;
}

// The names in a constraint's "bones" as bone indices; at least one.
bool ConstraintBones(Reader& r, json_object* item, const std::string& name, std::vector<int>* out) {
    bool ok = true;
    json_object* bones = Array(r, item, "bones", &ok);
    if (!ok) return false;
    size_t n = bones != nullptr ? json_object_array_length(bones) : 0;
    // The indices keep the order of the file. That matters to the IK check, which takes the first
    // as the parent and the second as its child.
    for (size_t i = 0; i < n; ++i) {
        json_object* bone = json_object_array_get_idx(bones, i);
        if (!json_object_is_type(bone, json_type_string)) return r.Fail("Constraint bones must be names: " + name);
        int index = r.data->FindBone(json_object_get_string(bone));
        if (index < 0) return r.Fail(std::string("Constraint bone not found: ") + json_object_get_string(bone));
        out->push_back(index);
    }
    if (out->empty()) return r.Fail("A constraint has no bones: " + name);
    return true;
}

// Has to run before the other readers of a constraint: it checks that the item is an object and
// fills in the name that their error messages quote. The calls are chained with ||, which runs
// left to right and stops at the first failure, so that order holds. The order member is read as a
// number and loses any fraction.
bool ConstraintHead(Reader& r, json_object* item, std::string* name, int* order) {
    if (!IsObject(item)) return r.Fail("A constraint must be an object");
    float orderF = 0;
    if (!Text(r, item, "name", name) || !Number(r, item, "order", 0, &orderF)) return false;
    if (name->empty()) return r.Fail("A constraint has no name");
    *order = static_cast<int>(orderF);
    return true;
}

// For IK and transform constraints, whose target is a bone. A path constraint aims at a slot
// instead and does its own lookup.
bool TargetBone(Reader& r, json_object* item, const std::string& name, int* out) {
    std::string target;
    if (!Text(r, item, "target", &target)) return false;
    *out = r.data->FindBone(target);
    if (*out < 0) return r.Fail("Target bone not found: " + target + " (constraint: " + name + ")");
    return true;
}

// A mix under its older name or the newer one.
bool Mix(Reader& r, json_object* item, const char* older, const char* newer, float fallback, float* out) {
    // The newer name wins when both are present. A newer member that is null counts as absent, so
    // the older one is then tried, and with neither the result is the fallback. The error text
    // names whichever key was picked.
    return Number(r, item, Get(item, newer) != nullptr ? newer : older, fallback, out);
}

// Reads the three kinds into separate lists, so an index is meaningful only together with its
// kind. Bones and slots must be complete before this runs, because their names become indices
// here.
bool ReadConstraints(Reader& r, json_object* root) {
    bool ok = true;
    json_object* list = Array(r, root, "ik", &ok);
    if (!ok) return false;
    for (size_t i = 0, n = list != nullptr ? json_object_array_length(list) : 0; i < n; ++i) {
        json_object* item = json_object_array_get_idx(list, i);
        IkConstraintData c;
        bool bendPositive = true;
        if (!ConstraintHead(r, item, &c.name, &c.order) || !ConstraintBones(r, item, c.name, &c.bones) ||
            !TargetBone(r, item, c.name, &c.target) || !Number(r, item, "mix", 1, &c.mix) ||
            !Number(r, item, "softness", 0, &c.softness) || !Flag(r, item, "bendPositive", true, &bendPositive) ||
            !Flag(r, item, "compress", false, &c.compress) || !Flag(r, item, "stretch", false, &c.stretch) ||
            !Flag(r, item, "uniform", false, &c.uniform))
            return false;
        if (c.bones.size() > 2) return r.Fail("An IK constraint moves one or two bones: " + c.name);
        // ConstraintBones has already made sure that both indices are in range, so the lookup
        // needs no further check. The pair must be parent then child; a grandchild is refused too,
        // as its parent field would name the bone in between.
        if (c.bones.size() == 2 && r.data->bones[static_cast<size_t>(c.bones[1])].parent != c.bones[0])
            return r.Fail("An IK constraint's second bone must be a child of its first: " + c.name);
        // The flag is stored as a sign, 1 or -1; the keys of an IK timeline store their bend the
        // same way.
        c.bendDirection = bendPositive ? 1 : -1;
        r.data->ikConstraints.push_back(std::move(c));
    }
    list = Array(r, root, "transform", &ok);
    if (!ok) return false;
    for (size_t i = 0, n = list != nullptr ? json_object_array_length(list) : 0; i < n; ++i) {
        json_object* item = json_object_array_get_idx(list, i);
        TransformConstraintData c;
        if (!ConstraintHead(r, item, &c.name, &c.order) || !ConstraintBones(r, item, c.name, &c.bones) ||
            !TargetBone(r, item, c.name, &c.target) || !Flag(r, item, "local", false, &c.local) ||
            !Flag(r, item, "relative", false, &c.relative) || !Number(r, item, "rotation", 0, &c.offsetRotation) ||
            !Number(r, item, "x", 0, &c.offsetX) || !Number(r, item, "y", 0, &c.offsetY) ||
            !Number(r, item, "scaleX", 0, &c.offsetScaleX) || !Number(r, item, "scaleY", 0, &c.offsetScaleY) ||
            !Number(r, item, "shearY", 0, &c.offsetShearY) ||
            !Mix(r, item, "rotateMix", "mixRotate", 1, &c.rotateMix) ||
            !Mix(r, item, "translateMix", "mixX", 1, &c.translateMix) ||
            !Mix(r, item, "scaleMix", "mixScaleX", 1, &c.scaleMix) ||
            !Mix(r, item, "shearMix", "mixShearY", 1, &c.shearMix))
            return false;
        r.data->transformConstraints.push_back(std::move(c));
    }
    list = Array(r, root, "path", &ok);
    if (!ok) return false;
    for (size_t i = 0, n = list != nullptr ? json_object_array_length(list) : 0; i < n; ++i) {
        json_object* item = json_object_array_get_idx(list, i);
        PathConstraintData c;
        // These start at the format's defaults, and Text leaves them alone when the member is
        // missing. The chains below therefore have no assignment for the default names, accepting
        // them just to tell them from a misspelling.
        std::string target, position = "percent", spacing = "length", rotate = "tangent";
        if (!ConstraintHead(r, item, &c.name, &c.order) || !ConstraintBones(r, item, c.name, &c.bones) ||
            !Text(r, item, "target", &target) || !Text(r, item, "positionMode", &position) ||
            !Text(r, item, "spacingMode", &spacing) || !Text(r, item, "rotateMode", &rotate) ||
            !Number(r, item, "rotation", 0, &c.offsetRotation) || !Number(r, item, "position", 0, &c.position) ||
            !Number(r, item, "spacing", 0, &c.spacing) || !Mix(r, item, "rotateMix", "mixRotate", 1, &c.rotateMix) ||
            !Mix(r, item, "translateMix", "mixX", 1, &c.translateMix))
            return false;
        // A path constraint follows a path attachment, and attachments live in slots, so the
        // target is a slot index and not a bone index as in the other two kinds.
        c.target = r.data->FindSlot(target);
        if (c.target < 0) return r.Fail("Target slot not found: " + target + " (path constraint: " + c.name + ")");
        if (position == "fixed")
            c.positionMode = PositionMode::Fixed;
        else if (position != "percent")
            return r.Fail("Unknown position mode: " + position);
        if (spacing == "fixed")
            c.spacingMode = SpacingMode::Fixed;
        else if (spacing == "percent")
            c.spacingMode = SpacingMode::Percent;
        else if (spacing != "length")
            return r.Fail("Unknown spacing mode: " + spacing);
        if (rotate == "chain")
            c.rotateMode = RotateMode::Chain;
        else if (rotate == "chainScale")
            c.rotateMode = RotateMode::ChainScale;
        else if (rotate != "tangent")
            return r.Fail("Unknown rotate mode: " + rotate);
        r.data->pathConstraints.push_back(std::move(c));
    }
    return true;
}

// Mesh or bounding-box vertices: weighted when the array holds more than
// two numbers per vertex.
bool ReadVertices(Reader& r, json_object* item, int count, VertexSet* out) {
    bool ok = true;
    json_object* array = Array(r, item, "vertices", &ok);
    if (!ok) return false;
    if (array == nullptr) return r.Fail("An attachment has no vertices");
    std::vector<float> raw;
    if (!ReadFloats(r, array, &raw, "vertices")) return false;
    if (count < 0 || count > kMaxVertices) return r.Fail("Too many vertices");
    out->count = count;
    // Four vertices with eight numbers are plain x, y pairs and are moved across whole, with the
    // bones list left empty. Four vertices bound to one bone each need twenty numbers, a bone
    // count, a bone index and three more values apiece, so the length differs and the loop below
    // unpacks them.
    if (raw.size() == static_cast<size_t>(count) * 2) {
        out->values = std::move(raw);
        return true;
    }
    // Splits the mixed stream into two lists. For each vertex, bones receives the number of
    // influences followed by their bone indices, and values receives three numbers per influence.
    // A reader has to walk both lists together, since a vertex has no fixed position in either.
    size_t at = 0;
    for (int v = 0; v < count; ++v) {
        if (at >= raw.size()) return r.Fail("Weighted vertices end early");
        float bonesF = raw[at++];
        int bones = static_cast<int>(bonesF);
        // The last test covers the whole inner loop: with 2 bones, 8 more numbers must remain
        // after the count, so raw[at] to raw[at + 3] are in range for each influence and need no
        // check there. The division of work breaks if the stride of 4 changes in one place only.
        if (bonesF != static_cast<float>(bones) || bones < 0 || static_cast<size_t>(bones) * 4 > raw.size() - at)
            return r.Fail("Bad weighted vertex");
        out->bones.push_back(bones);
        for (int b = 0; b < bones; ++b) {
            float boneF = raw[at];
            int bone = static_cast<int>(boneF);
            // The index comes straight from the file and is later used on the bone list, so it is
            // checked against the bones already read. The comparison with the float refuses
            // fractions such as 2.5.
            if (boneF != static_cast<float>(bone) || bone < 0 || bone >= static_cast<int>(r.data->bones.size()))
                return r.Fail("Weighted vertex bone out of range");
            out->bones.push_back(bone);
            out->values.push_back(raw[at + 1]);
            out->values.push_back(raw[at + 2]);
            out->values.push_back(raw[at + 3]);
            at += 4;
        }
    }
    // Numbers left over mean that the count and the data disagree, for example uvs for three
    // vertices beside data for four. Accepting them would pair vertices with the wrong uvs.
    if (at != raw.size()) return r.Fail("Weighted vertices do not match the vertex count");
    return true;
}

// Mesh uvs are fractions of the region: map them onto the page.
void MapMeshUVs(Attachment* mesh) {
    // Reads from meshUVs and writes to uvs, so the fractions survive and a linked mesh can map the
    // same ones onto a different region. Both meshUVs and region must be set before the call.
    const AtlasRegion& region = mesh->region;
    mesh->uvs.resize(mesh->meshUVs.size());
    for (size_t i = 0; i + 1 < mesh->meshUVs.size(); i += 2) {
        float u = mesh->meshUVs[i], v = mesh->meshUVs[i + 1];
        // With a region spanning u 0.5 to 0.75 and v 0 to 0.25, the image's top left corner (0, 0)
        // maps to (0.75, 0) and its top right corner (1, 0) to (0.75, 0.25): the top edge runs
        // down the packed right edge. Without the turn the same corners would give (0.5, 0) and
        // (0.75, 0).
        if (region.degrees == 90) {
            // Turned a quarter clockwise: the image's top edge is the packed right edge.
            mesh->uvs[i] = region.u + (1 - v) * (region.u2 - region.u);
            mesh->uvs[i + 1] = region.v + u * (region.v2 - region.v);
        } else {
            mesh->uvs[i] = region.u + u * (region.u2 - region.u);
            mesh->uvs[i + 1] = region.v + v * (region.v2 - region.v);
        }
    }
}

// A vertex count given beside the vertices, or (older files) the vertices
// read as plain pairs.
bool VertexCount(Reader& r, json_object* item, const std::string& key, int* out) {
    float count = 0;
    // The fallback of -1 marks the count as missing, and a negative count in the file is treated
    // the same way. The count is then half the array, so 10 numbers give 5 vertices. That suits
    // plain pairs only; weighted vertices need the member. With no vertices either, the result is
    // 0 and ReadVertices reports the missing array.
    if (!Number(r, item, "vertexCount", -1, &count)) return false;
    if (count < 0) {
        bool ok = true;
        json_object* array = Array(r, item, "vertices", &ok);
        if (!ok) return false;
        count = array != nullptr ? static_cast<float>(json_object_array_length(array) / 2) : 0;
    }
    // A fraction would be cut off by the cast below and the vertices then read with the wrong
    // count, so 4.5 is refused here. Counts up to the limit are held exactly by a float.
    if (count != std::floor(count) || count > kMaxVertices) return r.Fail("Bad vertex count in attachment: " + key);
    *out = static_cast<int>(count);
    return true;
}

bool FindRegion(Reader& r, const std::string& path, const char* kind, const std::string& key, Attachment* out) {
    // A null atlas is reported like a missing region. A skeleton whose attachments are all of
    // kinds without a picture, such as points and bounding boxes, can therefore be read with no
    // atlas.
    const AtlasRegion* region = r.atlas != nullptr ? r.atlas->FindRegion(path) : nullptr;
    if (region == nullptr)
        return r.Fail("Region not found in atlas: " + path + " (" + kind + " attachment: " + key + ")");
    out->region = *region;
    out->texture = r.atlas->pages[static_cast<size_t>(region->page)].texture;
    return true;
}

// There are three outcomes. A pointer is a finished attachment, or a linked mesh still awaiting
// ResolveLinks. Null with *skipped false is a failure whose message is in r. Null with *skipped
// true is an unknown kind, and no error is set. Callers have to look at *skipped before treating
// null as a failure.
std::shared_ptr<Attachment> ReadAttachment(Reader& r, json_object* item, const std::string& key, int slot,
                                           bool* skipped) {
    *skipped = false;
    if (!IsObject(item)) {
        r.Fail("An attachment must be an object");
        return nullptr;
    }
    std::string type = "region";
    if (!Text(r, item, "type", &type)) return nullptr;
    auto attachment = std::make_shared<Attachment>();
    if (!Text(r, item, "name", &attachment->name)) return nullptr;
    // Names fall back in two steps: the name to the key in the skin, then the path to the name.
    // With key "head", name "head-red" and no path, the atlas is searched for "head-red", while
    // the skin still files the attachment under "head".
    if (attachment->name.empty()) attachment->name = key;
    std::string path = attachment->name;
    if (!Text(r, item, "path", &path)) return nullptr;

    if (type == "region") {
        attachment->type = AttachmentType::Region;
        if (!Number(r, item, "x", 0, &attachment->x) || !Number(r, item, "y", 0, &attachment->y) ||
            !Number(r, item, "rotation", 0, &attachment->rotation) ||
            !Number(r, item, "scaleX", 1, &attachment->scaleX) || !Number(r, item, "scaleY", 1, &attachment->scaleY) ||
            !Number(r, item, "width", 32, &attachment->width) || !Number(r, item, "height", 32, &attachment->height) ||
            !ColourMember(r, item, "color", &attachment->colour))
            return nullptr;
        const AtlasRegion* region = r.atlas != nullptr ? r.atlas->FindRegion(path) : nullptr;
        if (region == nullptr) {
            r.Fail("Region not found in atlas: " + path + " (region attachment: " + key + ")");
            return nullptr;
        }
        attachment->region = *region;
        attachment->texture = r.atlas->pages[static_cast<size_t>(region->page)].texture;
        // Comes last because the position, size, scale and region all have to be in place by then.
        attachment->UpdateRegion();
        return attachment;
    }
    // The three names share one reader. Whether the mesh is weighted is decided from the length of
    // its vertex array in ReadVertices, not from the type.
    if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
        attachment->type = AttachmentType::Mesh;
        bool ok = true;
        json_object* uvs = Array(r, item, "uvs", &ok);
        if (!ok) return nullptr;
        if (uvs == nullptr) {
            r.Fail("A mesh has no uvs");
            return nullptr;
        }
        // The uvs come first because a mesh carries no vertex count of its own: half the number of
        // uv values is the count that the vertices and the triangle indices are then checked
        // against.
        if (!ReadFloats(r, uvs, &attachment->uvs, "uvs")) return nullptr;
        if (attachment->uvs.size() % 2 != 0) {
            r.Fail("A mesh's uvs are not pairs");
            return nullptr;
        }
        int count = static_cast<int>(attachment->uvs.size() / 2);
        if (!ReadVertices(r, item, count, &attachment->vertices)) return nullptr;
        json_object* triangles = Array(r, item, "triangles", &ok);
        if (!ok) return nullptr;
        size_t n = triangles != nullptr ? json_object_array_length(triangles) : 0;
        if (n % 3 != 0) {
            r.Fail("A mesh's triangle list is not whole triangles");
            return nullptr;
        }
        for (size_t i = 0; i < n; ++i) {
            json_object* index = json_object_array_get_idx(triangles, i);
            // An index written as 3.0 is parsed as a double and refused, which avoids rounding a
            // wrong index into a valid one.
            if (!json_object_is_type(index, json_type_int)) {
                r.Fail("Triangle indices must be integers");
                return nullptr;
            }
            int64_t v = json_object_get_int64(index);
            if (v < 0 || v >= count) {
                r.Fail("Triangle index past the vertices in mesh: " + key);
                return nullptr;
            }
            // The cast loses nothing: ReadVertices has limited the count to 65535, so an index
            // below the count is at most 65534.
            attachment->triangles.push_back(static_cast<unsigned short>(v));
        }
        if (!ColourMember(r, item, "color", &attachment->colour)) return nullptr;
        if (!FindRegion(r, path, "mesh", key, attachment.get())) return nullptr;
        // Until this point uvs holds the fractions from the file. They are saved first, because
        // the mapping overwrites uvs with page coordinates.
        attachment->meshUVs = attachment->uvs;
        MapMeshUVs(attachment.get());
        return attachment;
    }
    if (type == "linkedmesh") {
        attachment->type = AttachmentType::Mesh;
        // Copies the shared pointer, so the pending entry and the skin refer to one attachment.
        // The slot is recorded as well, since the parent is looked up in this same slot.
        PendingLink link{attachment, "", "", key, slot};
        if (!Text(r, item, "parent", &link.parent) || !Text(r, item, "skin", &link.skin) ||
            !Flag(r, item, "deform", true, &attachment->inheritDeform) ||
            !ColourMember(r, item, "color", &attachment->colour) || !Number(r, item, "width", 0, &attachment->width) ||
            !Number(r, item, "height", 0, &attachment->height))
            return nullptr;
        if (link.parent.empty()) {
            r.Fail("A linked mesh names no parent: " + key);
            return nullptr;
        }
        if (!FindRegion(r, path, "linked mesh", key, attachment.get())) return nullptr;
        // The attachment returned now has its region and colour but no vertices, triangles or uvs.
        // Those arrive in ResolveLinks, so nothing may use its geometry before then.
        r.links.push_back(std::move(link));
        return attachment;
    }
    if (type == "path") {
        attachment->type = AttachmentType::Path;
        int count = 0;
        bool ok = true;
        if (!Flag(r, item, "closed", false, &attachment->closed) ||
            !Flag(r, item, "constantSpeed", true, &attachment->constantSpeed) || !VertexCount(r, item, key, &count) ||
            !ReadVertices(r, item, count, &attachment->vertices))
            return nullptr;
        // Each knot has an in handle, the knot and an out handle.
        if (count % 3 != 0 || count < 3) {
            r.Fail("A path's vertices are not whole knots: " + key);
            return nullptr;
        }
        json_object* lengths = Array(r, item, "lengths", &ok);
        // The lengths are optional and their number is not compared with the number of knots here.
        if (!ok || (lengths != nullptr && !ReadFloats(r, lengths, &attachment->lengths, "lengths"))) return nullptr;
        return attachment;
    }
    if (type == "point") {
        attachment->type = AttachmentType::Point;
        if (!Number(r, item, "x", 0, &attachment->x) || !Number(r, item, "y", 0, &attachment->y) ||
            !Number(r, item, "rotation", 0, &attachment->rotation) ||
            !ColourMember(r, item, "color", &attachment->colour))
            return nullptr;
        return attachment;
    }
    if (type == "clipping") {
        attachment->type = AttachmentType::Clipping;
        int count = 0;
        // The count is fetched apart from the vertices so that the limit can be applied before the
        // array is unpacked.
        if (!VertexCount(r, item, key, &count)) return nullptr;
        // Cutting the polygon into pieces takes time growing with the cube
        // of its corners; outlines drawn by hand have a few dozen.
        if (count > kMaxClippingVertices) {
            r.Fail("Too many vertices in clipping attachment: " + key);
            return nullptr;
        }
        if (!ReadVertices(r, item, count, &attachment->vertices)) return nullptr;
        std::string end;
        bool hasEnd = false;
        if (!Text(r, item, "end", &end, &hasEnd)) return nullptr;
        // endSlot is touched only when the file names an end, so otherwise it keeps its default. A
        // name that matches no slot is an error, because clipping that ran on past its intended
        // end would be hard to trace back to the file.
        if (hasEnd) {
            attachment->endSlot = r.data->FindSlot(end);
            if (attachment->endSlot < 0) {
                r.Fail("Clipping end slot not found: " + end);
                return nullptr;
            }
        }
        return attachment;
    }
    if (type == "boundingbox") {
        attachment->type = AttachmentType::BoundingBox;
        int count = 0;
        if (!VertexCount(r, item, key, &count) || !ReadVertices(r, item, count, &attachment->vertices)) return nullptr;
        return attachment;
    }
    // Kinds of attachment that later editors may add are passed over.
    *skipped = true;
    return nullptr;
}

bool ReadSkinAttachments(Reader& r, Skin* skin, json_object* slots) {
    // A skin without attachments is valid: in the array form of "skins" the member may be left
    // out, and Get then gives null.
    if (slots == nullptr) return true;
    if (!IsObject(slots)) return r.Fail("A skin's attachments must be an object");
    json_object_object_foreach(slots, slotName, attachments) {
        int slot = r.data->FindSlot(slotName);
        if (slot < 0) return r.Fail(std::string("Skin slot not found: ") + slotName);
        if (!IsObject(attachments)) return r.Fail("A slot's attachments must be an object");
        json_object_object_foreach(attachments, name, item) {
            bool skipped = false;
            std::shared_ptr<Attachment> attachment = ReadAttachment(r, item, name, slot, &skipped);
            // An unknown kind leaves no entry under its name, so a later lookup of that name in
            // this skin finds nothing.
            if (skipped) continue;
            if (attachment == nullptr) return false;
            skin->Add(slot, name, std::move(attachment));
        }
    }
    return true;
}

// Linked meshes take their parent's vertices, triangles and uvs (mapped onto
// their own region). A parent is a mesh of the same slot in the named skin
// (the default skin when none is named); it may itself be linked.
bool ResolveLinks(Reader& r) {
    std::vector<PendingLink> pending = std::move(r.links);
    r.links.clear();
    // Works in rounds, since parents can come later in the list. Say A links to B, B links to the
    // plain mesh C, and the list is A, B. In round one A waits because B is pending, then B is
    // filled from C and removed. In round two A is filled from B.
    while (!pending.empty()) {
        bool progress = false;
        for (size_t i = 0; i < pending.size();) {
            // A reference into the vector, so it must not be used after the erase below. The raw
            // mesh pointer taken from it stays valid because the skin holds a share too.
            const PendingLink& link = pending[i];
            Skin* skin = link.skin.empty() ? r.data->defaultSkin : r.data->FindSkin(link.skin);
            if (skin == nullptr) return r.Fail("Skin not found: " + (link.skin.empty() ? "default" : link.skin));
            Attachment* parent = skin->Get(link.slot, link.parent);
            if (parent == nullptr || parent->type != AttachmentType::Mesh)
                return r.Fail("Parent mesh not found: " + link.parent);
            // A parent still waiting for its own parent is taken in a later round.
            bool waiting = false;
            // The parent's geometry is still empty while it is on the list, and copying it now
            // would give an empty mesh without any message. A mesh that names itself also counts
            // as waiting and ends in the ring error.
            for (const PendingLink& other : pending)
                if (other.mesh.get() == parent) waiting = true;
            if (waiting) {
                ++i;
                continue;
            }
            Attachment* mesh = link.mesh.get();
            // Points at the head of the chain and not at the direct parent. The parent is already
            // resolved here, so its own parentMesh, if set, is the head: with A to B to C, both A
            // and B end up pointing at C.
            mesh->parentMesh = parent->parentMesh != nullptr ? parent->parentMesh : parent;
            // The lists are copied, so a later change to the parent's geometry does not reach this
            // mesh.
            mesh->vertices = parent->vertices;
            mesh->triangles = parent->triangles;
            mesh->meshUVs = parent->meshUVs;
            MapMeshUVs(mesh);
            // i is not advanced here, because the erase moves the next entry into this position.
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            progress = true;
        }
        // A full round in which nothing was resolved cannot go better the next time, as what is
        // left waits on itself. Stopping here is what keeps the outer loop finite.
        if (!progress) return r.Fail("Linked meshes link to each other in a ring");
    }
    return true;
}

bool ReadSkins(Reader& r, json_object* root) {
    json_object* skins = Get(root, "skins");
    if (skins == nullptr || json_object_is_type(skins, json_type_null)) return true;
    // Shared by both layouts of "skins". The skin joins the list before its attachments are read,
    // and as each skin is held by its own unique_ptr, the pointer kept in defaultSkin stays good
    // when the list grows.
    auto add = [&](const std::string& name, json_object* attachments) {
        if (r.data->FindSkin(name) != nullptr) return r.Fail("Skin named twice: " + name);
        r.data->skins.push_back(std::make_unique<Skin>(name));
        Skin* skin = r.data->skins.back().get();
        if (name == "default") r.data->defaultSkin = skin;
        return ReadSkinAttachments(r, skin, attachments);
    };
    // One layout maps skin names to their slots directly; the other is an array of objects with
    // "name" and "attachments". Both resolve the links after the last skin, since a linked mesh
    // may name a skin that comes later.
    if (json_object_is_type(skins, json_type_object)) {
        json_object_object_foreach(skins, name, attachments) {
            if (!add(name, attachments)) return false;
        }
        return ResolveLinks(r);
    }
    if (!json_object_is_type(skins, json_type_array)) return r.Fail("\"skins\" must be an object or an array");
    size_t n = json_object_array_length(skins);
    for (size_t i = 0; i < n; ++i) {
        json_object* item = json_object_array_get_idx(skins, i);
        if (!IsObject(item)) return r.Fail("A skin must be an object");
        std::string name;
        if (!Text(r, item, "name", &name)) return false;
        if (name.empty()) return r.Fail("A skin has no name");
        if (!add(name, Get(item, "attachments"))) return false;
    }
    return ResolveLinks(r);
}

// A key's curve: "stepped", four numbers, or the first number with c2, c3, c4 beside it.
bool ReadCurve(Reader& r, json_object* key, Curve* out) {
    json_object* curve = Get(key, "curve");
    *out = Curve();
    // A missing curve, a null and the text "linear" all leave the default-constructed Curve in
    // *out.
    if (curve == nullptr || json_object_is_type(curve, json_type_null)) return true;
    if (json_object_is_type(curve, json_type_string)) {
        std::string text = json_object_get_string(curve);
        if (text == "stepped")
            out->kind = Curve::Stepped;
        else if (text != "linear")
            return r.Fail("Unknown curve: " + text);
        return true;
    }
    // Holds x and y of the two control points, with the same defaults that the c2, c3 and c4
    // members use. A key with curve 0.25 and c3 0.75 becomes (0.25, 0) and (0.75, 1).
    float c[4] = {0, 0, 1, 1};
    if (json_object_is_type(curve, json_type_array)) {
        std::vector<float> values;
        if (!ReadFloats(r, curve, &values, "curve")) return false;
        if (values.size() != 4) return r.Fail("A curve needs four numbers");
        std::copy(values.begin(), values.end(), c);
    } else if (IsNumber(curve)) {
        if (!Number(r, key, "curve", 0, &c[0]) || !Number(r, key, "c2", 0, &c[1]) || !Number(r, key, "c3", 1, &c[2]) ||
            !Number(r, key, "c4", 1, &c[3]))
            return false;
    } else {
        return r.Fail("Bad curve");
    }
    out->kind = Curve::Bezier;
    // Time control points outside 0..1 would make the curve fold back.
    out->cx1 = std::clamp(c[0], 0.0f, 1.0f);
    // The y values are not clamped: an easing curve may overshoot its end values and come back,
    // and that does no harm to the time axis.
    out->cy1 = c[1];
    out->cx2 = std::clamp(c[2], 0.0f, 1.0f);
    out->cy2 = c[3];
    return true;
}

// The keys of one timeline as an array of objects, in time order.
bool KeyArray(Reader& r, json_object* keys, const char* what) {
    if (keys == nullptr || !json_object_is_type(keys, json_type_array))
        return r.Fail(std::string("A ") + what + " timeline must be an array");
    size_t n = json_object_array_length(keys);
    for (size_t i = 0; i < n; ++i)
        if (!IsObject(json_object_array_get_idx(keys, i)))
            return r.Fail(std::string("A ") + what + " key must be an object");
    return true;
}

// Called first for each key, and appends the time. The caller then has to add one curve and one
// set of values, because the lists of a timeline are matched by key index. Equal times are
// accepted, times that go back are not. The order is what lets times.back() stand for the end of
// the timeline.
bool KeyTime(Reader& r, json_object* key, Timeline* timeline) {
    float time = 0;
    if (!Number(r, key, "time", 0, &time)) return false;
    if (time < 0) return r.Fail("A key's time is negative");
    if (!timeline->times.empty() && time < timeline->times.back()) return r.Fail("Keys are not in time order");
    timeline->times.push_back(time);
    return true;
}

// A rotate key stores one number, the other kinds two, so a reader of values must take its stride
// from the kind. An unknown kind is an error here, whereas ReadSlotTimelines passes unknown kinds
// over.
bool ReadBoneTimelines(Reader& r, Animation* animation, json_object* bones) {
    if (!IsObject(bones)) return r.Fail("\"bones\" of an animation must be an object");
    json_object_object_foreach(bones, boneName, timelines) {
        int bone = r.data->FindBone(boneName);
        if (bone < 0) return r.Fail(std::string("Bone not found: ") + boneName);
        if (!IsObject(timelines)) return r.Fail("A bone's timelines must be an object");
        json_object_object_foreach(timelines, kind, keys) {
            Timeline t;
            t.target = bone;
            // A missing x or y means "no change": that is 0 for an angle, a distance or a shear
            // but 1 for a scale, where 0 would collapse the bone.
            float fallback = 0;
            if (std::strcmp(kind, "rotate") == 0)
                t.kind = Timeline::Rotate;
            else if (std::strcmp(kind, "translate") == 0)
                t.kind = Timeline::Translate;
            else if (std::strcmp(kind, "scale") == 0)
                t.kind = Timeline::Scale, fallback = 1;
            else if (std::strcmp(kind, "shear") == 0)
                t.kind = Timeline::Shear;
            else
                return r.Fail(std::string("Unknown bone timeline: ") + kind);
            if (!KeyArray(r, keys, kind)) return false;
            size_t n = json_object_array_length(keys);
            for (size_t i = 0; i < n; ++i) {
                json_object* key = json_object_array_get_idx(keys, i);
                Curve curve;
                if (!KeyTime(r, key, &t) || !ReadCurve(r, key, &curve)) return false;
                t.curves.push_back(curve);
                if (t.kind == Timeline::Rotate) {
                    float angle = 0;
                    // The angle is found under either of two names, "angle" being preferred. When
                    // neither is there, the lookup of "value" gives 0.
                    if (!Number(r, key, Get(key, "angle") != nullptr ? "angle" : "value", 0, &angle)) return false;
                    t.values.push_back(angle);
                } else {
                    float x = 0, y = 0;
                    if (!Number(r, key, "x", fallback, &x) || !Number(r, key, "y", fallback, &y)) return false;
                    t.values.push_back(x);
                    t.values.push_back(y);
                }
            }
            // A timeline with no keys is dropped, so the ones that are kept have at least one
            // time, and back() is valid on them.
            if (!t.times.empty()) {
                animation->duration = std::max(animation->duration, t.times.back());
                animation->timelines.push_back(std::move(t));
            }
        }
    }
    return true;
}

// The lists filled depend on the kind: attachment keys use names and hasName, colour keys add four
// values, two-colour keys add seven. Unknown kinds are left before their keys are looked at.
bool ReadSlotTimelines(Reader& r, Animation* animation, json_object* slots) {
    if (!IsObject(slots)) return r.Fail("\"slots\" of an animation must be an object");
    json_object_object_foreach(slots, slotName, timelines) {
        int slot = r.data->FindSlot(slotName);
        if (slot < 0) return r.Fail(std::string("Slot not found: ") + slotName);
        if (!IsObject(timelines)) return r.Fail("A slot's timelines must be an object");
        json_object_object_foreach(timelines, kind, keys) {
            Timeline t;
            t.target = slot;
            if (std::strcmp(kind, "attachment") == 0)
                t.kind = Timeline::SlotAttachment;
            else if (std::strcmp(kind, "color") == 0 || std::strcmp(kind, "rgba") == 0)
                t.kind = Timeline::SlotColour;
            else if (std::strcmp(kind, "twoColor") == 0 || std::strcmp(kind, "rgba2") == 0)
                t.kind = Timeline::SlotTwoColour;
            else
                continue;  // kinds that later editors added are passed over
            if (!KeyArray(r, keys, kind)) return false;
            size_t n = json_object_array_length(keys);
            for (size_t i = 0; i < n; ++i) {
                json_object* key = json_object_array_get_idx(keys, i);
                if (!KeyTime(r, key, &t)) return false;
                if (t.kind == Timeline::SlotAttachment) {
                    std::string name;
                    bool present = false;
                    if (!Text(r, key, "name", &name, &present)) return false;
                    t.names.push_back(name);
                    // Kept beside the name so that a key with no name, or a null one, can be told
                    // from a key that names an attachment.
                    t.hasName.push_back(present);
                    // Attachment keys have no curve to read, but a default one is added so that
                    // curves stays as long as times.
                    t.curves.emplace_back();
                } else if (t.kind == Timeline::SlotTwoColour) {
                    Curve curve;
                    Colour light, dark;
                    std::string darkText;
                    if (!ReadCurve(r, key, &curve) || !ColourMember(r, key, "light", &light) ||
                        !Text(r, key, "dark", &darkText))
                        return false;
                    // The dark colour is required on each key, so a missing one fails the length
                    // test. Its alpha is not stored, which makes seven values per key: four light
                    // and three dark.
                    if (darkText.size() != 6 || !ParseColour(r, darkText, &dark))
                        return r.Fail("Bad dark colour: " + darkText);
                    t.curves.push_back(curve);
                    t.values.insert(t.values.end(), {light.r, light.g, light.b, light.a, dark.r, dark.g, dark.b});
                } else {
                    Curve curve;
                    Colour colour;
                    if (!ReadCurve(r, key, &curve) ||
                        !ColourMember(r, key, Get(key, "color") != nullptr ? "color" : "rgba", &colour))
                        return false;
                    t.curves.push_back(curve);
                    t.values.insert(t.values.end(), {colour.r, colour.g, colour.b, colour.a});
                }
            }
            if (!t.times.empty()) {
                animation->duration = std::max(animation->duration, t.times.back());
                animation->timelines.push_back(std::move(t));
            }
        }
    }
    return true;
}

// Each key stores a full order, in which the entry at a place is the index of the slot drawn
// there, or an empty list when the key gives no offsets. The slot count is fixed by then, as
// ReadSlots has finished.
bool ReadDrawOrder(Reader& r, Animation* animation, json_object* keys) {
    if (!KeyArray(r, keys, "draw order")) return false;
    Timeline t;
    t.kind = Timeline::DrawOrder;
    const int slotCount = static_cast<int>(r.data->slots.size());
    size_t n = json_object_array_length(keys);
    for (size_t i = 0; i < n; ++i) {
        json_object* key = json_object_array_get_idx(keys, i);
        if (!KeyTime(r, key, &t)) return false;
        t.curves.emplace_back();
        bool ok = true;
        json_object* offsets = Array(r, key, "offsets", &ok);
        if (!ok) return false;
        std::vector<int> order;
        if (offsets != nullptr) {
            // Slots named with an offset move there; the others keep their
            // relative order in the places left.
            order.assign(static_cast<size_t>(slotCount), -1);
            // original walks the slots once in setup order. Each slot goes either to the place its
            // offset gives or onto this list, so the places still free at the end are exactly as
            // many as the slots listed here.
            std::vector<int> unchanged;
            int original = 0;
            size_t m = json_object_array_length(offsets);
            for (size_t j = 0; j < m; ++j) {
                json_object* entry = json_object_array_get_idx(offsets, j);
                std::string slotName;
                float offset = 0;
                if (!IsObject(entry) || !Text(r, entry, "slot", &slotName) || !Number(r, entry, "offset", 0, &offset))
                    return r.Fail("Bad draw order offset");
                int slot = r.data->FindSlot(slotName);
                if (slot < 0) return r.Fail("Slot not found: " + slotName);
                // original is already one past the last slot that was handled, so this refuses
                // both an entry out of order and a slot listed twice.
                if (slot < original) return r.Fail("Draw order offsets are not in slot order");
                while (original != slot)
                    unchanged.push_back(original++);
                // With four slots and slot 0 given an offset of 2, place is 2 and order becomes
                // -1, -1, 0, -1. Slots 1, 2 and 3 then go to unchanged. A place that is already
                // taken is refused along with one outside the list, so no slot can be lost.
                long place = static_cast<long>(original) + static_cast<long>(offset);
                if (place < 0 || place >= slotCount || order[static_cast<size_t>(place)] != -1)
                    return r.Fail("Draw order offset out of range");
                order[static_cast<size_t>(place)] = original++;
            }
            while (original < slotCount)
                unchanged.push_back(original++);
            // Fills the gaps from the back, taking the unchanged slots from the back as well,
            // which keeps their relative order. In the example place 3 gets slot 3, place 1 gets
            // slot 2 and place 0 gets slot 1, for a final order of 1, 2, 0, 3.
            size_t next = unchanged.size();
            for (int place = slotCount - 1; place >= 0; --place)
                if (order[static_cast<size_t>(place)] == -1) {
                    if (next == 0) return r.Fail("Bad draw order offsets");
                    order[static_cast<size_t>(place)] = unchanged[--next];
                }
        }
        t.orders.push_back(std::move(order));
    }
    if (!t.times.empty()) {
        animation->duration = std::max(animation->duration, t.times.back());
        animation->timelines.push_back(std::move(t));
    }
    return true;
}

// Runs after the skins have been read and their links resolved. It needs the finished vertices,
// since the length of a deform is taken from them, and a linked mesh has none until it is
// resolved.
bool ReadDeforms(Reader& r, Animation* animation, json_object* deform) {
    if (!IsObject(deform)) return r.Fail("\"deform\" must be an object");
    json_object_object_foreach(deform, skinName, slots) {
        Skin* skin = r.data->FindSkin(skinName);
        if (skin == nullptr) return r.Fail(std::string("Deform skin not found: ") + skinName);
        if (!IsObject(slots)) return r.Fail("A deform skin must be an object");
        json_object_object_foreach(slots, slotName, attachments) {
            int slot = r.data->FindSlot(slotName);
            if (slot < 0) return r.Fail(std::string("Slot not found: ") + slotName);
            if (!IsObject(attachments)) return r.Fail("A deform slot must be an object");
            json_object_object_foreach(attachments, attachmentName, keys) {
                Attachment* target = skin->Get(slot, attachmentName);
                // Regions and points have no vertex list to deform, so they are refused with the
                // same message as a name that is not found.
                if (target == nullptr || target->type == AttachmentType::Region ||
                    target->type == AttachmentType::Point)
                    return r.Fail(std::string("Deform attachment not found: ") + attachmentName);
                if (!KeyArray(r, keys, "deform")) return false;
                const int length = target->vertices.DeformLength();
                Timeline t;
                t.kind = Timeline::Deform;
                t.target = slot;
                // Points at the attachment inside the skin and does not own it, so the skin has to
                // live as long as the timeline is used.
                t.attachment = target;
                size_t n = json_object_array_length(keys);
                for (size_t i = 0; i < n; ++i) {
                    json_object* key = json_object_array_get_idx(keys, i);
                    Curve curve;
                    float offsetF = 0;
                    if (!KeyTime(r, key, &t) || !ReadCurve(r, key, &curve) || !Number(r, key, "offset", 0, &offsetF))
                        return false;
                    t.curves.push_back(curve);
                    // Each key is stored at full length, so that keys can be blended number by
                    // number. The file gives just a run of changed values; what lies outside it
                    // stays 0, and a key without "vertices" is all zeros.
                    std::vector<float> values(static_cast<size_t>(length), 0.0f);
                    bool ok = true;
                    json_object* vertices = Array(r, key, "vertices", &ok);
                    if (!ok) return false;
                    if (vertices != nullptr) {
                        std::vector<float> given;
                        if (!ReadFloats(r, vertices, &given, "deform vertices")) return false;
                        int offset = static_cast<int>(offsetF);
                        // The size of the run is tested before it is subtracted, because the
                        // subtraction is unsigned and would wrap round to a huge number. With a
                        // length of 8 and 4 numbers given, an offset of 4 fits exactly and 5 is
                        // refused.
                        if (offsetF != static_cast<float>(offset) || offset < 0 ||
                            given.size() > static_cast<size_t>(length) ||
                            static_cast<size_t>(offset) > static_cast<size_t>(length) - given.size())
                            return r.Fail(std::string("Deform vertices out of range: ") + attachmentName);
                        std::copy(given.begin(), given.end(), values.begin() + offset);
                    }
                    t.deforms.push_back(std::move(values));
                }
                if (!t.times.empty()) {
                    animation->duration = std::max(animation->duration, t.times.back());
                    animation->timelines.push_back(std::move(t));
                }
            }
        }
    }
    return true;
}

// Adds a finished timeline to the animation and stretches the duration to its last key. The
// timeline is moved from, so the caller must not read it afterwards. One without keys is left
// alone and not added.
void Keep(Animation* animation, Timeline* t) {
    if (t->times.empty()) return;
    animation->duration = std::max(animation->duration, t->times.back());
    animation->timelines.push_back(std::move(*t));
}

bool ReadIkTimelines(Reader& r, Animation* animation, json_object* constraints) {
    if (!IsObject(constraints)) return r.Fail("\"ik\" of an animation must be an object");
    json_object_object_foreach(constraints, name, keys) {
        Timeline t;
        t.kind = Timeline::IkConstraint;
        t.target = r.data->FindIkConstraint(name);
        if (t.target < 0) return r.Fail(std::string("IK constraint not found: ") + name);
        if (!KeyArray(r, keys, "ik")) return false;
        for (size_t i = 0, n = json_object_array_length(keys); i < n; ++i) {
            json_object* key = json_object_array_get_idx(keys, i);
            Curve curve;
            // A value missing from a key falls back to these fixed defaults and not to the
            // constraint's own setup values. A key that leaves out mix therefore means a full mix
            // of 1, whatever the constraint was set up with.
            float mix = 1, softness = 0;
            bool bendPositive = true, compress = false, stretch = false;
            if (!KeyTime(r, key, &t) || !ReadCurve(r, key, &curve) || !Number(r, key, "mix", 1, &mix) ||
                !Number(r, key, "softness", 0, &softness) || !Flag(r, key, "bendPositive", true, &bendPositive) ||
                !Flag(r, key, "compress", false, &compress) || !Flag(r, key, "stretch", false, &stretch))
                return false;
            t.curves.push_back(curve);
            // Only mix and softness go into values, two per key. The bend and the two switches
            // have lists of their own with one entry per key, all matched with times by index.
            t.values.insert(t.values.end(), {mix, softness});
            t.bends.push_back(bendPositive ? 1 : -1);
            t.compress.push_back(compress);
            t.stretch.push_back(stretch);
        }
        Keep(animation, &t);
    }
    return true;
}

bool ReadTransformTimelines(Reader& r, Animation* animation, json_object* constraints) {
    if (!IsObject(constraints)) return r.Fail("\"transform\" of an animation must be an object");
    json_object_object_foreach(constraints, name, keys) {
        Timeline t;
        t.kind = Timeline::TransformConstraint;
        t.target = r.data->FindTransformConstraint(name);
        if (t.target < 0) return r.Fail(std::string("Transform constraint not found: ") + name);
        if (!KeyArray(r, keys, "transform")) return false;
        for (size_t i = 0, n = json_object_array_length(keys); i < n; ++i) {
            json_object* key = json_object_array_get_idx(keys, i);
            Curve curve;
            float mixes[4] = {1, 1, 1, 1};
            if (!KeyTime(r, key, &t) || !ReadCurve(r, key, &curve) ||
                !Mix(r, key, "rotateMix", "mixRotate", 1, &mixes[0]) ||
                !Mix(r, key, "translateMix", "mixX", 1, &mixes[1]) ||
                !Mix(r, key, "scaleMix", "mixScaleX", 1, &mixes[2]) ||
                !Mix(r, key, "shearMix", "mixShearY", 1, &mixes[3]))
                return false;
            t.curves.push_back(curve);
            // Four values per key in a fixed order: rotate, translate, scale, shear. Code that
            // reads them depends on this order.
            t.values.insert(t.values.end(), mixes, mixes + 4);
        }
        Keep(animation, &t);
    }
    return true;
}

// Nested one level deeper than the IK and transform timelines: a constraint holds an object of
// timelines by kind, and each kind becomes a Timeline of its own with the same target.
bool ReadPathTimelines(Reader& r, Animation* animation, json_object* constraints) {
    if (!IsObject(constraints)) return r.Fail("\"path\" of an animation must be an object");
    json_object_object_foreach(constraints, name, timelines) {
        const int constraint = r.data->FindPathConstraint(name);
        if (constraint < 0) return r.Fail(std::string("Path constraint not found: ") + name);
        if (!IsObject(timelines)) return r.Fail("A path constraint's timelines must be an object");
        json_object_object_foreach(timelines, kind, keys) {
            Timeline t;
            t.target = constraint;
            if (std::strcmp(kind, "position") == 0)
                t.kind = Timeline::PathPosition;
            else if (std::strcmp(kind, "spacing") == 0)
                t.kind = Timeline::PathSpacing;
            else if (std::strcmp(kind, "mix") == 0)
                t.kind = Timeline::PathMix;
            else
                return r.Fail(std::string("Unknown path timeline: ") + kind);
            if (!KeyArray(r, keys, kind)) return false;
            for (size_t i = 0, n = json_object_array_length(keys); i < n; ++i) {
                json_object* key = json_object_array_get_idx(keys, i);
                Curve curve;
                if (!KeyTime(r, key, &t) || !ReadCurve(r, key, &curve)) return false;
                t.curves.push_back(curve);
                // Mix keys store two values, rotate then translate, both 1 when missing. Position
                // and spacing keys store just a, which defaults to 0, and leave b unused.
                float a = 0, b = 1;
                if (t.kind == Timeline::PathMix) {
                    a = 1;
                    if (!Mix(r, key, "rotateMix", "mixRotate", 1, &a) || !Mix(r, key, "translateMix", "mixX", 1, &b))
                        return false;
                    t.values.insert(t.values.end(), {a, b});
                } else {
                    if (!Number(r, key, t.kind == Timeline::PathPosition ? "position" : "spacing", 0, &a)) return false;
                    t.values.push_back(a);
                }
            }
            Keep(animation, &t);
        }
    }
    return true;
}

bool ReadAnimations(Reader& r, json_object* root) {
    json_object* animations = Get(root, "animations");
    if (animations == nullptr || json_object_is_type(animations, json_type_null)) return true;
    if (!IsObject(animations)) return r.Fail("\"animations\" must be an object");
    json_object_object_foreach(animations, name, item) {
        if (!IsObject(item)) return r.Fail("An animation must be an object");
        // Built up as a local and moved into the data at the end, so an animation that fails
        // halfway is not added. The parts can come in any order, since they look things up only in
        // the skeleton data and not in one another.
        Animation animation;
        animation.name = name;
        json_object_object_foreach(item, part, value) {
            bool ok = true;
            if (std::strcmp(part, "bones") == 0)
                ok = ReadBoneTimelines(r, &animation, value);
            else if (std::strcmp(part, "slots") == 0)
                ok = ReadSlotTimelines(r, &animation, value);
            else if (std::strcmp(part, "drawOrder") == 0 || std::strcmp(part, "draworder") == 0)
                ok = ReadDrawOrder(r, &animation, value);
            else if (std::strcmp(part, "deform") == 0 || std::strcmp(part, "ffd") == 0)
                ok = ReadDeforms(r, &animation, value);
            else if (std::strcmp(part, "ik") == 0)
                ok = ReadIkTimelines(r, &animation, value);
            else if (std::strcmp(part, "transform") == 0)
                ok = ReadTransformTimelines(r, &animation, value);
            else if (std::strcmp(part, "path") == 0)
                ok = ReadPathTimelines(r, &animation, value);
            // Events: nothing in the host listens for them.
            if (!ok) return false;
        }
        r.data->animations.push_back(std::move(animation));
    }
    return true;
}

}  // namespace

// The number of floats in one deform key. Plain vertices take an x and a y each, so 4 vertices
// give 8. Weighted ones are offset once per influence: values holds three numbers for each, so 12
// influences mean 36 values and a length of 24, whatever the vertex count.
int VertexSet::DeformLength() const {
    if (!Weighted()) return count * 2;
    return static_cast<int>(values.size() / 3) * 2;
}

// An entry that already has this slot and name is replaced. The same name in two slots makes two
// separate entries.
void Skin::Add(int slot, const std::string& name, std::shared_ptr<Attachment> attachment) {
    m_entries[{slot, name}] = std::move(attachment);
}

// The pointer is borrowed from the skin and holds only while the entry stays. Null means that
// there is no such entry.
Attachment* Skin::Get(int slot, const std::string& name) const {
    auto it = m_entries.find({slot, name});
    return it == m_entries.end() ? nullptr : it->second.get();
}

// A linear search that returns the first match, or -1. While ReadBones is still running it covers
// just the bones read so far, which is what forces parents to come first.
int SkeletonData::FindBone(const std::string& name) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return static_cast<int>(i);
    return -1;
}

// Compares names one by one from the front, so the first slot wins if a name is repeated. The
// index returned is what skins and timelines store, so the slot list must not be reordered after
// loading.
int SkeletonData::FindSlot(const std::string& name) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return static_cast<int>(i);
    return -1;
}

// The pointer stays good when more skins are added, because each skin is allocated on its own and
// the list holds only its owner.
Skin* SkeletonData::FindSkin(const std::string& name) const {
    for (const auto& skin : skins)
        if (skin->Name() == name) return skin.get();
    return nullptr;
}

int SkeletonData::FindIkConstraint(const std::string& name) const {
    for (size_t i = 0; i < ikConstraints.size(); ++i)
        if (ikConstraints[i].name == name) return static_cast<int>(i);
    return -1;
}

int SkeletonData::FindTransformConstraint(const std::string& name) const {
    for (size_t i = 0; i < transformConstraints.size(); ++i)
        if (transformConstraints[i].name == name) return static_cast<int>(i);
    return -1;
}

int SkeletonData::FindPathConstraint(const std::string& name) const {
    for (size_t i = 0; i < pathConstraints.size(); ++i)
        if (pathConstraints[i].name == name) return static_cast<int>(i);
    return -1;
}

// The pointer refers into the animation list itself, so adding or removing animations can leave it
// dangling.
const Animation* SkeletonData::FindAnimation(const std::string& name) const {
    for (const Animation& animation : animations)
        if (animation.name == name) return &animation;
    return nullptr;
}

// Parses the text, then runs the section readers over the tree. The result is all or nothing: on
// failure the partly filled data is released, null is returned and *error is set if the caller
// passed one.
std::unique_ptr<SkeletonData> SkeletonData::Read(const char* json, size_t length, const Atlas* atlas,
                                                 std::string* error) {
    auto fail = [&](const std::string& text) -> std::unique_ptr<SkeletonData> {
        if (error != nullptr) *error = text;
        return nullptr;
    };
    if (json == nullptr || length == 0) return fail("The skeleton JSON is empty");
    // json_tokener_parse_ex takes its length as an int, so a larger size would turn negative or
    // wrap in the cast below.
    if (length > static_cast<size_t>(INT32_MAX)) return fail("The skeleton JSON is too large");
    json_tokener* tokener = json_tokener_new_ex(kMaxDepth);
    if (tokener == nullptr) return fail("Out of memory");
    json_object* root = json_tokener_parse_ex(tokener, json, static_cast<int>(length));
    // The status lives in the tokener, so it has to be fetched before the tokener is freed. The
    // parsed tree is independent of it and stays valid.
    json_tokener_error status = json_tokener_get_error(tokener);
    json_tokener_free(tokener);
    if (root == nullptr) {
        return fail(std::string("Invalid skeleton JSON: ") +
                    (status == json_tokener_continue ? "the text ends early" : json_tokener_error_desc(status)));
    }
    auto data = std::make_unique<SkeletonData>();
    Reader r{atlas, data.get(), {}, {}};
    bool ok = IsObject(root) ? true : r.Fail("The skeleton JSON is not an object");
    // The order is fixed by what each reader looks up: slots need bones, constraints need bones
    // and slots, skins need slots and the bone count, and animations need all of these. && stops
    // at the first failure, so no reader runs on incomplete data.
    ok = ok && ReadBones(r, root) && ReadSlots(r, root) && ReadConstraints(r, root) && ReadSkins(r, root) &&
         ReadAnimations(r, root);
    // Releases the whole tree on success and on failure alike. Nothing may keep a json_object
    // pointer or its text beyond this point; the readers copy names into strings of their own.
    json_object_put(root);
    if (!ok) return fail(r.error);
    return data;
}

// Reads the file through the host's callback, so it needs that to be set; a missing callback is
// reported in the same way as a file that cannot be read. The contents need to live only until
// Read returns.
std::unique_ptr<SkeletonData> SkeletonData::ReadFile(const std::string& path, const Atlas* atlas, std::string* error) {
    std::string contents;
    if (Host().readFile == nullptr || !Host().readFile(path.c_str(), &contents)) {
        if (error != nullptr) *error = "Unable to read skeleton data file: " + path;
        return nullptr;
    }
    return Read(contents.data(), contents.size(), atlas, error);
}

}  // namespace skel
