/*
 * Parses texture atlas text and checks the pages, regions and texture coordinates that come out,
 * along with the textures asked for on the way. Page textures are created and disposed through a
 * host, so each test installs the recording host before it makes an atlas and can then compare the
 * names requested and the number released. Good input goes through the local Read helper, while
 * refusals call the parser directly to look at its error. An atlas made from a single ready
 * texture must leave the host alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"

namespace {

using skel_test::kAtlasNew;
using skel_test::kAtlasOld;
using skel_test::RecordingHost;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed parse
// therefore still returns null, and callers must check the result before using it. The folder is
// put straight in front of the page name, so it needs its own trailing slash.
std::unique_ptr<skel::Atlas> Read(const char* text, const std::string& folder = "") {
    std::string error;
    auto atlas = skel::Atlas::Read(text, std::strlen(text), folder, &error);
    EXPECT_TRUE(atlas != nullptr) << error;
    return atlas;
}

TEST(SkeletonAtlas, ReadsPagesRegionsAndTextureCoordinates) {
    RecordingHost::Install();
    auto atlas = Read(kAtlasOld, "art/");
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->pages.size(), 1u);
    EXPECT_EQ(atlas->pages[0].name, "parts.png");
    // The atlas's own size stands over the image's.
    EXPECT_EQ(atlas->pages[0].width, 64);
    EXPECT_EQ(atlas->pages[0].height, 32);
    EXPECT_EQ(atlas->pages[0].texture, 41);
    ASSERT_EQ(RecordingHost::Created(), std::vector<std::string>{"art/parts.png"});

    ASSERT_EQ(atlas->regions.size(), 3u);
    const skel::AtlasRegion* box = atlas->FindRegion("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->degrees, 0);
    EXPECT_FLOAT_EQ(box->u, 2.0f / 64);
    EXPECT_FLOAT_EQ(box->v, 4.0f / 32);
    // The far corner is position plus size over the page size: (2 + 20) / 64 and (4 + 10) / 32.
    EXPECT_FLOAT_EQ(box->u2, 22.0f / 64);
    EXPECT_FLOAT_EQ(box->v2, 14.0f / 32);

    // A rotated region is packed height x width.
    const skel::AtlasRegion* turned = atlas->FindRegion("turned");
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->degrees, 90);
    EXPECT_EQ(turned->width, 20);
    EXPECT_EQ(turned->height, 10);
    // Width and height stay upright at 20 x 10, but the texture corner uses them swapped: 30 + 10
    // = 40 across and 2 + 20 = 22 down.
    EXPECT_FLOAT_EQ(turned->u2, 40.0f / 64);
    EXPECT_FLOAT_EQ(turned->v2, 22.0f / 32);

    const skel::AtlasRegion* stripped = atlas->FindRegion("stripped");
    ASSERT_NE(stripped, nullptr);
    EXPECT_EQ(stripped->originalWidth, 10);
    EXPECT_EQ(stripped->originalHeight, 8);
    EXPECT_EQ(stripped->offsetX, 1);
    EXPECT_EQ(stripped->offsetY, 2);
    EXPECT_EQ(stripped->index, 3);
    EXPECT_EQ(atlas->FindRegion("missing"), nullptr);

    // The atlas owns its page textures, so destroying it releases the one it loaded.
    atlas.reset();
    EXPECT_EQ(RecordingHost::Disposed(), 1);
}

TEST(SkeletonAtlas, BothSpellingsReadAlike) {
    RecordingHost::Install();
    auto older = Read(kAtlasOld);
    auto newer = Read(kAtlasNew);
    ASSERT_TRUE(older && newer);
    // The loop indexes both lists by the older one's length, so unequal counts must stop the test
    // here.
    ASSERT_EQ(older->regions.size(), newer->regions.size());
    for (size_t i = 0; i < older->regions.size(); ++i) {
        const skel::AtlasRegion& a = older->regions[i];
        const skel::AtlasRegion& b = newer->regions[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.degrees, b.degrees);
        EXPECT_EQ(a.originalWidth, b.originalWidth);
        EXPECT_EQ(a.originalHeight, b.originalHeight);
        EXPECT_EQ(a.offsetX, b.offsetX);
        EXPECT_EQ(a.offsetY, b.offsetY);
        EXPECT_FLOAT_EQ(a.u, b.u);
        EXPECT_FLOAT_EQ(a.v2, b.v2);
    }
}

TEST(SkeletonAtlas, PageWithoutSizeTakesTheImageSize) {
    RecordingHost::Install();
    // The size line under region r belongs to the region, so page a.png has none and takes the
    // image's 128 x 64. The blank line ends that page, and b.png starts the next with its own
    // size.
    const char text[] = "a.png\nr\n  xy: 0, 0\n  size: 32, 16\n\nb.png\nsize: 10,10\ns\n  xy: 0,0\n  size: 5, 5\n";
    auto atlas = Read(text, "dir/");
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->pages.size(), 2u);
    EXPECT_EQ(atlas->pages[0].width, 128);
    EXPECT_EQ(atlas->pages[0].height, 64);
    EXPECT_EQ(atlas->pages[1].width, 10);
    EXPECT_FLOAT_EQ(atlas->regions[0].u2, 32.0f / 128);
    EXPECT_EQ(atlas->regions[1].page, 1);
    EXPECT_EQ(RecordingHost::Created(), (std::vector<std::string>{"dir/a.png", "dir/b.png"}));
}

TEST(SkeletonAtlas, RefusesMalformedValues) {
    RecordingHost::Install();
    const char* bad[] = {
        "p.png\nsize: 64\n",                  // one number where two are needed
        "p.png\nr\n  xy: 1, x\n",             // not a number
        "p.png\nr\n  rotate: 45\n",           // only quarter turns
        "p.png\nr\n  bounds: 1, 2, -3, 4\n",  // negative size
        "size: 3, 3\n",                       // a key where a page name belongs
    };
    // Each text must give both a null atlas and a message.
    for (const char* text : bad) {
        std::string error;
        EXPECT_EQ(skel::Atlas::Read(text, std::strlen(text), "", &error), nullptr) << text;
        EXPECT_FALSE(error.empty());
    }
    // Nothing is read past the length given.
    std::string error;
    // The first 30 bytes end before any region, so the cut text still parses, as a page with no
    // regions.
    auto atlas = skel::Atlas::Read(kAtlasOld, 30, "", &error);
    ASSERT_TRUE(atlas) << error;
    EXPECT_TRUE(atlas->regions.empty());
}

TEST(SkeletonAtlas, SingleRegionAtlasCallsNoHost) {
    RecordingHost::Install();
    {
        // The pixel position is worked back from the texture coordinates: 0.5 * 256 = 128 and 0.25
        // * 128 = 32. The far corner agrees with the 32 x 16 size, as 0.625 * 256 = 160.
        auto atlas = skel::Atlas::Single("spr_hat", 256, 128, 9, "hat", 32, 16, 0.5f, 0.25f, 0.625f, 0.375f);
        ASSERT_EQ(atlas->regions.size(), 1u);
        EXPECT_EQ(atlas->pages[0].texture, 9);
        EXPECT_EQ(atlas->regions[0].x, 128);
        EXPECT_EQ(atlas->regions[0].y, 32);
        EXPECT_EQ(atlas->regions[0].originalWidth, 32);
    }
    EXPECT_TRUE(RecordingHost::Created().empty());
    // The atlas is gone by now, yet texture 9 was not disposed: it stays with whoever passed it
    // in.
    EXPECT_EQ(RecordingHost::Disposed(), 0);
}

}  // namespace
