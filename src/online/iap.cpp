/*
 * Offers in-app purchases to scripts on top of an exchangeable store. A builtin turns its
 * arguments into an IapRequest, and Iap_SubmitRequest runs, defers or refuses it according to the
 * store's status. The store answers by posting events to a locked queue. Iap_PumpEvents empties
 * that queue, lets Iap_HandleStoreEvent update products, purchases and status, and performs the
 * game's event with a map of the details. Only the queue is locked, so the rest of the state
 * belongs to the thread that pumps and runs the builtins.
 */
#include "online/iap.h"

#include <json-c/json.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "builtins/builtin_table.h"
#include "builtins/json.h"
#include "core/console.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "online/store.h"
#include "runner/object.h"
#include "runner/step_events.h"
#include "script/runner_hooks.h"

namespace {

// A text that may be absent.
struct OptText {
    // Keeps an absent text apart from an empty one, which the map writers and Iap_ProductField
    // treat differently.
    bool has = false;
    std::string text;
    void Set(const char* t) {
        has = t != nullptr;
        text = t != nullptr ? t : "";
    }
    // The pointer is good only until the next Set or until the owner moves or goes away.
    const char* CStr() const { return has ? text.c_str() : nullptr; }
};

struct IAPProduct {
    OptText id;
    OptText title;
    OptText description;
    OptText price;
    OptText type;
    // Set only when the store itself has described the product. Until then the fields are what the
    // game supplied.
    bool verified = false;
};

// One purchase. Its position in the list is the number the game holds, so it keeps its place for
// as long as it exists.
struct IAPPurchase {
    OptText orderId;
    OptText productId;
    OptText receipt;
    OptText token;
    OptText payload;
    int32_t response = 0;
    int32_t time = 0;
    // Only state 0 counts as purchased. The initial -2 stays until the store sends a
    // purchaseState.
    int32_t state = -2;
};

// The type selects the store call in Iap_ProcessRequest: 0 activates, 1 purchases, 2 consumes, 3
// asks for a product and 4 restores. The payload and the purchase index matter only for type 1.
struct IapRequest {
    int32_t type = 0;
    std::string product;
    std::string payload;
    int32_t purchaseIndex = -1;
};

// Holds one reference to the JSON object. Copies of the event share the pointer without adding a
// reference, so just one of them may release it: in Iap_HandleStoreEvent, or in Iap_Reset for an
// event never handled.
struct StoreEvent {
    int32_t type = 0;
    int32_t status = 0;
    json_object* json = nullptr;
};

struct IapState {
    std::vector<IAPProduct> products;
    // A null element is a purchase that was invalidated; the gap keeps the later positions
    // unchanged.
    std::vector<std::unique_ptr<IAPPurchase>> purchases;
    int32_t status = IAP_NOT_ACTIVATED;
    std::deque<IapRequest> deferred;
    int32_t dataMap = -1;
};

IapState& State() {
    static IapState state;
    return state;
}

// "comsiapevents": the store event queue may be filled from a back end's thread.
std::mutex& EventLock() {
    static std::mutex lock;
    return lock;
}

std::deque<StoreEvent>& EventQueue() {
    static std::deque<StoreEvent> queue;
    return queue;
}

void PerformOnInstances(int32_t number) {
    Event_PerformOnListed(EVENT_OTHER, number);
}

// Can be replaced through Iap_SetEventPerformer; a null there brings this default back, so the
// pointer is never null.
void (*g_performEvent)(int32_t number) = PerformOnInstances;

StoreOff g_storeOff;
// Never null, so requests can call the store without a check. The pointer does not own the store.
IStore* g_store = &g_storeOff;

// ---- Map helpers ----

const char* StrOf(const RValue* v) {
    return v->pRefString != nullptr && v->pRefString->m_pString != nullptr ? v->pRefString->m_pString : "";
}

// The result points into the map, so it is good only until the map changes.
const RValue* MapValue(CDS_Map* map, const char* key) {
    if (map == nullptr) return nullptr;
    RValue k;
    RValue_InitString(&k, key);
    CDS_MapEntry* entry = map->FindValue(&k);
    RValue_Release(&k);
    return entry != nullptr ? &entry->value : nullptr;
}

// Null both for a missing key and for a value that is not a text.
const char* MapText(CDS_Map* map, const char* key) {
    const RValue* v = MapValue(map, key);
    if (v == nullptr || v->Kind() != VALUE_STRING || v->pRefString == nullptr) return nullptr;
    return StrOf(v);
}

void MapAddText(CDS_Map* map, const char* key, const char* text) {
    map->AddNamedValue(key, 0.0, text != nullptr ? text : "");
}

void MapAddReal(CDS_Map* map, const char* key, double value) {
    map->AddNamedValue(key, value, nullptr);
}

double NumberOf(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_REAL:
            return v->val;
        case VALUE_INT32:
            return v->v32;
        case VALUE_INT64:
            return static_cast<double>(v->v64);
        case VALUE_BOOL:
            return v->val;
        default:
            return 0.0;
    }
}

bool IsNumber(const RValue* v) {
    uint32_t k = v->Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// A ds index from a value; -1 for what names none (not a number, or out of range).
int64_t IndexOf(const RValue* v) {
    if (!IsNumber(v)) return -1;
    double d = NumberOf(v);
    // Written as a negated test so that NaN fails as well. 3.7 gives index 3.
    if (!(d >= 0.0 && d < 2147483648.0)) return -1;
    return static_cast<int64_t>(d);
}

// ---- Products and purchases ----

void ProductFromMap(IAPProduct* product, CDS_Map* map) {
    product->id.Set(MapText(map, "id"));
    product->title.Set(MapText(map, "title"));
    product->description.Set(MapText(map, "description"));
    const RValue* price = MapValue(map, "price");
    // A price given as a number becomes text with two decimals, so 1.5 is kept as "1.50". A price
    // given as text is taken as it stands.
    if (price != nullptr && IsNumber(price)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", NumberOf(price));
        product->price.Set(text);
    } else {
        product->price.Set(MapText(map, "price"));
    }
    const char* type = MapText(map, "type");
    // "itemType" is used only when "type" is missing or is not a text.
    product->type.Set(type != nullptr ? type : MapText(map, "itemType"));
}

void ProductToMap(const IAPProduct& product, CDS_Map* map) {
    // The game's map is emptied first, so nothing from an earlier call remains. Texts the product
    // lacks are left out, while "id" and "verified" are always written.
    map->Clear();
    MapAddText(map, "id", product.id.CStr());
    if (product.title.has) MapAddText(map, "title", product.title.CStr());
    if (product.description.has) MapAddText(map, "description", product.description.CStr());
    if (product.price.has) MapAddText(map, "price", product.price.CStr());
    if (product.type.has) MapAddText(map, "type", product.type.CStr());
    MapAddReal(map, "verified", product.verified ? 1.0 : 0.0);
}

void PurchaseToMap(const IAPPurchase& p, CDS_Map* map) {
    // Unlike the product's map, this one always has every key; an absent text is written as an
    // empty one.
    map->Clear();
    MapAddText(map, "product", p.productId.CStr());
    MapAddText(map, "order", p.orderId.CStr());
    MapAddText(map, "receipt", p.receipt.CStr());
    MapAddText(map, "payload", p.payload.CStr());
    MapAddText(map, "token", p.token.CStr());
    MapAddReal(map, "status", p.state);
    MapAddReal(map, "time", p.time);
    MapAddReal(map, "response", p.response);
}

// Exact comparison; with the same id listed twice, the first one is found.
int32_t FindProductById(const char* id) {
    const auto& products = State().products;
    for (size_t i = 0; i < products.size(); ++i) {
        if (products[i].id.has && products[i].id.text == id) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Iap_FindProduct(const RValue* arg) {
    const int32_t count = static_cast<int32_t>(State().products.size());
    // A number is a position in the list with its fraction dropped, so 2.9 names the product at 2.
    // A text is looked up as an id.
    if (IsNumber(arg)) {
        double n = NumberOf(arg);
        if (n >= 0.0 && n < count) return static_cast<int32_t>(n);
        return -1;
    }
    if (arg->Kind() == VALUE_STRING && arg->pRefString != nullptr) return FindProductById(StrOf(arg));
    return -1;
}

int32_t Iap_FindPurchase(const RValue* arg) {
    if (IsNumber(arg)) {
        // The number is only narrowed to 32 bits here. Whether a purchase stands at that position
        // is for PurchaseAt to tell.
        double n = std::trunc(NumberOf(arg));
        if (n < -2147483648.0 || n > 2147483647.0) return -1;
        return static_cast<int32_t>(n);
    }
    if (arg->Kind() == VALUE_STRING && arg->pRefString != nullptr) {
        const auto& purchases = State().purchases;
        for (size_t i = 0; i < purchases.size(); ++i) {
            if (purchases[i] && purchases[i]->orderId.has && purchases[i]->orderId.text == StrOf(arg))
                return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t FindPurchaseByOrder(const char* order) {
    const auto& purchases = State().purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        if (purchases[i] && purchases[i]->orderId.has && purchases[i]->orderId.text == order)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Finds the first purchase of the product whose state is 0; pending or failed ones do not count.
int32_t Iap_FindPurchaseForProduct(const char* productId) {
    const auto& purchases = State().purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        if (purchases[i] && purchases[i]->productId.has && purchases[i]->productId.text == productId &&
            purchases[i]->state == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Null for a position outside the list and for an invalidated purchase alike. The pointer survives
// growth of the list, since each purchase is a separate allocation.
IAPPurchase* PurchaseAt(int32_t index) {
    auto& purchases = State().purchases;
    if (index < 0 || static_cast<size_t>(index) >= purchases.size()) return nullptr;
    return purchases[static_cast<size_t>(index)].get();
}

int32_t Iap_NewPurchase() {
    auto& purchases = State().purchases;
    // The first gap is used before the list grows: with positions 0 and 2 taken, the new purchase
    // gets 1. A number the game kept from an invalidated purchase can therefore come to name a new
    // one.
    for (size_t i = 0; i < purchases.size(); ++i) {
        if (!purchases[i]) {
            purchases[i] = std::make_unique<IAPPurchase>();
            return static_cast<int32_t>(i);
        }
    }
    purchases.push_back(std::make_unique<IAPPurchase>());
    return static_cast<int32_t>(purchases.size() - 1);
}

// ---- Requests ----

void Iap_ProcessRequest(const IapRequest& request) {
    // Each case sets the status before it calls the store. An answer handled during the call may
    // change the status again, and setting it afterwards would undo that.
    IapState& s = State();
    switch (request.type) {
        case 0:
            s.status = IAP_LOADING;
            g_store->Store_Activate();
            break;
        case 1:
            s.status = IAP_PROCESSING;
            g_store->Store_Purchase(request.product.c_str(), request.payload.c_str(), request.purchaseIndex);
            break;
        case 2:
            s.status = IAP_PROCESSING;
            g_store->Store_Consume(request.product.c_str());
            break;
        case 3:
            s.status = IAP_PROCESSING;
            g_store->Store_RequestProduct(request.product.c_str());
            break;
        case 4:
            s.status = IAP_RESTORING;
            g_store->Store_RestoreAll();
            break;
        default:
            s.status = IAP_AVAILABLE;
            break;
    }
}

void Iap_SubmitRequest(const IapRequest& request) {
    IapState& s = State();
    switch (s.status) {
        case IAP_LOADING:
        case IAP_PROCESSING:
            DebugConsole->Output("BILLING: Request deferred, store isn't available right now\n");
            // Deferred requests run in the order they came, one for each time the store becomes
            // available.
            s.deferred.push_back(request);
            break;
        case IAP_AVAILABLE:
            // A second activation has nothing to do, while every other type goes straight to the
            // store.
            if (request.type == 0) {
                DebugConsole->Output("BILLING: Activate request ignored; Store has already loaded\n");
            } else {
                Iap_ProcessRequest(request);
            }
            break;
        case IAP_NOT_ACTIVATED:
        case IAP_UNAVAILABLE:
            // Only an activation gets through, which also lets the game try again after one that
            // failed.
            if (request.type == 0) {
                Iap_ProcessRequest(request);
            } else {
                DebugConsole->Output("BILLING: Request ignored; Store is not available\n");
            }
            break;
        default:
            break;
    }
}

void StoreBecomesAvailable() {
    IapState& s = State();
    s.status = IAP_AVAILABLE;
    if (s.deferred.empty()) return;
    // Copied before the pop, which destroys the queued one. Only one request is taken, because
    // running it makes the store busy again: with two deferred, the second waits for the answer to
    // the first.
    IapRequest request = s.deferred.front();
    s.deferred.pop_front();
    DebugConsole->Output("BILLING: Executing deferred request=%d\n", request.type);
    Iap_ProcessRequest(request);
}

// ---- Store events ----

// A member by name without case, of the given JSON type; null otherwise.
json_object* Member(json_object* json, const char* name, json_type type) {
    if (json == nullptr || !json_object_is_type(json, json_type_object)) return nullptr;
    json_object_object_foreach(json, key, value) {
        // The first key that matches decides. If its value has another type the result is null,
        // even when a later key differs only in case.
        if (strcasecmp(key, name) == 0) return json_object_is_type(value, type) ? value : nullptr;
    }
    return nullptr;
}

// The text belongs to the JSON object and ends with it, so callers copy it before the event is
// released.
const char* MemberText(json_object* json, const char* name) {
    json_object* v = Member(json, name, json_type_string);
    return v != nullptr ? json_object_get_string(v) : nullptr;
}

// On false the output is left alone, so callers can put their default into it beforehand.
bool MemberInt(json_object* json, const char* name, int32_t* out) {
    json_object* v = Member(json, name, json_type_int);
    if (v == nullptr) return false;
    *out = json_object_get_int(v);
    return true;
}

bool MemberNumber(json_object* json, const char* name, int32_t* out) {
    json_object* v = Member(json, name, json_type_int);
    if (v == nullptr) v = Member(json, name, json_type_double);
    if (v == nullptr) return false;
    double d = std::trunc(json_object_get_double(v));
    // A value outside 32 bits becomes 0 instead of being cut: 1400000000 is kept, but a time in
    // milliseconds such as 1400000000000 gives 0. The test has to precede the cast, which is
    // undefined for values that do not fit.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) d = 0.0;
    *out = static_cast<int32_t>(d);
    return true;
}

void Iap_OnProductData(CDS_Map* map, json_object* json) {
    IapState& s = State();
    const char* id = MemberText(json, "productId");
    // Stays -1 in the event's map when the data names no product.
    int32_t index = -1;
    if (id != nullptr) {
        index = FindProductById(id);
        if (index < 0) {
            s.products.emplace_back();
            index = static_cast<int32_t>(s.products.size() - 1);
        }
        // Taken after the list may have grown, because growth moves the products and would leave
        // an earlier reference dangling.
        IAPProduct& p = s.products[static_cast<size_t>(index)];
        p.id.Set(id);
        // The store's description replaces the whole product, so a text missing from the event
        // becomes absent even if the game had supplied it.
        p.title.Set(MemberText(json, "title"));
        p.price.Set(MemberText(json, "price"));
        p.description.Set(MemberText(json, "description"));
        p.type.Set(MemberText(json, "type"));
        p.verified = true;
        MapAddText(map, "product", id);
    } else {
        MapAddText(map, "product", "");
    }
    MapAddReal(map, "index", index);
}

void Iap_OnPurchase(CDS_Map* map, json_object* json) {
    const char* productId = MemberText(json, "productId");
    const char* orderId = MemberText(json, "orderId");
    int32_t purchaseIndex = -1;
    // Both numbers keep their defaults, -1 and 0, when the event lacks them.
    MemberInt(json, "purchaseIndex", &purchaseIndex);
    int32_t response = 0;
    bool hasResponse = MemberInt(json, "response", &response);
    int32_t index = -1;
    if (productId != nullptr) {
        IAPPurchase* named = PurchaseAt(purchaseIndex);
        // The position sent along is trusted only if a purchase of the same product, ignoring
        // case, stands there. Otherwise the order id decides, then a purchase of the product in
        // state 0, and last a new entry. When iap_acquire returned 2 and the store sends 2 back
        // with the same product, that entry is updated.
        if (purchaseIndex < 0 || named == nullptr ||
            (named->productId.has && strcasecmp(named->productId.CStr(), productId) != 0) || !named->productId.has) {
            index = orderId != nullptr ? FindPurchaseByOrder(orderId) : -1;
            if (index < 0) index = Iap_FindPurchaseForProduct(productId);
            if (index < 0) index = Iap_NewPurchase();
        } else {
            index = purchaseIndex;
        }
        // Not null here, since each way above ends at an existing purchase.
        IAPPurchase* p = PurchaseAt(index);
        p->productId.Set(productId);
        // From here on only members present in the event overwrite the purchase, so a short update
        // keeps what earlier events brought.
        if (orderId != nullptr) p->orderId.Set(orderId);
        int32_t n = 0;
        if (MemberInt(json, "purchaseState", &n)) p->state = n;
        if (MemberNumber(json, "purchaseTime", &n)) p->time = n;
        if (const char* t = MemberText(json, "purchaseToken")) p->token.Set(t);
        if (hasResponse) p->response = response;
        if (const char* t = MemberText(json, "developerPayload")) p->payload.Set(t);
        if (const char* t = MemberText(json, "receipt")) p->receipt.Set(t);
    }
    MapAddReal(map, "index", index);
    MapAddReal(map, "response", response);
}

void Iap_InvalidatePurchases(const char* productId, const char* token) {
    auto& purchases = State().purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        IAPPurchase* p = purchases[i].get();
        if (p == nullptr || !p->productId.has || p->productId.text != productId) continue;
        // Tokens must be absent on both sides or equal on both. A consumption reported without a
        // token leaves a purchase that has one untouched.
        if ((token == nullptr) != !p->token.has) continue;
        if (token != nullptr && p->token.text != token) continue;
        DebugConsole->Output("BILLING(R): Invalidating purchase %d\n", static_cast<int>(i));
        // The element is emptied, not erased, so the positions of the other purchases do not
        // shift.
        purchases[i].reset();
    }
}

void Iap_OnConsumed(CDS_Map* map, json_object* json) {
    const char* productId = MemberText(json, "productId");
    const char* token = MemberText(json, "token");
    const char* consumedText = MemberText(json, "consumed");
    // Expected as the text "true" in any case. A JSON boolean is not a text, so it counts as not
    // consumed.
    bool consumed = consumedText != nullptr && strcasecmp(consumedText, "true") == 0;
    if (productId != nullptr && consumed) {
        DebugConsole->Output("BILLING(R): Product %s has been consumed\n", productId);
        Iap_InvalidatePurchases(productId, token);
    }
    MapAddText(map, "product", productId != nullptr ? productId : "");
    MapAddReal(map, "consumed", consumed ? 1.0 : 0.0);
}

// Fills the event's map and moves the store on; the JSON object is released.
void Iap_HandleStoreEvent(const StoreEvent& event, CDS_Map* map) {
    IapState& s = State();
    // The map gets its type first; the branches below add what belongs to that type.
    MapAddReal(map, "type", event.type);
    switch (event.type) {
        case IAP_EVENT_ACTIVATED:
            MapAddReal(map, "status", event.status);
            if (event.status == 0) {
                StoreBecomesAvailable();
            } else {
                s.status = IAP_UNAVAILABLE;
            }
            break;
        case IAP_EVENT_PRODUCT_DATA:
            Iap_OnProductData(map, event.json);
            // Product data that arrives during activation must not end the loading; the activation
            // event does that.
            if (s.status != IAP_LOADING) StoreBecomesAvailable();
            break;
        case IAP_EVENT_PURCHASE:
            Iap_OnPurchase(map, event.json);
            // Restoring can bring several purchases, so the store stays busy until the restored
            // event. During loading the activation event ends the wait.
            if (s.status != IAP_LOADING && s.status != IAP_RESTORING) StoreBecomesAvailable();
            break;
        case IAP_EVENT_CONSUMED:
            Iap_OnConsumed(map, event.json);
            StoreBecomesAvailable();
            break;
        case IAP_EVENT_RESTORED:
            StoreBecomesAvailable();
            break;
        default:
            break;
    }
    // Released last, because the handlers read texts that live inside the object.
    if (event.json != nullptr) json_object_put(event.json);
}

int32_t NewMap() {
    // The pool holds the map from here on, and it is freed through DS_Maps.Destroy with this
    // index.
    return DS_Maps.Add(new CDS_Map());
}

// ---- Builtins ----

constexpr char kDeprecated[] = "IAP routine has been deprecated";

// Serves the console message only, so a number is shown in short form and a value of any other
// kind as 0.
std::string ArgAsText(const RValue* arg) {
    if (arg->Kind() == VALUE_STRING && arg->pRefString != nullptr) return StrOf(arg);
    char text[64];
    std::snprintf(text, sizeof text, "%g", NumberOf(arg));
    return text;
}

BUILTIN_ROUTINE(F_IAP_Activate) {
    if (argc < 1) return;
    IapState& s = State();
    // Products come either as a list of maps or as a JSON text. Elements that do not name an
    // existing map are passed over without an error.
    if (IsNumber(&args[0])) {
        CDS_List* list = DS_Lists.Get(IndexOf(&args[0]));
        if (list != nullptr) {
            for (int32_t i = 0; i < list->Size(); ++i) {
                RValue* element = list->FindValue(i);
                if (element == nullptr || !IsNumber(element) || NumberOf(element) < 0.0) continue;
                CDS_Map* map = DS_Maps.Get(IndexOf(element));
                if (map == nullptr) continue;
                s.products.emplace_back();
                ProductFromMap(&s.products.back(), map);
            }
        }
    } else if (args[0].Kind() == VALUE_STRING && args[0].pRefString != nullptr) {
        // In the decoded map, a nested object appears as the number of a further map, which is why
        // the values are looked up as map indexes.
        int32_t decoded = Json_DecodeIntoMap(StrOf(&args[0]), -1);
        CDS_Map* top = DS_Maps.Get(decoded);
        if (top != nullptr) {
            for (CDS_MapNode* node = top->First(); node != nullptr; node = top->Next(node)) {
                const RValue& value = node->entry.value;
                if (node->entry.key.Kind() != VALUE_STRING || !IsNumber(&value)) continue;
                CDS_Map* map = DS_Maps.Get(IndexOf(&value));
                if (map == nullptr) continue;
                s.products.emplace_back();
                ProductFromMap(&s.products.back(), map);
                // The key wins over an "id" inside the object: {"sword": {"price": 1.5}} gives the
                // product "sword" at "1.50".
                s.products.back().id.Set(StrOf(&node->entry.key));
            }
            top->Clear();
            DS_Maps.Destroy(decoded);
        }
    }
    // Submitted last, so the products are in the list before the store is called. It is sent even
    // when the argument supplied none.
    Iap_SubmitRequest(IapRequest{0, "", "", -1});
}

BUILTIN_ROUTINE(F_IAP_Status) {
    RValue_SetReal(&result, State().status);
}

BUILTIN_ROUTINE(F_IAP_Acquire) {
    // Set in advance, so every early return reports that there is no purchase.
    RValue_SetReal(&result, -1.0);
    if (argc < 2) return;
    int32_t product = Iap_FindProduct(&args[0]);
    if (product < 0) {
        DebugConsole->Output("BILLING(R): Error, product %s does not exist\n", ArgAsText(&args[0]).c_str());
        return;
    }
    // The entry is made before the request, so that its position can travel with the request and
    // be returned to the game at once. Its state stays -2 until the store answers.
    int32_t index = Iap_NewPurchase();
    IAPPurchase* purchase = PurchaseAt(index);
    const IAPProduct& p = State().products[static_cast<size_t>(product)];
    purchase->productId = p.id;
    Iap_SubmitRequest(IapRequest{1, p.id.text, Builtin_TextArg(args, 1), index});
    RValue_SetReal(&result, index);
}

BUILTIN_ROUTINE(F_IAP_Consume) {
    if (argc < 1) return;
    int32_t product = Iap_FindProduct(&args[0]);
    if (product < 0) {
        DebugConsole->Output("BILLING(R): Error, product %d does not exist\n", product);
        return;
    }
    Iap_SubmitRequest(IapRequest{2, State().products[static_cast<size_t>(product)].id.text, "", -1});
}

BUILTIN_ROUTINE(F_IAP_IsPurchased) {
    RValue_SetReal(&result, 0.0);
    // Only a product id given as text is accepted; any other argument leaves the answer 0.
    if (argc < 1 || args[0].Kind() != VALUE_STRING || args[0].pRefString == nullptr) return;
    if (Iap_FindPurchaseForProduct(StrOf(&args[0])) >= 0) RValue_SetReal(&result, 1.0);
}

BUILTIN_ROUTINE(F_IAP_EnumerateProducts) {
    if (argc < 1) return;
    CDS_List* list = DS_Lists.Get(IndexOf(&args[0]));
    // A value that is not a number gives index -1, and it is reported in the same way as a list
    // that does not exist.
    if (!IsNumber(&args[0]) || list == nullptr) {
        Builtin_ReportError("Data structure with index does not exist.");
        return;
    }
    for (const IAPProduct& p : State().products) {
        RValue v;
        RValue_InitString(&v, p.id.has ? p.id.CStr() : "");
        list->Add(&v);
        RValue_Release(&v);
    }
}

BUILTIN_ROUTINE(F_IAP_RestoreAll) {
    Iap_SubmitRequest(IapRequest{4, "", "", -1});
}

BUILTIN_ROUTINE(F_IAP_ProductDetails) {
    RValue_SetReal(&result, 0.0);
    if (argc < 2) return;
    int32_t product = Iap_FindProduct(&args[0]);
    if (product < 0) return;
    CDS_Map* map = DS_Maps.Get(IndexOf(&args[1]));
    if (map == nullptr) {
        Builtin_ReportError("Data structure with index does not exist.");
        return;
    }
    const IAPProduct& p = State().products[static_cast<size_t>(product)];
    // The store's answer arrives later as a product data event; this call returns what is known
    // now.
    if (!p.verified) Iap_SubmitRequest(IapRequest{3, p.id.text, "", -1});
    // Looked up afresh instead of through p, because a store that answers during the request could
    // grow the list and leave p dangling.
    ProductToMap(State().products[static_cast<size_t>(product)], map);
    RValue_SetReal(&result, 1.0);
}

BUILTIN_ROUTINE(F_IAP_PurchaseDetails) {
    RValue_SetReal(&result, 0.0);
    if (argc < 2) return;
    IAPPurchase* purchase = PurchaseAt(Iap_FindPurchase(&args[0]));
    // An unknown purchase just gives 0, while a missing map is reported as an error.
    if (purchase == nullptr) return;
    CDS_Map* map = DS_Maps.Get(IndexOf(&args[1]));
    if (map == nullptr) {
        Builtin_ReportError("Data structure with index does not exist.");
        return;
    }
    PurchaseToMap(*purchase, map);
    RValue_SetReal(&result, 1.0);
}

BUILTIN_ROUTINE(F_IAP_Deprecated) {
    ScriptHost()->Runner_ShowError(kDeprecated, true);
}

// Both iap_status and iap_store_status lead to the same routine. The deprecated names stay
// registered so that a script using them gets the message.
constexpr BuiltinTableEntry kIapFunctions[] = {
    {"iap_activate", F_IAP_Activate, 1},
    {"iap_status", F_IAP_Status, 0},
    {"iap_acquire", F_IAP_Acquire, 2},
    {"iap_consume", F_IAP_Consume, 1},
    {"iap_is_purchased", F_IAP_IsPurchased, 1},
    {"iap_enumerate_products", F_IAP_EnumerateProducts, 1},
    {"iap_restore_all", F_IAP_RestoreAll, 0},
    {"iap_product_details", F_IAP_ProductDetails, 2},
    {"iap_purchase_details", F_IAP_PurchaseDetails, 2},
    {"iap_store_status", F_IAP_Status, 0},
    {"iap_event_queue", F_IAP_Deprecated, 0},
    {"iap_product_status", F_IAP_Deprecated, 1},
    {"iap_is_downloaded", F_IAP_Deprecated, 1},
    {"iap_product_files", F_IAP_Deprecated, 2},
    {"iap_files_purchased", F_IAP_Deprecated, 0},
};

// The only way into the queue. The queue takes over the event's JSON reference, so the caller must
// not release it afterwards.
void PostEvent(const StoreEvent& event) {
    std::lock_guard<std::mutex> lock(EventLock());
    EventQueue().push_back(event);
}

// Gives an empty object for text that is null, too long, malformed or not an object. Handlers then
// simply find no members and need no error path.
json_object* ParseObject(const char* text, size_t length) {
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return json_object_new_object();
    json_object* json = nullptr;
    // The parser takes its length as an int, so a longer text is refused before the cast.
    if (text != nullptr && length <= static_cast<size_t>(INT32_MAX)) {
        json = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
        // Text that stops in the middle of an object also ends up here, since the parser then
        // reports that it wants more.
        if (json_tokener_get_error(tokener) != json_tokener_success) {
            if (json != nullptr) json_object_put(json);
            json = nullptr;
        }
    }
    json_tokener_free(tokener);
    if (json != nullptr && !json_object_is_type(json, json_type_object)) {
        json_object_put(json);
        json = nullptr;
    }
    return json != nullptr ? json : json_object_new_object();
}

}  // namespace

void StoreOff::Store_Activate() {
    // Any status other than 0 makes the store unavailable. It goes through the queue, so the
    // change shows only after the next Iap_PumpEvents.
    Iap_PostStoreEvent(-1);
}

void Iap_SetStore(IStore* store) {
    // The store stays the caller's and has to outlive its use here; null goes back to the store
    // that is off.
    g_store = store != nullptr ? store : &g_storeOff;
}

void Iap_SetEventPerformer(void (*perform)(int32_t number)) {
    g_performEvent = perform != nullptr ? perform : PerformOnInstances;
}

IStore* Iap_Store() {
    return g_store;
}

void Iap_RegisterFunctions() {
    Builtin_RegisterTable(kIapFunctions);
}

void Iap_PostStoreEvent(int32_t status) {
    PostEvent(StoreEvent{IAP_EVENT_ACTIVATED, status, nullptr});
}

void Iap_PostStoreJsonEvent(int32_t type, const char* jsonText) {
    json_object* json = nullptr;
    // Only the types in this range carry JSON. The others are queued with a null object, and their
    // handling does not look at one.
    if (type >= IAP_EVENT_PRODUCT_DATA && type <= IAP_EVENT_CONSUMED) {
        json = ParseObject(jsonText, jsonText != nullptr ? std::strlen(jsonText) : 0);
    }
    PostEvent(StoreEvent{type, 0, json});
}

void Iap_PumpEvents() {
    std::deque<StoreEvent> events;
    {
        std::lock_guard<std::mutex> lock(EventLock());
        // The whole queue is taken in one step, so the lock is free while handlers and game code
        // run. Events they post do not deadlock and wait for the next call.
        events.swap(EventQueue());
    }
    IapState& s = State();
    for (const StoreEvent& event : events) {
        int32_t mapIndex = NewMap();
        Iap_HandleStoreEvent(event, DS_Maps.Get(mapIndex));
        // Set before the event is performed, so that game code can find the map through
        // Iap_DataMap. The map lasts only for that event.
        s.dataMap = mapIndex;
        g_performEvent(IAP_OTHER_EVENT);
        DS_Maps.Destroy(mapIndex);
    }
}

// Handles an event at once, without the queue and without performing the game's event. The caller
// gets the map's index and has to destroy that map itself.
int32_t Iap_HandleJsonEventNow(int32_t type, const char* jsonText, size_t length) {
    StoreEvent event{type, 0, ParseObject(jsonText, length)};
    int32_t mapIndex = NewMap();
    Iap_HandleStoreEvent(event, DS_Maps.Get(mapIndex));
    return mapIndex;
}

int32_t Iap_DataMap() {
    return State().dataMap;
}

int32_t Iap_Status() {
    return State().status;
}

void Iap_Reset() {
    // Returns to the state before activation, but leaves the chosen store and the event performer
    // as they are.
    IapState& s = State();
    s.products.clear();
    s.purchases.clear();
    s.deferred.clear();
    s.status = IAP_NOT_ACTIVATED;
    s.dataMap = -1;
    std::lock_guard<std::mutex> lock(EventLock());
    // Events never pumped still own their JSON objects, and clearing the queue alone would leak
    // them.
    for (StoreEvent& e : EventQueue()) {
        if (e.json != nullptr) json_object_put(e.json);
    }
    EventQueue().clear();
}

int32_t Iap_ProductCount() {
    return static_cast<int32_t>(State().products.size());
}

int32_t Iap_PurchaseCount() {
    // Counts the gaps left by invalidated purchases too, so this is the limit for positions, not
    // the number of live purchases.
    return static_cast<int32_t>(State().purchases.size());
}

int32_t Iap_DeferredCount() {
    return static_cast<int32_t>(State().deferred.size());
}

bool Iap_ProductField(int32_t index, const char* field, std::string* out) {
    const auto& products = State().products;
    if (index < 0 || static_cast<size_t>(index) >= products.size()) return false;
    const IAPProduct& p = products[static_cast<size_t>(index)];
    const OptText* t = nullptr;
    if (std::strcmp(field, "id") == 0) t = &p.id;
    if (std::strcmp(field, "title") == 0) t = &p.title;
    if (std::strcmp(field, "description") == 0) t = &p.description;
    if (std::strcmp(field, "price") == 0) t = &p.price;
    if (std::strcmp(field, "type") == 0) t = &p.type;
    if (std::strcmp(field, "verified") == 0) {
        *out = p.verified ? "1" : "0";
        return true;
    }
    // An unknown field name and an absent text both give false, and the output is then left
    // untouched.
    if (t == nullptr || !t->has) return false;
    *out = t->text;
    return true;
}

bool Iap_PurchaseField(int32_t index, const char* field, std::string* out) {
    IAPPurchase* p = PurchaseAt(index);
    if (p == nullptr) return false;
    // Here an absent text gives an empty string and true, unlike in Iap_ProductField.
    if (std::strcmp(field, "product") == 0) {
        *out = p->productId.text;
    } else if (std::strcmp(field, "order") == 0) {
        *out = p->orderId.text;
    } else if (std::strcmp(field, "token") == 0) {
        *out = p->token.text;
    } else if (std::strcmp(field, "state") == 0) {
        *out = std::to_string(p->state);
    } else {
        return false;
    }
    return true;
}
