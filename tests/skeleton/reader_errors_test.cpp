// Bad skeleton JSON gives an error text and nothing else.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"

namespace {

// Each case pairs one skeleton text with the exact message it must produce, so rewording a message
// in the reader means changing it here too. Where a text could fail on two grounds, the message
// shows which check comes first: the linked mesh "l" names a parent "x" that does not exist, yet
// its missing region is reported; the clipping attachment claims 1025 vertices beside an empty
// list, yet the count is reported.
TEST(SkeletonJson, RefusesBadInputWithATextNamingTheFault) {
    // Some faults sit just past a limit. The mesh has two uv pairs, so vertices 0 and 1 exist and
    // triangle index 2 is refused. The weighted vertex 1, 4, 0, 0, 1 names one bone, index 4, in a
    // skeleton that has a single bone. Slot s is the first of two, so a draw order offset of 5
    // carries it past the last place.
    struct Case {
        // Some raw strings run over several source lines; the breaks and indentation they then
        // contain fall between JSON tokens, where they count as white space.
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"bones": [{"name": "a"}, {"name": "b", "parent": "zz"}]})", "Parent bone not found: zz"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "q"}]})", "Slot bone not found: q"},
        {R"({"bones": 3})", "\"bones\" must be an array"},
        {R"({"bones": [{"name": "a", "x": "left"}]})", "\"x\" must be a number"},
        {R"({"bones": [{"name": "a", "transform": "sideways"}]})", "Unknown bone transform: sideways"},
        {R"({"bones": []})", "The skeleton has no bones"},
        {R"([1, 2])", "The skeleton JSON is not an object"},
        {R"({"bones": [{"name": "a"}])", "Invalid skeleton JSON: the text ends early"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"m": {"type": "mesh", "uvs": [0, 0, 1, 0], "vertices": [0, 0, 1, 1],
            "triangles": [0, 1, 2]}}}}})",
         "Triangle index past the vertices in mesh: m"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"t": {}}}})",
         "Skin slot not found: t"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"r": {}}}}})",
         "Region not found in atlas: r (region attachment: r)"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"w": {"type": "weightedmesh", "uvs": [0, 0], "vertices": [1, 4, 0, 0, 1]}}}}})",
         "Weighted vertex bone out of range"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"nope": {"rotate": []}}}}})",
         "Bone not found: nope"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"time": 2}, {"time": 1}]}}}}})",
         "Keys are not in time order"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"curve": [1, 2]}]}}}}})",
         "A curve needs four numbers"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}, {"name": "t", "bone": "a"}],
            "animations": {"x": {"drawOrder": [{"offsets": [{"slot": "s", "offset": 5}]}]}}})",
         "Draw order offset out of range"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "color": "ff00"}]})", "Bad colour: ff00"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "dark": "ff0000ff"}]})",
         "Bad dark colour: ff0000ff"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "blend": "overlay"}]})",
         "Unknown blend mode: overlay"},
        {R"({"bones": [{"name": "a"}], "ik": [{"name": "k"}]})", "A constraint has no bones: k"},
        {R"({"bones": [{"name": "a"}], "ik": [{"name": "k", "bones": ["a"], "target": "t"}]})",
         "Target bone not found: t (constraint: k)"},
        {R"({"bones": [{"name": "a"}, {"name": "b"}, {"name": "t"}],
            "ik": [{"name": "k", "bones": ["a", "b"], "target": "t"}]})",
         "An IK constraint's second bone must be a child of its first: k"},
        {R"({"bones": [{"name": "a"}], "transform": [{"name": "c", "bones": ["z"], "target": "a"}]})",
         "Constraint bone not found: z"},
        {R"({"bones": [{"name": "a"}], "path": [{"name": "p", "bones": ["a"], "target": "s"}]})",
         "Target slot not found: s (path constraint: p)"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "path": [{"name": "p", "bones": ["a"], "target": "s", "rotateMode": "spin"}]})",
         "Unknown rotate mode: spin"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"p": {"type": "path", "vertexCount": 2, "vertices": [0, 0, 1, 1]}}}}})",
         "A path's vertices are not whole knots: p"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"c": {"type": "clipping", "end": "q", "vertexCount": 3,
            "vertices": [0, 0, 1, 0, 0, 1]}}}}})",
         "Clipping end slot not found: q"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"l": {"type": "linkedmesh", "parent": "x"}}}}})",
         "Region not found in atlas: l (linked mesh attachment: l)"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"c": {"type": "clipping", "vertexCount": 1025, "vertices": []}}}}})",
         "Too many vertices in clipping attachment: c"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"ik": {"k": []}}}})", "IK constraint not found: k"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"path": {"p": {}}}}})", "Path constraint not found: p"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so a message left by the case before cannot satisfy the
        // comparison below.
        std::string error;
        EXPECT_EQ(skel::SkeletonData::Read(c.json, std::strlen(c.json), nullptr, &error), nullptr) << c.json;
        // Every case fails on this same source line, so the JSON is printed to tell which one it
        // was.
        EXPECT_EQ(error, c.error) << c.json;
    }
}

// The caller's length ends the text, not the string's terminator, so a skeleton can be read from
// the front of a larger buffer.
TEST(SkeletonJson, ReadsOnlyTheLengthGiven) {
    const char text[] = R"({"bones": [{"name": "a"}]}  trailing words)";
    std::string error;
    // The object closes on its 26th character, so the words after it stay outside the length. Had
    // they been read, the text would no longer be one JSON value.
    auto data = skel::SkeletonData::Read(text, 26, nullptr, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->bones.size(), 1u);
    // Twenty characters end just after the colon of "name", before its value, so the text is cut
    // in the middle of an object.
    EXPECT_EQ(skel::SkeletonData::Read(text, 20, nullptr, &error), nullptr);
}

// Content that the reader makes no use of must not turn into an error: events, an empty "ik"
// timeline group and an "alpha" slot timeline are passed over, while the slot, the skin and the
// animation around them are still built.
TEST(SkeletonJson, ReadsPastEventsAndLaterTimelineKinds) {
    auto json = R"({"skeleton": {"spine": "3.8.99"},
      "bones": [{"name": "a"}],
      "slots": [{"name": "s", "bone": "a", "blend": "additive", "dark": "102030"}],
      "ik": [], "transform": [], "path": [], "events": {"e": {}},
      "skins": {"default": {"s": {"pt": {"type": "point", "x": 3}}}},
      "animations": {"x": {"events": [{"name": "e"}], "ik": {}, "slots": {"s": {"alpha": [{"time": 1}]}}}}})";
    std::string error;
    auto data = skel::SkeletonData::Read(json, std::strlen(json), nullptr, &error);
    ASSERT_TRUE(data) << error;
    ASSERT_EQ(data->slots.size(), 1u);
    EXPECT_EQ(data->slots[0].blend, skel::BlendMode::Additive);
    EXPECT_TRUE(data->slots[0].hasDark);
    // The dark colour "102030" is three pairs of hex digits, so green is the middle pair: 0x20 is
    // 32, and 32 / 255 is about 0.125.
    EXPECT_FLOAT_EQ(data->slots[0].dark.g, 0x20 / 255.0f);
    ASSERT_EQ(data->defaultSkin->Entries().size(), 1u);
    EXPECT_EQ(data->defaultSkin->Get(0, "pt")->type, skel::AttachmentType::Point);
    ASSERT_EQ(data->animations.size(), 1u);
    // The animation keeps its entry although nothing in it became a timeline; its "events" and
    // "alpha" keys leave no trace.
    EXPECT_TRUE(data->animations[0].timelines.empty());
}

// Both file readers fetch their contents through the installed host callback, so this test needs
// no file on disk.
TEST(SkeletonJson, FilesComeThroughTheHost) {
    skel::HostCallbacks host;
    host.readFile = [](const char* path, std::string* contents) {
        // One path is known; false for any other stands for a file that cannot be read.
        if (std::strcmp(path, "dir/hero.json") != 0) return false;
        *contents = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root"}]})";
        return true;
    };
    skel::SetHost(host);
    std::string error;
    auto data = skel::SkeletonData::ReadFile("dir/hero.json", nullptr, &error);
    ASSERT_TRUE(data) << error;
    // Bones are numbered in the order of the JSON array, so "arm" after "root" is 1.
    EXPECT_EQ(data->FindBone("arm"), 1);
    EXPECT_EQ(skel::SkeletonData::ReadFile("dir/none.json", nullptr, &error), nullptr);
    // The error string is reused, so this also shows that a failing read replaces what the string
    // held.
    EXPECT_EQ(error, "Unable to read skeleton data file: dir/none.json");
    EXPECT_EQ(skel::Atlas::ReadFile("dir/none.atlas", &error), nullptr);
    EXPECT_EQ(error, "Unable to read atlas file: dir/none.atlas");
    // The host is shared by the whole process; an empty one is put back so that later tests do not
    // read through this lambda.
    skel::SetHost(skel::HostCallbacks());
}

}  // namespace
