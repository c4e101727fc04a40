// A store's answers are outside input: the first byte picks the event type,
// the rest is the store's JSON. Handling must never fail on what it reads,
// and the tables must stay consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "data/ds/ds_pool.h"
#include "online/iap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    if (size < 1) return 0;
    Iap_Reset();
    // One known product and one purchase, so that lookups have something to find.
    const char known[] = R"({"productId":"p"})";
    DS_Maps.Destroy(Iap_HandleJsonEventNow(1, known, sizeof known - 1));
    const int32_t type = data[0] % 6;
    std::string json(reinterpret_cast<const char*>(data + 1), size - 1);
    int32_t map = Iap_HandleJsonEventNow(type, json.c_str(), json.size());
    if (DS_Maps.Get(map) == nullptr) std::abort();
    DS_Maps.Destroy(map);
    for (int32_t i = 0; i < Iap_PurchaseCount(); ++i) {
        std::string product;
        if (Iap_PurchaseField(i, "product", &product) && product.empty()) std::abort();
    }
    Iap_Reset();
    return 0;
}
