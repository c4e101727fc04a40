// The readers of the data-structure text forms. The first byte picks the
// structure (bit 7: the legacy flag); the rest is the text. A text that reads
// is written again, and that text must read and write back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

namespace {

template <typename T>
T* Make() {
    return new T();
}
template <>
CDS_Grid* Make<CDS_Grid>() {
    return new CDS_Grid(0, 0);
}

template <typename T>
std::string Write(const T& ds) {
    char* text = nullptr;
    ds.WriteToString(&text);
    // The text is copied out first because the buffer WriteToString hands back is freed on the
    // next line.
    std::string out = text;
    MemoryManager_Free(text);
    return out;
}

template <typename T>
bool Read(T* ds, const char* text, bool legacy) {
    return ds->ReadFromString(text, legacy);
}
// The map's reader takes no legacy flag, so bit 7 of the first byte changes nothing for maps.
template <>
bool Read<CDS_Map>(CDS_Map* ds, const char* text, bool) {
    return ds->ReadFromString(text);
}

template <typename T>
void RoundTrip(const char* text, bool legacy) {
    T* first = Make<T>();
    // A text that does not read is no failure: the structure is just deleted.
    if (Read(first, text, legacy)) {
        const std::string once = Write(*first);
        T* second = Make<T>();
        // The second read passes false even for legacy input, since the text now comes from Write.
        // The output is compared with the first output, not with the input, which may be spelled
        // differently.
        if (!Read(second, once.c_str(), false) || Write(*second) != once) std::abort();
        delete second;
    }
    delete first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    if (size < 1) return 0;
    const bool legacy = (data[0] & 0x80) != 0;
    // The copy adds the ending NUL that the raw bytes lack; a NUL inside the input ends the text
    // early.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // For example 0x83 sets legacy and leaves 3, the priority queue; 0x7F is 127, and 127 % 6 = 1
    // picks the queue.
    switch ((data[0] & 0x7F) % 6) {
        case 0:
            RoundTrip<CDS_Stack>(text.c_str(), legacy);
            break;
        case 1:
            RoundTrip<CDS_Queue>(text.c_str(), legacy);
            break;
        case 2:
            RoundTrip<CDS_List>(text.c_str(), legacy);
            break;
        case 3:
            RoundTrip<CDS_Priority>(text.c_str(), legacy);
            break;
        case 4:
            RoundTrip<CDS_Grid>(text.c_str(), legacy);
            break;
        default:
            RoundTrip<CDS_Map>(text.c_str(), legacy);
            break;
    }
    return 0;
}
