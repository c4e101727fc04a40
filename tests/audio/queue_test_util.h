// Pieces shared by the play-queue, recording and stream tests: a host that
// keeps reported errors, game buffers filled from bytes, the text of an
// event map, and a fixture that delivers asynchronous events into a list.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_recording.h"
#include "audio/audio_stream.h"
#include "audio/buffer_sound.h"
#include "audio/play_queue.h"
#include "audio_test_util.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "runner/async_request.h"
#include "script/runner_hooks.h"

namespace audiotest {

class ErrorHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool) override { reports.emplace_back(text); }
    std::vector<std::string> reports;
};

inline std::string MapText(int32_t index) {
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) return "<no map>";
    // Keys in sorted order, so that texts compare whatever the map's own order.
    std::map<std::string, std::string> entries;
    for (CDS_MapNode* node = map->First(); node != nullptr; node = map->Next(node)) {
        const RValue& v = node->entry.value;
        std::string value;
        if (v.Kind() == VALUE_STRING) {
            value = v.pRefString->m_pString;
        } else {
            char number[32];
            snprintf(number, sizeof number, "%g", v.val);
            value = number;
        }
        entries[node->entry.key.pRefString->m_pString] = value;
    }
    std::string text;
    for (const auto& [key, value] : entries)
        text += key + "=" + value + ";";
    return text;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string DataFile(const char* name) {
    return std::string(RUNNER_SOURCE_DIR) + "/tests/audio/data/" + name;
}

// "event:map text" of every asynchronous event delivered; the hook reads
// async_load while the event runs, as game code would.
inline std::vector<std::string> g_asyncEvents;
// Called inside each event (after it is noted), e.g. to look at its buffer.
inline void (*g_onEvent)(int32_t number) = nullptr;

class QueueTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        BufferSound_InstallHooks();
        PlayQueue_InstallHooks();
        Stream_InstallHooks();
        Recording_InstallHooks();
        ScriptHost_Install(&host);
        AsyncHooks hooks;
        hooks.performOther = [](int32_t number) {
            g_asyncEvents.push_back(std::to_string(number) + ":" + MapText(AsyncLoadMap));
            if (g_onEvent != nullptr) g_onEvent(number);
        };
        m_savedAsync = Async_SetHooks(hooks);
        g_asyncEvents.clear();
        g_onEvent = nullptr;
        BeforeStart();
        Start({{"snd_tone"}}, {ToneWav(441.0, kRate)});
    }
    void TearDown() override {
        EngineTest::TearDown();
        Async_FreeAll();
        Async_SetHooks(m_savedAsync);
        DS_Maps.FreeAll();
        ScriptHost_Install(nullptr);
        Buffer_FreeTable();
    }
    // Hooks that must be in place when the engine starts.
    virtual void BeforeStart() {}
    // A game buffer whose used data is the given bytes.
    static int32_t GameBuffer(const std::vector<uint8_t>& bytes) {
        int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), 3, 1);
        IBuffer* b = Buffer_Get(id);
        EXPECT_NE(b, nullptr);
        if (b == nullptr) return -1;
        if (!bytes.empty()) memcpy(b->Data(), bytes.data(), bytes.size());
        b->NoteWritten(static_cast<int64_t>(bytes.size()));
        return id;
    }
    // The events of the next asynchronous pass.
    static std::vector<std::string> Deliver() {
        g_asyncEvents.clear();
        Event_HandleAsync();
        return g_asyncEvents;
    }
    ErrorHost host;
    AsyncHooks m_savedAsync;
};

}  // namespace audiotest
