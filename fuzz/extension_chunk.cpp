// Reads an EXTN chunk from arbitrary bytes taken as the whole data image,
// then binds it (against a game folder that does not exist, so no library
// loads) and looks every function up by name and calls each id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "builtins/extension.h"
#include "builtins/external.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ExternalHooks hooks;
    hooks.gameDirectory = [] { return "/nonexistent/fuzz-game/"; };
    External_SetHooks(hooks);
    // The first byte places the chunk inside the image.
    size_t offset = data[0] % (size < 64 ? size : 64);
    if (Extension_Load(data + offset, size - offset, data, size)) {
        Extension_Prepare();
        for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
            CExtensionPackage* package = Extension_Package(p);
            if (package == nullptr) continue;
            for (int32_t f = 0; f < package->GetFileCount(); ++f) {
                CExtensionFile* file = package->GetFile(f);
                for (int32_t i = 0; i < file->GetFunctionCount(); ++i) {
                    const char* name = file->GetFunction(i)->GetName();
                    int32_t id = Extension_FindFunction(name);
                    if (name != nullptr && id < 0) std::abort();
                }
            }
        }
        for (int32_t id = -1; id <= Extension_MaxId() + 1 && id < 4096; ++id) {
            RValue result;
            RValue_InitReal(&result, 0.0);
            Extension_Call(id, 0, nullptr, &result);
            RValue_Free(&result);
        }
    }
    Extension_Free();
    External_FreeAll();
    return 0;
}
