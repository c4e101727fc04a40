// The current INI file (one at a time) and unpacking zip archives into the
// save area.
#include <cstdio>
#include <cstring>

#include "builtins/function_file_internal.h"
#include "core/console.h"
#include "core/decimal_text.h"
#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "script/value_getters.h"
#include "script/value_text.h"
#include "script/vm_operators.h"

namespace {

// Works on one shared INI object held in g_ini: an open routine replaces it, the read, write and
// delete routines look up or change keys in it, and closing turns it into text and deletes it.
// Both open routines run the same closing step first, so two files are never open together.
// Routines that need an open file pass through HaveIni before touching the pointer. Unzipping
// shares none of this state; it resolves both paths and hands them to the runner's hook.
constexpr int kPathSize = 1024;

// Null while no INI file is open. The open routines create the object and CloseIni alone deletes
// it.
IniFile* g_ini = nullptr;

// Closes the current INI file, writing it when it has a name and changed;
// the whole text, which the caller frees (null when none was open).
char* CloseIni() {
    if (g_ini == nullptr) return nullptr;
    if (g_ini->IsDirty() && g_ini->GetFileName() != nullptr) {
        char path[kPathSize];
        if (!LoadSave_ResolveWritePath(path, sizeof path, g_ini->GetFileName())) {
            DebugConsole->Output("ERROR!!! :: Failed to write file: %s\n", g_ini->GetFileName());
        }
    }
    // The text has to be taken before the object is deleted. It is released with
    // MemoryManager_Free, not delete.
    char* text = g_ini->WriteText();
    delete g_ini;
    g_ini = nullptr;
    return text;
}

// A false answer has already been reported, so callers just return.
bool HaveIni(const char* message) {
    if (g_ini != nullptr) return true;
    Builtin_ReportError(message);
    return false;
}

constexpr char kReadMessage[] = "Trying to read from undefined INI file";
constexpr char kChangeMessage[] = "Trying to change undefined INI file";

}  // namespace

namespace filefamily {

// Discards the closing text, which only F_IniClose passes on to the script.
void CloseIniNow() {
    MemoryManager_Free(CloseIni());
}

}  // namespace filefamily

BUILTIN_ROUTINE(F_IniOpenFromString) {
    const char* text = QVGS(args, 0);
    MemoryManager_Free(CloseIni());
    g_ini = new IniFile();
    g_ini->LoadFromText(text != nullptr ? text : "");
}

BUILTIN_ROUTINE(F_IniOpen) {
    const char* name = QVGS(args, 0);
    // Leaves before CloseIni, so a missing name keeps the current file open.
    if (name == nullptr) return;
    MemoryManager_Free(CloseIni());
    g_ini = new IniFile(name, true);
}

BUILTIN_ROUTINE(F_IniClose) {
    char* text = CloseIni();
    filefamily::SetText(result, text != nullptr ? text : "");
    MemoryManager_Free(text);
}

BUILTIN_ROUTINE(F_IniReadString) {
    if (!HaveIni(kReadMessage)) return;
    if (IniKey* key = g_ini->FindKey(Builtin_TextArg(args, 0), Builtin_TextArg(args, 1))) {
        filefamily::SetText(result, key->value);
        return;
    }
    // The default is turned into text only when the key is missing, and need not be a string. The
    // buffer starts out null and is freed here.
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, &args[2]);
    filefamily::SetText(result, start != nullptr ? start : "");
    MemoryManager_Free(start);
}

BUILTIN_ROUTINE(F_IniReadReal) {
    // Read before the check because it is the answer both without an open file and without the
    // key.
    double fallback = QVGR(args, 2);
    if (!HaveIni(kReadMessage)) {
        RValue_SetReal(&result, fallback);
        return;
    }
    IniKey* key = g_ini->FindKey(Builtin_TextArg(args, 0), Builtin_TextArg(args, 1));
    RValue_SetReal(&result, key != nullptr ? Num_TextToReal(key->value) : fallback);
}

BUILTIN_ROUTINE(F_IniWriteString) {
    if (!HaveIni(kReadMessage)) return;
    g_ini->WriteString(Builtin_TextArg(args, 0), Builtin_TextArg(args, 1), Builtin_TextArg(args, 2));
}

BUILTIN_ROUTINE(F_IniWriteReal) {
    if (!HaveIni(kReadMessage)) return;
    char text[256];
    std::snprintf(text, sizeof text, "%f", QVGR(args, 2));
    // "%f" follows the locale's decimal sign, so 2.5 may print as "2,500000"; it is stored as
    // "2.500000".
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == ',') *p = '.';
    }
    g_ini->WriteString(Builtin_TextArg(args, 0), Builtin_TextArg(args, 1), text);
}

BUILTIN_ROUTINE(F_IniKeyExists) {
    if (!HaveIni(kReadMessage)) return;
    bool exists = g_ini->FindKey(Builtin_TextArg(args, 0), Builtin_TextArg(args, 1)) != nullptr;
    RValue_SetReal(&result, exists ? 1 : 0);
}

BUILTIN_ROUTINE(F_IniSectionExists) {
    if (!HaveIni(kReadMessage)) return;
    RValue_SetReal(&result, g_ini->FindSection(Builtin_TextArg(args, 0)) != nullptr ? 1 : 0);
}

BUILTIN_ROUTINE(F_IniKeyDelete) {
    if (!HaveIni(kChangeMessage)) return;
    g_ini->DeleteKey(Builtin_TextArg(args, 0), Builtin_TextArg(args, 1));
}

BUILTIN_ROUTINE(F_IniSectionDelete) {
    if (!HaveIni(kChangeMessage)) return;
    g_ini->DeleteSection(Builtin_TextArg(args, 0));
}

BUILTIN_ROUTINE(F_ZipUnzip) {
    // Set first so that every early return below answers 0.
    RValue_SetReal(&result, 0);
    const char* archive = QVGS(args, 0);
    const char* destination = QVGS(args, 1);
    char archivePath[kPathSize];
    char folderPath[kPathSize];
    if (!filefamily::ResolveForReadingOrWriting(archivePath, sizeof archivePath, archive)) {
        DebugConsole->Output("Unable to open %s for decompression\n", archive != nullptr ? archive : "");
        return;
    }
    if (!LoadSave_ResolveWritePath(folderPath, sizeof folderPath, destination)) return;
    if (filefamily::Hooks().unzip == nullptr) return;
    RValue_SetReal(&result, filefamily::Hooks().unzip(archivePath, folderPath));
}
