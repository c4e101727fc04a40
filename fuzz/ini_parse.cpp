// INI text is outside input. Parse it, write it back and parse that again;
// and check that one key written with outside section, key and value texts
// never reads back as more than one section and one key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/ini_file.h"
#include "core/memory_manager.h"

namespace {

int CountKeys(const IniFile& ini, int* sections) {
    int keys = 0;
    *sections = 0;
    for (IniSection* s = ini.GetFirstSection(); s != nullptr; s = s->next) {
        ++*sections;
        for (IniKey* k = s->firstKey; k != nullptr; k = k->next)
            ++keys;
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    std::string text(reinterpret_cast<const char*>(data), size);

    IniFile ini;
    ini.LoadFromString(text.c_str());
    ini.ReadString("a", "b", nullptr);
    ini.ReadInt("a", "b", 0);
    char* written = ini.WriteText();
    IniFile again;
    again.LoadFromString(written);
    int sectionsBefore = 0;
    int sectionsAfter = 0;
    if (CountKeys(ini, &sectionsBefore) < CountKeys(again, &sectionsAfter) || sectionsBefore != sectionsAfter) {
        std::abort();
    }
    MemoryManager_Free(written);

    // Split the input at its first two zero bytes into section, key and value.
    const char* section = text.c_str();
    size_t first = std::strlen(section);
    const char* key = first < size ? section + first + 1 : "";
    size_t second = first < size ? first + 1 + std::strlen(key) : size;
    const char* value = second < size ? section + second + 1 : "";
    IniFile single;
    if (single.WriteString(section, key, value)) {
        char* out = single.WriteText();
        IniFile back;
        back.LoadFromString(out);
        int sections = 0;
        if (CountKeys(back, &sections) > 1 || sections > 1) std::abort();
        MemoryManager_Free(out);
    }
    return 0;
}
