// In-app purchases: the products a game declares, the purchases it asks for,
// the store status and the queue of requests that wait for the store, and the
// store events delivered to the game as the asynchronous "other" event 66
// with a ds map in iap_data.
#pragma once

#include <cstdint>
#include <string>

enum IapStoreStatus : int32_t {
    IAP_NOT_ACTIVATED = -2,
    IAP_UNAVAILABLE = -1,
    IAP_LOADING = 0,
    IAP_AVAILABLE = 1,
    IAP_PROCESSING = 2,
    IAP_RESTORING = 3,
};

enum IapEventType : int32_t {
    IAP_EVENT_ACTIVATED = 0,
    IAP_EVENT_PRODUCT_DATA = 1,
    IAP_EVENT_PURCHASE = 2,
    IAP_EVENT_CONSUMED = 3,
    IAP_EVENT_RESTORED = 4,
};

constexpr int32_t IAP_OTHER_EVENT = 66;

void Iap_RegisterFunctions();

// Posts {"type" 0, "status" status}; any thread.
void Iap_PostStoreEvent(int32_t status);
// Posts a store event of type 1, 2 or 3 whose "json" is the store's JSON
// object text, or type 4 (text ignored); any thread. Text that is no JSON
// object is posted as an empty object.
void Iap_PostStoreJsonEvent(int32_t type, const char* jsonText);
// Delivers every posted store event (the first work of each asynchronous pass).
void Iap_PumpEvents();
// The map of the event being delivered; -1 otherwise (iap_data).
int32_t Iap_DataMap();

// Performs the "other" event of that number on the live instances that
// have it; null restores the runner's own.
void Iap_SetEventPerformer(void (*perform)(int32_t number));

int32_t Iap_Status();
// Back to a fresh process: no products, purchases or queued events, status -2.
void Iap_Reset();

// Test views of the tables.
int32_t Iap_ProductCount();
int32_t Iap_PurchaseCount();
// The fields of a product or purchase; false when the slot is empty or out of range.
bool Iap_ProductField(int32_t index, const char* field, std::string* out);
bool Iap_PurchaseField(int32_t index, const char* field, std::string* out);
int32_t Iap_DeferredCount();

// Sets the event's handled map keys for a store event outside the queue:
// decodes the JSON text as the event of that type would and applies it to
// the tables; used by the fuzz target. Returns the event's map id, which the
// caller destroys.
int32_t Iap_HandleJsonEventNow(int32_t type, const char* jsonText, size_t length);
