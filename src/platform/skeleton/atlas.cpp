// Texture-atlas text: pages (a file-name line, then "key: values" lines) and
// regions (a name line, then their keys). A blank line ends a page; the next
// line names a new one. Both region spellings are read: the older "xy",
// "size", "orig", "offset" and the newer "bounds", "offsets".
#include <cstdlib>
#include <cstring>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

// Parses atlas text into pages and regions and works out each region's texture coordinates,
// leaving file reading and texture handling to host callbacks. ReadFile fetches the text and the
// folder for Read, which parses line by line, then has the page textures created, and computes
// coordinates last because a page's size may come from its texture. Single builds an atlas round
// an existing texture without parsing. The callbacks sit in this one shared value and are looked
// up at each use, the destructor included, so SetHost must come before reading and the callbacks
// must outlast the atlases.
HostCallbacks g_host;

// Dropping '\r' lets text with Windows line ends parse alike; a line of blanks alone comes out
// empty and so ends a page.
std::string Trim(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    return std::string(begin, end);
}

// Up to four comma-separated integers; false when a value is not a number
// or there are fewer than wanted.
bool ReadInts(const std::string& text, int wanted, int* out) {
    const char* p = text.c_str();
    for (int i = 0; i < wanted; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        // No digits leaves end at p. The limit of 16777216 either way also refuses numbers too
        // large for long, which strtol clamps, and keeps later sums such as x + width within int.
        if (end == p || value < -(1L << 24) || value > (1L << 24)) return false;
        out[i] = static_cast<int>(value);
        p = end;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (i + 1 < wanted) {
            // Text after the last wanted number is ignored. A failure can leave out partly filled,
            // so callers use it only on success.
            if (*p != ',') return false;
            ++p;
        }
    }
    return true;
}

void SetUVs(AtlasRegion* region, const AtlasPage& page) {
    // A region turned by 90 degrees lies on the page with its sides swapped: 30 x 10 takes up 10
    // wide and 30 high. At x = 20 on a page 100 wide, u is 0.2 and u2 is 0.3.
    int packedWidth = region->degrees == 90 ? region->height : region->width;
    int packedHeight = region->degrees == 90 ? region->width : region->height;
    // A page of unknown size divides by 1, which leaves pixel values instead of dividing by zero.
    float pw = page.width > 0 ? static_cast<float>(page.width) : 1.0f;
    float ph = page.height > 0 ? static_cast<float>(page.height) : 1.0f;
    region->u = static_cast<float>(region->x) / pw;
    region->v = static_cast<float>(region->y) / ph;
    region->u2 = static_cast<float>(region->x + packedWidth) / pw;
    region->v2 = static_cast<float>(region->y + packedHeight) / ph;
}

}  // namespace

void SetHost(const HostCallbacks& host) {
    g_host = host;
}
const HostCallbacks& Host() {
    return g_host;
}

// Stops at the first bad line with null and a message that counts lines from 1; error may be null.
// A null text reads as empty and gives an atlas without pages.
std::unique_ptr<Atlas> Atlas::Read(const char* text, size_t length, const std::string& folder, std::string* error) {
    std::unique_ptr<Atlas> atlas(new Atlas());
    std::vector<bool> pageSized;
    bool expectPage = true;
    bool haveOrig = false;
    // Null while a page's own keys are being read. It points into the regions vector, so it is
    // taken afresh after each append, which may move the elements.
    AtlasRegion* region = nullptr;
    const char* p = text;
    const char* end = text + (text != nullptr ? length : 0);
    int lineNumber = 0;

    // Closes the open region, if there is one. Without an original size the region counts as
    // untrimmed and takes its own. It must run before another region begins, or haveOrig would
    // carry over to it.
    auto finishRegion = [&]() {
        if (region == nullptr) return;
        if (!haveOrig) {
            region->originalWidth = region->width;
            region->originalHeight = region->height;
        }
        region = nullptr;
        haveOrig = false;
    };

    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        // The last line may lack a newline.
        if (lineEnd == nullptr) lineEnd = end;
        ++lineNumber;
        std::string line = Trim(p, lineEnd);
        p = lineEnd < end ? lineEnd + 1 : end;

        if (line.empty()) {
            finishRegion();
            expectPage = true;
            continue;
        }
        size_t colon = line.find(':');
        if (expectPage) {
            // A "key: value" line here means the page's name is missing, so a page name cannot
            // hold a colon.
            if (colon != std::string::npos) {
                if (error != nullptr)
                    *error = "Atlas line " + std::to_string(lineNumber) + ": a page name was expected";
                return nullptr;
            }
            AtlasPage page;
            page.name = line;
            atlas->pages.push_back(page);
            pageSized.push_back(false);
            expectPage = false;
            continue;
        }
        if (colon == std::string::npos) {
            finishRegion();
            atlas->regions.emplace_back();
            region = &atlas->regions.back();
            region->name = line;
            // A page must have been added to get this far, so the index is at least 0, and
            // pages.back() below is valid too.
            region->page = static_cast<int>(atlas->pages.size()) - 1;
            continue;
        }
        // Splits at the first colon; blanks on either side do not matter.
        std::string key = Trim(line.c_str(), line.c_str() + colon);
        std::string value = Trim(line.c_str() + colon + 1, line.c_str() + line.size());
        int v[4] = {};
        bool bad = false;
        // Keys before a page's first region describe the page. Unknown keys are skipped, for pages
        // and regions alike.
        if (region == nullptr) {
            AtlasPage& page = atlas->pages.back();
            if (key == "size") {
                bad = !ReadInts(value, 2, v) || v[0] < 0 || v[1] < 0;
                if (!bad) {
                    page.width = v[0];
                    page.height = v[1];
                    pageSized.back() = true;
                }
            }
            // format, filter, repeat, pma and scale do not change what the kit computes.
        } else if (key == "rotate") {
            // Angles other than 0 and 90 are errors, since SetUVs knows just these two.
            if (value == "true")
                region->degrees = 90;
            else if (value == "false")
                region->degrees = 0;
            else if (ReadInts(value, 1, v) && (v[0] == 0 || v[0] == 90))
                region->degrees = v[0];
            else
                bad = true;
        } else if (key == "xy") {
            bad = !ReadInts(value, 2, v);
            if (!bad) region->x = v[0], region->y = v[1];
        } else if (key == "size") {
            bad = !ReadInts(value, 2, v) || v[0] < 0 || v[1] < 0;
            if (!bad) region->width = v[0], region->height = v[1];
        } else if (key == "bounds") {
            // Joins "xy" and "size" in one line: "2, 4, 30, 10" is x 2, y 4, width 30, height 10.
            bad = !ReadInts(value, 4, v) || v[2] < 0 || v[3] < 0;
            if (!bad) region->x = v[0], region->y = v[1], region->width = v[2], region->height = v[3];
        } else if (key == "orig") {
            bad = !ReadInts(value, 2, v) || v[0] < 0 || v[1] < 0;
            if (!bad) region->originalWidth = v[0], region->originalHeight = v[1], haveOrig = true;
        } else if (key == "offset") {
            bad = !ReadInts(value, 2, v);
            if (!bad) region->offsetX = v[0], region->offsetY = v[1];
        } else if (key == "offsets") {
            bad = !ReadInts(value, 4, v) || v[2] < 0 || v[3] < 0;
            if (!bad) {
                region->offsetX = v[0], region->offsetY = v[1];
                // The last two numbers do the work of "orig", so finishRegion must not overwrite
                // them.
                region->originalWidth = v[2], region->originalHeight = v[3], haveOrig = true;
            }
        } else if (key == "index") {
            bad = !ReadInts(value, 1, v);
            if (!bad) region->index = v[0];
        }
        if (bad) {
            if (error != nullptr) *error = "Atlas line " + std::to_string(lineNumber) + ": bad value for " + key;
            return nullptr;
        }
    }
    // The text may end without a blank line, which leaves the last region open.
    finishRegion();

    // Textures are created only once the whole text has parsed, so a bad line creates none.
    for (size_t i = 0; i < atlas->pages.size(); ++i) {
        AtlasPage& page = atlas->pages[i];
        if (g_host.createPageTexture != nullptr) {
            // Joined without a separator, so folder must be empty or end in a slash.
            std::string path = folder + page.name;
            // Kept aside because the callback gets the page itself and may write the texture's
            // size into it; for a page without a "size" line that written size is the one used.
            int width = page.width, height = page.height;
            g_host.createPageTexture(&page, path.c_str());
            // The atlas's own size stands when it gives one.
            if (pageSized[i]) page.width = width, page.height = height;
        }
    }
    // Must follow the loop above, which can still change page sizes.
    for (AtlasRegion& r : atlas->regions)
        SetUVs(&r, atlas->pages[static_cast<size_t>(r.page)]);
    return atlas;
}

std::unique_ptr<Atlas> Atlas::ReadFile(const std::string& path, std::string* error) {
    std::string contents;
    if (g_host.readFile == nullptr || !g_host.readFile(path.c_str(), &contents)) {
        if (error != nullptr) *error = "Unable to read atlas file: " + path;
        return nullptr;
    }
    size_t slash = path.find_last_of("/\\");
    // Keeps the slash: "art/hero.atlas" gives "art/", and a bare file name gives an empty folder.
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return Read(contents.data(), contents.size(), folder, error);
}

std::unique_ptr<Atlas> Atlas::Single(const std::string& pageName, int pageWidth, int pageHeight, int texture,
                                     const std::string& regionName, int regionWidth, int regionHeight, float u, float v,
                                     float u2, float v2) {
    std::unique_ptr<Atlas> atlas(new Atlas());
    // The texture was handed in ready made, so the destructor leaves it alone.
    atlas->m_disposePages = false;
    AtlasPage page;
    page.name = pageName;
    page.width = pageWidth;
    page.height = pageHeight;
    page.texture = texture;
    atlas->pages.push_back(page);
    AtlasRegion region;
    region.name = regionName;
    region.width = region.originalWidth = regionWidth;
    region.height = region.originalHeight = regionHeight;
    region.u = u, region.v = v, region.u2 = u2, region.v2 = v2;
    // Works back from the texture coordinate to pixels, dropping any fraction: u = 0.25 on a page
    // 512 wide gives x = 128.
    region.x = static_cast<int>(u * static_cast<float>(pageWidth));
    region.y = static_cast<int>(v * static_cast<float>(pageHeight));
    atlas->regions.push_back(region);
    return atlas;
}

Atlas::~Atlas() {
    if (!m_disposePages || g_host.disposePageTexture == nullptr) return;
    for (AtlasPage& page : pages)
        g_host.disposePageTexture(&page);
}

// Compares exact names in file order, so the first of several equal names wins. The pointer leads
// into regions and holds until that vector changes or the atlas goes.
const AtlasRegion* Atlas::FindRegion(const std::string& name) const {
    for (const AtlasRegion& region : regions)
        if (region.name == name) return &region;
    return nullptr;
}

}  // namespace skel
