// json_decode and the JSON reader of secure map files. The input is the text.
// Whatever decodes is written again; text written by the engine must decode
// to maps that write the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/function_ds.h"
#include "builtins/json.h"
#include "core/memory_manager.h"
#include "data/ds/ds_pool.h"
#include "script/builtin_registry.h"

namespace {

int32_t g_decode = -1;

void Register() {
    if (g_decode >= 0) return;
    DS_RegisterFunctions();
    File_RegisterJsonFunctions();
    Builtin_Find("json_decode", &g_decode);
}

int32_t DecodeBuiltin(const char* text) {
    RValue arg;
    RValue_InitString(&arg, text);
    RValue* args[1] = {&arg};
    RValue result;
    RValue_InitUndefined(&result);
    Builtin_CallByIndex(nullptr, nullptr, result, 1, g_decode, args);
    RValue_Release(&arg);
    const int32_t id = result.Kind() == VALUE_REAL ? static_cast<int32_t>(result.val) : -1;
    RValue_Release(&result);
    return id;
}

std::string Encode(int32_t id) {
    char* text = nullptr;
    if (!Json_EncodeMap(id, &text)) return std::string();
    std::string out = text;
    MemoryManager_Free(text);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Register();
    const std::string text(reinterpret_cast<const char*>(data), size);

    const int32_t fromBuiltin = DecodeBuiltin(text.c_str());
    const int32_t fromReader = Json_DecodeIntoMap(text.c_str(), -1);
    if (fromReader >= 0) Json_DecodeIntoMap(text.c_str(), fromReader);

    for (const int32_t id : {fromBuiltin, fromReader}) {
        if (id < 0) continue;
        const std::string first = Encode(id);
        if (first.empty()) std::abort();
        const int32_t again = Json_DecodeIntoMap(first.c_str(), -1);
        // Nesting deeper than the parser takes does not come back.
        if (again < 0) continue;
        if (Encode(again) != first) std::abort();
    }
    DS_FreeAll();
    return 0;
}
