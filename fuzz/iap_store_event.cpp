// A store's answers are outside input: the first byte picks the event type,
// the rest is the store's JSON. Handling must never fail on what it reads,
// and the index it hands the game must name a product or purchase.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "online/iap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    if (size < 1) return 0;
    Iap_Reset();
    // One known product and one purchase, so that lookups have something to find.
    const char known[] = R"({"productId":"p"})";
    DS_Maps.Destroy(Iap_HandleJsonEventNow(1, known, sizeof known - 1));
    const char bought[] = R"({"productId":"p","orderId":"o","purchaseState":0,"purchaseToken":"t"})";
    DS_Maps.Destroy(Iap_HandleJsonEventNow(2, bought, sizeof bought - 1));
    const int32_t type = data[0] % 6;
    std::string json(reinterpret_cast<const char*>(data + 1), size - 1);
    int32_t map = Iap_HandleJsonEventNow(type, json.c_str(), json.size());
    CDS_Map* handled = DS_Maps.Get(map);
    if (handled == nullptr) std::abort();
    // The index handed to the game names a product or purchase that exists.
    RValue key;
    RValue_InitString(&key, "index");
    CDS_MapEntry* entry = handled->FindValue(&key);
    RValue_Release(&key);
    if (entry != nullptr) {
        const double index = entry->value.val;
        const int32_t count = type == 1 ? Iap_ProductCount() : Iap_PurchaseCount();
        if (index != -1.0 && !(index >= 0.0 && index < count)) std::abort();
    }
    DS_Maps.Destroy(map);
    Iap_Reset();
    return 0;
}
