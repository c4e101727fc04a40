// Shared by the dialog tests: a scripted dialog driver installed for one
// test, the asynchronous phase run as the step runs it, and what each event
// 63 saw of async_load.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "online/dialog.h"
#include "platform/dialog/dialog_backend.h"
#include "runner/async_request.h"

namespace dtest {

// A map's pairs as key -> "n:<number>" or "s:<text>".
using MapPairs = std::map<std::string, std::string>;

inline std::string Number(double d) {
    char text[40];
    std::snprintf(text, sizeof text, "n:%.17g", d);
    return text;
}

inline std::string Text(const char* s) {
    return std::string("s:") + s;
}

inline MapPairs Pairs(int32_t index) {
    MapPairs pairs;
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) return pairs;
    for (CDS_MapNode* node = map->First(); node != nullptr; node = map->Next(node)) {
        std::string key = node->entry.key.pRefString->m_pString;
        const RValue& v = node->entry.value;
        if (v.Kind() == VALUE_STRING) {
            pairs[key] =
                Text(v.pRefString != nullptr && v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "");
        } else {
            pairs[key] = Number(v.val);
        }
    }
    return pairs;
}

// What one event saw.
struct Event {
    int32_t number;
    MapPairs map;
    // Forms the driver had opened by then.
    size_t formsShown;
};

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Async_FreeAll();
        Dialog_Reset();
        Current() = this;
        backend_ = std::make_unique<ScriptedDialogBackend>(std::vector<std::string>{});
        Dialog_SetBackend(backend_.get());
        AsyncHooks hooks;
        hooks.performOther = [](int32_t number) {
            Current()->events_.push_back({number, Pairs(AsyncLoadMap), Current()->backend_->ShownForms().size()});
        };
        savedAsync_ = Async_SetHooks(hooks);
        DialogHooks dialogs;
        dialogs.pumpMessages = Dialog_PumpModeless;
        dialogs.sleepMilliseconds = [](int) {};
        savedDialogs_ = Dialog_SetHooks(dialogs);
    }

    void TearDown() override {
        Async_FreeAll();
        Dialog_Reset();
        Dialog_SetBackend(nullptr);
        Async_SetHooks(savedAsync_);
        Dialog_SetHooks(savedDialogs_);
        DS_Maps.FreeAll();
        Current() = nullptr;
    }

    static DialogFixture*& Current() {
        static DialogFixture* current = nullptr;
        return current;
    }

    void Answers(std::vector<std::string> lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        backend_->SetAnswersFromText(text);
    }

    // One frame: the message pump, then the step's asynchronous phase.
    void Frame() {
        Dialog_PumpModeless();
        Event_HandleAsync();
    }

    std::unique_ptr<ScriptedDialogBackend> backend_;
    std::vector<Event> events_;
    AsyncHooks savedAsync_;
    DialogHooks savedDialogs_;
};

}  // namespace dtest
