// The readers of rooms and timelines in a data image: the ROOM chunk with its
// placed records and layer records, then entering every room read (live
// instances, running tiles, live layers), and the TMLN chunk.
//
// Input: three header fields (u32 chunk offset, u32 chunk length, u32 image
// version), then anything. Every offset counts from the start of the input,
// which serves as the data image; the same chunk goes to both readers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/console.h"
#include "runner/instance.h"
#include "runner/layer.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "script/code.h"
#include "script/image_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageReader reader(data, size);
    uint32_t offset = 0, length = 0, version = 0;
    if (!reader.U32(0, &offset) || !reader.U32(4, &length) || !reader.U32(8, &version)) return 0;
    if (!reader.Has(offset, length)) return 0;
    Console_Options().headless = true;
    // The runner reads a writable copy of the image, which the readers patch.
    std::vector<uint8_t> image(data, data + size);

    Room_Init();
    Room_SetLastInstanceId(100000);
    Room_SetLastTileId(10000000);
    Room_Load(image.data() + offset, length, image.data(), image.size(), static_cast<int>(version & 0xFF));
    const int count = Room_Count();
    for (int i = 0; i < count; ++i) {
        if (!Room_Exists(i)) continue;
        CRoom running;
        running.Assign(Room_Data(i), true);
        Layer_BuildForRoom(&running);
        running.SortTiles();
        if (running.m_tileCount > 0) running.FindTileAt(running.m_pTiles[0].depth, 1.0, 1.0);
        Layer_FreeAll();
        Room_Duplicate(i);
    }
    Room_DeleteAll();
    InstanceHash_DeleteAll(HASH_KEEP);

    TimeLine_Load(image.data() + offset, length, image.data(), image.size());
    for (int i = 0; i < TimeLine_Count(); ++i) {
        if (CTimeLine* timeline = TimeLine_Data(i)) {
            timeline->FindAtOrAfter(5.0);
            timeline->AddScriptMoment(7, 1);
        }
    }
    TimeLine_FreeAll();
    Code_FreeTable();
    return 0;
}
