// The data-image reader: the image check, both chunk passes (header, code,
// strings, variables, functions, scripts, objects, options, texture pages
// and textures) and what other subsystems then read from the tables.
//
// Input: a data image. It is read as given, and once more with its FORM
// length word made to match, so that mutations reach the chunk readers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "builtins/extension.h"
#include "core/console.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/object_base.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

volatile uint32_t g_sink;

void Touch(const char* text) {
    if (text != nullptr) g_sink = g_sink + static_cast<uint32_t>(strlen(text));
}

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
bool NoGetter(CInstance*, int, RValue*) {
    return false;
}

int TouchTexture(const uint8_t* bytes, size_t size, bool) {
    if (bytes != nullptr && size > 0) g_sink = g_sink + bytes[0] + bytes[size - 1];
    return static_cast<int>(size % 7);
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Console_Options().headless = true;
    for (const char* name : {"show_message", "draw_text", "draw_sprite", "instance_create"})
        Builtin_Register(name, Nothing, -1);
    for (const char* name : {"x", "y", "id", "alarm"})
        BuiltinVariable_Register(name, NoGetter, nullptr);
    GameDataHooks hooks;
    hooks.loadTexture = TouchTexture;
    GameData_SetHooks(hooks);
}

void Load(const uint8_t* data, size_t size) {
    if (!GameData_LoadImage(data, size)) return;
    if (GameData_GetHeaderInformation(GameData_Image(), GameData_ImageSize()) == GameDataStatus::Ok &&
        GameData_ProcessChunks(GameData_Image(), GameData_ImageSize()) != GameDataStatus::NoGame) {
        for (uint32_t i = 0; i < GameData_StringCount() && i < 256; ++i)
            Touch(GameData_String(i));
        for (uint32_t i = 0; i < GameData_RoomOrderCount() && i < 256; ++i)
            g_sink = g_sink + static_cast<uint32_t>(GameData_RoomOrderEntry(i));
        Touch(GameData_GameName());
        Touch(GameData_DisplayName());
        for (int i = 0; i < Object_Count() && i < 256; ++i) {
            Touch(Object_GetName(i));
            if (CGameObject* object = Object_Lookup(i)) {
                object->HasEvent(4, 0);
                g_sink = g_sink + (Event_Find(i, 4, 0, nullptr) != nullptr ? 1u : 0u);
            }
        }
        Object_Prepare();
        for (int i = 0; i < Script_Count() && i < 256; ++i)
            Touch(Script_GetName(i));
        for (int32_t i = 0; i < Options.constantCount; ++i)
            Touch(Options.constantValues[i]);
    }
    // An image without an EXTN chunk would keep the last one's packages.
    Extension_Free();
    Object_FreeAll();
    Script_Free();
    Code_FreeTable();
    Options_Free();
    GameData_Free();
    Variable_FreeNames();
    QVObjectBase_FreePool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    Load(data, size);
    if (size >= 8) {
        std::vector<uint8_t> fixed(data, data + size);
        memcpy(fixed.data(), "FORM", 4);
        auto length = static_cast<uint32_t>(size - 8);
        memcpy(fixed.data() + 4, &length, 4);
        Load(fixed.data(), fixed.size());
    }
    return 0;
}
