// A response head is outside input. Feed it line by line as the transfer
// does, then build the header map from the final head's text, and check that
// the parser never keeps more text than its limit or a status above 999.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "data/buffer/file_handle.h"
#include "data/ds/ds_map.h"
#include "platform/http/http_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    constexpr size_t kLimit = 2048;
    HttpHeadParser parser(kLimit);
    const char* text = reinterpret_cast<const char*>(data);
    size_t at = 0;
    // The first byte picks whether redirect heads are followed.
    bool follow = size > 0 && (data[0] & 1) != 0;
    while (at < size) {
        const void* end = std::memchr(text + at, '\n', size - at);
        size_t length =
            end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - (text + at)) + 1 : size - at;
        HttpHeadParser::Result r = parser.Feed(text + at, length, follow);
        if (parser.Text().size() > kLimit || parser.Status() < 0 || parser.Status() > 999) std::abort();
        if (r == HttpHeadParser::kTooLarge) break;
        if (r == HttpHeadParser::kComplete) {
            CDS_Map* map = HTTP_BuildHeaderMap(parser.Text().c_str());
            delete map;
        }
        at += length;
    }
    return 0;
}
