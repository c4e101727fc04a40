// A store back end for tests: it records each request and answers nothing;
// the test posts the store's answers itself.
#pragma once

#include <string>
#include <vector>

#include "online/iap.h"
#include "online/store.h"

class FakeStore : public IStore {
public:
    void Store_Activate() override { requests.push_back("activate"); }
    void Store_Purchase(const char* productId, const char* payload, int32_t purchaseIndex) override {
        requests.push_back("purchase " + std::string(productId) + " " + payload + " " + std::to_string(purchaseIndex));
    }
    void Store_Consume(const char* productId) override { requests.push_back("consume " + std::string(productId)); }
    void Store_RequestProduct(const char* productId) override {
        requests.push_back("product " + std::string(productId));
    }
    void Store_RestoreAll() override { requests.push_back("restore"); }

    std::vector<std::string> requests;
};
