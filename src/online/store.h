// The store back end behind the in-app purchase builtins. A back end answers
// each request later by posting the store event of its type
// (Iap_PostStoreEvent, Iap_PostStoreJsonEvent), from any thread.
#pragma once

#include <cstdint>

class IStore {
public:
    IStore() = default;
    virtual ~IStore() = default;
    IStore(const IStore&) = delete;
    IStore& operator=(const IStore&) = delete;

    virtual void Store_Activate() = 0;
    virtual void Store_Purchase(const char* productId, const char* payload, int32_t purchaseIndex) = 0;
    virtual void Store_Consume(const char* productId) = 0;
    virtual void Store_RequestProduct(const char* productId) = 0;
    virtual void Store_RestoreAll() = 0;
};

// This platform has no store: activation answers at once that none is
// available, and every other request does nothing.
class StoreOff : public IStore {
public:
    void Store_Activate() override;
    void Store_Purchase(const char*, const char*, int32_t) override {}
    void Store_Consume(const char*) override {}
    void Store_RequestProduct(const char*) override {}
    void Store_RestoreAll() override {}
};

// The back end in use; null installs the "off" one. The caller keeps ownership.
void Iap_SetStore(IStore* store);
IStore* Iap_Store();
