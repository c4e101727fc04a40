/*
 * Binds exports of shared libraries in the game's folder to integer ids and calls them with
 * doubles and C strings. A definition resolves the library name to a path, reuses or loads the
 * module, looks up the export and appends a record to one shared table, whose index is the id. A
 * call finds the record by id, lays the script values out in two parallel arrays and goes through
 * a function pointer picked from tables built at compile time, one per signature. The hooks supply
 * the folders that path checks need, so they must be installed before the first definition.
 * Freeing a library only clears the module in its records, which keeps the other ids valid.
 */
#include "builtins/external.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "builtins/builtin_table.h"
#include "builtins/extension_callbacks.h"
#include "core/console.h"
#include "core/load_save.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_pool.h"
#include "platform/library/library_loader.h"
#include "script/value_getters.h"

namespace {

// With no hooks installed the game's folder is unknown, so every definition fails.
ExternalHooks g_hooks;
// Holding records by pointer keeps their addresses fixed while the vector grows. Entries are not
// removed one by one, since that would shift the ids behind them.
std::vector<std::unique_ptr<CExternalFunction>> g_functions;
// Static initialisation runs on the thread that starts the process.
const std::thread::id g_mainThread = std::this_thread::get_id();

// ---- Paths ----

bool IsSeparator(char c) {
    // Both slashes count, so a name written with backslashes splits into the same parts on every
    // platform.
    return c == '/' || c == '\\';
}

// An absolute '/'-separated path with "." and ".." resolved by text; false
// for a relative name without a base or a drive-letter name.
bool Normalise(const std::string& base, const char* name, std::string* out) {
    std::string text;
    // A name that starts with a separator ignores the base; the caller must then check where it
    // leads.
    if (name[0] != '\0' && IsSeparator(name[0])) {
        text = name;
    } else {
        if (base.empty() || !IsSeparator(base[0])) return false;
        text = base + "/" + name;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    // The bound includes text.size(), so text ending in a separator gives one last empty part,
    // which is dropped below. With base "/game/" and name "lib\..\a.dll" the parts kept are "game"
    // and "a.dll", giving "/game/a.dll".
    while (pos <= text.size()) {
        size_t next = pos;
        while (next < text.size() && !IsSeparator(text[next]))
            ++next;
        std::string part = text.substr(pos, next - pos);
        if (part == "..") {
            // At the root ".." has nothing to remove and is ignored, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    out->clear();
    for (const std::string& part : parts)
        *out += "/" + part;
    if (out->empty()) *out = "/";
    return true;
}

// The folder in compared form (ending in '/'), empty when unknown.
std::string FolderForm(const char* (*hook)()) {
    const char* folder = hook != nullptr ? hook() : nullptr;
    std::string out;
    // The empty base makes a relative folder fail here, so it counts as unknown.
    if (folder == nullptr || folder[0] == '\0' || !Normalise("", folder, &out)) return {};
    // The closing '/' makes the prefix test in IsInside stop at a whole folder name: "/game/" does
    // not match "/gamedata/a.so", while "/game" would.
    if (out.back() != '/') out += '/';
    return out;
}

// Both arguments must already be in normalised form, the folder from FolderForm. An empty folder
// contains nothing, and a folder counts as inside itself.
bool IsInside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// Loads the library; a name ending ".dll" is tried as given, then with ".so".
void* LoadLibraryAt(const std::string& path, std::string* error) {
    void* module = Library_Open(path.c_str(), error);
    if (module != nullptr) return module;
    // The suffix is compared without regard to case, so "/game/a.DLL" is retried as "/game/a.so".
    // When both attempts fail the two messages are joined; the caller reads the error only when
    // the result is null.
    if (path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0) {
        std::string shared = path.substr(0, path.size() - 4) + ".so";
        std::string second;
        module = Library_Open(shared.c_str(), &second);
        if (module == nullptr) *error += "\n" + second;
    }
    return module;
}

// A refused path and a failed load print the same error code; the second line tells them apart.
void ReportLoadFailure(const std::string& text) {
    OutputConsole->Output("LoadLibraryA failed with error code %d\n", EXTERNAL_LOAD_ERROR);
    OutputConsole->Output("%s\n", text.c_str());
}

// ---- The routines handed to RegisterCallbacks ----

bool OnMainThread(const char* routine) {
    // Each callback makes this test before it touches a map, as the map functions are called here
    // without any locking.
    if (std::this_thread::get_id() == g_mainThread) return true;
    DebugConsole->Output("%s: refused, called from a thread other than the game's\n", routine);
    return false;
}

// The map is checked before queuing, so a bad index is logged at the point of the call. Without a
// postEvent hook the request is dropped.
void CallbackPostEvent(int32_t map, int32_t event) {
    if (!OnMainThread("Async_PostEvent")) return;
    if (!DS_Exists(map, DS_KIND_MAP)) {
        DebugConsole->Output("Async_PostEvent: %d is no ds map\n", map);
        return;
    }
    if (g_hooks.postEvent != nullptr) g_hooks.postEvent(map, event);
}

// The variable arguments carry no types, so the library must pass exactly count triples in the
// order pointer, double, pointer. A count of zero or less gives an empty map.
int32_t CallbackCreateMapFromPairs(int32_t count, ...) {
    if (!OnMainThread("DS_CreateMapFromPairs")) return -1;
    int32_t map = DS_MapCreate();
    va_list triples;
    va_start(triples, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(triples, const char*);
        double number = va_arg(triples, double);
        const char* text = va_arg(triples, const char*);
        // The skip comes after all three values are read; skipping earlier would leave the list
        // out of step for the following triples.
        if (key == nullptr) continue;
        if (text != nullptr) {
            DS_MapAddStringNoCheck(map, key, text);
        } else {
            DS_MapAddRealNoCheck(map, key, number);
        }
    }
    va_end(triples);
    return map;
}

// The thread test comes first, so a call from a wrong thread is logged even when its key is null.
bool CallbackMapAddReal(int32_t map, const char* key, double value) {
    if (!OnMainThread("DS_MapAddRealNoCheck") || key == nullptr) return false;
    return DS_MapAddRealNoCheck(map, key, value);
}

// A null value is stored as an empty text, while a null key is refused.
bool CallbackMapAddString(int32_t map, const char* key, const char* value) {
    if (!OnMainThread("DS_MapAddStringNoCheck") || key == nullptr) return false;
    return DS_MapAddStringNoCheck(map, key, value != nullptr ? value : "");
}

// ---- Calls ----

using Text = const char*;

// A call fills only the member that matches the return type; External_Call picks it by the
// record's result kind.
struct CallResult {
    double real = 0.0;
    Text text = nullptr;
};

using CallForm = CallResult (*)(void* entry, const double* reals, const Text* texts);

// Turns one bit of the text mask into a parameter type: set gives a C string, clear gives a
// double.
template <bool isText>
using Param = std::conditional_t<isText, Text, double>;

// Reads argument i from the array of its type. Both arrays use the argument's own position, so no
// separate counters for reals and texts are needed.
template <bool isText>
Param<isText> Pick(const double* reals, const Text* texts, size_t i) {
    if constexpr (isText) {
        return texts[i];
    } else {
        return reals[i];
    }
}

// One typed call per signature, so the compiler passes each argument where
// the platform's calling convention puts a double or a pointer.
template <typename R, unsigned mask, size_t... I>
CallResult CallWith(void* entry, const double* reals, const Text* texts, std::index_sequence<I...>) {
    using Function = R (*)(Param<((mask >> I) & 1u) != 0>...);
    // The cast type must match the export's real signature, which nothing here can verify. For
    // three arguments and mask 5 (bits 0 and 2) it takes a text, a double and a text.
    auto function = reinterpret_cast<Function>(entry);
    CallResult out;
    if constexpr (std::is_same_v<R, Text>) {
        out.text = function(Pick<((mask >> I) & 1u) != 0>(reals, texts, I)...);
    } else {
        out.real = function(Pick<((mask >> I) & 1u) != 0>(reals, texts, I)...);
    }
    return out;
}

// Gives every signature the same outer type, so that all of them fit in one table of CallForm
// pointers.
template <typename R, size_t count, unsigned mask>
CallResult CallForm_(void* entry, const double* reals, const Text* texts) {
    return CallWith<R, mask>(entry, reals, texts, std::make_index_sequence<count>());
}

// Forms of up to 4 arguments, every mix of reals and texts: row n starts
// at 2^n - 1 and is indexed by the mask of text arguments.
template <typename R, size_t count, unsigned... masks>
constexpr void FillRow(std::array<CallForm, 31>& table, std::integer_sequence<unsigned, masks...>) {
    ((table[(1u << count) - 1 + masks] = &CallForm_<R, count, masks>), ...);
}

template <typename R>
constexpr std::array<CallForm, 31> MixedForms() {
    // Rows of 1, 2, 4, 8 and 16 entries start at 0, 1, 3, 7 and 15, which makes 31 in total. A
    // larger mixed count needs another row and a larger array.
    std::array<CallForm, 31> table{};
    FillRow<R, 0>(table, std::make_integer_sequence<unsigned, 1>());
    FillRow<R, 1>(table, std::make_integer_sequence<unsigned, 2>());
    FillRow<R, 2>(table, std::make_integer_sequence<unsigned, 4>());
    FillRow<R, 3>(table, std::make_integer_sequence<unsigned, 8>());
    FillRow<R, 4>(table, std::make_integer_sequence<unsigned, 16>());
    return table;
}

// Forms of 5 to 16 arguments, all reals.
template <typename R, size_t... counts>
constexpr std::array<CallForm, 12> RealFormsOf(std::index_sequence<counts...>) {
    // The indices 0 to 11 become argument counts 5 to 16, and mask 0 makes every parameter a
    // double.
    return {&CallForm_<R, counts + 5, 0u>...};
}

constexpr std::array<CallForm, 31> kMixedReal = MixedForms<double>();
constexpr std::array<CallForm, 31> kMixedText = MixedForms<Text>();
constexpr std::array<CallForm, 12> kRealsReal = RealFormsOf<double>(std::make_index_sequence<12>());
constexpr std::array<CallForm, 12> kRealsText = RealFormsOf<Text>(std::make_index_sequence<12>());

// Does no range check: it relies on External_Define having accepted only counts from 0 to 16, with
// no texts above 4.
CallForm FormFor(const CExternalFunction& f) {
    bool textResult = f.m_resultKind == 1;
    if (f.m_argCount > 4) {
        const auto& table = textResult ? kRealsText : kRealsReal;
        return table[static_cast<size_t>(f.m_argCount - 5)];
    }
    unsigned mask = 0;
    for (int i = 0; i < f.m_argCount; ++i) {
        // Any non-zero kind counts as text, the same test that External_Define uses.
        if (f.m_argKinds[i] != 0) mask |= 1u << i;
    }
    const auto& table = textResult ? kMixedText : kMixedReal;
    // For the kinds text, real, text the count is 3 and the mask 5, so the index is 7 + 5 = 12.
    return table[(1u << f.m_argCount) - 1 + mask];
}

// ---- Builtins ----

// A number argument taken as the nearest integer; out of range or NaN gives
// the integer's minimum.
int32_t NearestInt(RValue* args, int index) {
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
    double value = std::round(QVGR(args, index));
    // The test is written as a negated range because NaN fails both comparisons and so lands here
    // too. Callers then see a negative number, which is no valid id or argument count.
    if (!(value >= -2147483648.0 && value <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Only exactly 1 means text here; a value such as 1.2 counts as real.
bool IsTextKind(RValue* args, int index) {
    return QVGR(args, index) == 1.0;
}

// The id is stored before the error is reported, so the script's result is already -1 at that
// point.
void DefineInto(RValue& result, const char* dll, const char* name, int32_t callType, int32_t count,
                const int32_t* kinds, bool resultIsString) {
    int32_t id = External_Define(dll, name, callType, count, kinds, resultIsString);
    RValue_SetReal(&result, id);
    if (id < 0) Builtin_ReportError("Error defining an external function.");
}

BUILTIN_ROUTINE(F_ExternalDefine) {
    // The arguments are DLL, name, call type, result kind, count, then one kind per argument: a
    // count of 2 needs 7 in all. The sum is done in 64 bits because adding 5 to a count near the
    // 32-bit maximum would overflow.
    if (argc < 5 || static_cast<int64_t>(argc) != static_cast<int64_t>(NearestInt(args, 4)) + 5) {
        Builtin_ReportError("Wrong number of arguments to external_define()");
        return;
    }
    int32_t count = argc - 5;
    if (count > EXTERNAL_MAX_ARGS) {
        Builtin_ReportError("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t kinds[EXTERNAL_MAX_ARGS] = {};
    for (int32_t i = 0; i < count; ++i) {
        // Above 4 arguments any non-zero kind is an error, not just 1, since those call forms take
        // only doubles.
        if (count > 4 && QVGR(args, 5 + i) != 0.0) {
            Builtin_ReportError("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        kinds[i] = IsTextKind(args, 5 + i) ? 1 : 0;
    }
    DefineInto(result, Builtin_TextArg(args, 0), Builtin_TextArg(args, 1), NearestInt(args, 2), count, kinds,
               IsTextKind(args, 3));
}

// external_defineN for 0 to 3 arguments: DLL, name, the kinds, result kind.
template <int count>
void F_ExternalDefineMixed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // With too few arguments the result is left as it was. For two parameters the kinds are at 2
    // and 3 and the result kind at 4, so 5 arguments are needed.
    if (argc < count + 3) return;
    int32_t kinds[EXTERNAL_MAX_ARGS] = {};
    for (int i = 0; i < count; ++i)
        kinds[i] = IsTextKind(args, 2 + i) ? 1 : 0;
    DefineInto(result, Builtin_TextArg(args, 0), Builtin_TextArg(args, 1), 0, count, kinds,
               IsTextKind(args, 2 + count));
}

// Unlike the smaller forms, kinds are rounded before the comparison, so 1.2 means text here.
BUILTIN_ROUTINE(F_ExternalDefine4) {
    if (argc < 7) return;
    int32_t kinds[EXTERNAL_MAX_ARGS] = {};
    for (int i = 0; i < 4; ++i)
        kinds[i] = NearestInt(args, 2 + i) == 1 ? 1 : 0;
    DefineInto(result, Builtin_TextArg(args, 0), Builtin_TextArg(args, 1), 0, 4, kinds, NearestInt(args, 6) == 1);
}

// external_define5 to 8: DLL, name, result kind; every argument a real.
template <int count>
void F_ExternalDefineReals(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    // Left all zero, which marks every parameter as real.
    int32_t kinds[EXTERNAL_MAX_ARGS] = {};
    DefineInto(result, Builtin_TextArg(args, 0), Builtin_TextArg(args, 1), 0, count, kinds, IsTextKind(args, 2));
}

BUILTIN_ROUTINE(F_ExternalCall) {
    if (argc < 1) return;
    // The call writes to a local value, and the old result is released only after it returns.
    RValue value;
    RValue_InitReal(&value, 0.0);
    External_Call(NearestInt(args, 0), argc - 1, args + 1, &value);
    RValue_Free(&result);
    result = value;
}

template <int count>
void F_ExternalCallN(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < count + 1) return;
    // Passes the fixed count rather than argc - 1, so surplus script arguments are ignored. The
    // definition must still have this same count, or the result is 0.
    External_Call(NearestInt(args, 0), count, args + 1, &result);
}

BUILTIN_ROUTINE(F_ExternalFree) {
    if (argc < 1) return;
    External_Free(Builtin_TextArg(args, 0));
}

// The last number is the argument count each routine expects, with -1 for the two whose count
// varies. external_call3 takes 4: the id and three values.
const BuiltinTableEntry kExternalFunctions[] = {
    {"external_define", F_ExternalDefine, -1}, {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},      {"external_define0", F_ExternalDefineMixed<0>, 3},
    {"external_call0", F_ExternalCallN<0>, 1}, {"external_define1", F_ExternalDefineMixed<1>, 4},
    {"external_call1", F_ExternalCallN<1>, 2}, {"external_define2", F_ExternalDefineMixed<2>, 5},
    {"external_call2", F_ExternalCallN<2>, 3}, {"external_define3", F_ExternalDefineMixed<3>, 6},
    {"external_call3", F_ExternalCallN<3>, 4}, {"external_define4", F_ExternalDefine4, 7},
    {"external_call4", F_ExternalCallN<4>, 5}, {"external_define5", F_ExternalDefineReals<5>, 3},
    {"external_call5", F_ExternalCallN<5>, 6}, {"external_define6", F_ExternalDefineReals<6>, 3},
    {"external_call6", F_ExternalCallN<6>, 7}, {"external_define7", F_ExternalDefineReals<7>, 3},
    {"external_call7", F_ExternalCallN<7>, 8}, {"external_define8", F_ExternalDefineReals<8>, 3},
    {"external_call8", F_ExternalCallN<8>, 9},
};

}  // namespace

// Replaces the whole set, so a hook left null in the new one is switched off. The returned set
// lets a caller restore the old state.
ExternalHooks External_SetHooks(const ExternalHooks& hooks) {
    ExternalHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

bool External_ResolvePath(const char* name, std::string* out, std::string* why) {
    out->clear();
    std::string game = FolderForm(g_hooks.gameDirectory);
    if (game.empty()) {
        *why = "the game's folder is unknown";
        return false;
    }
    std::string save = FolderForm(g_hooks.savePrefix);
    std::string temp = FolderForm(g_hooks.tempFolder);
    // This looks at the game's folder alone, before the name, so one bad location refuses every
    // library. An unknown save or temporary folder is empty and matches nothing.
    if (IsInside(game, save) || IsInside(game, temp)) {
        *why = "no libraries load for a game in the save area or the temporary folder";
        return false;
    }
    std::string path;
    // From "/game/", the name "../x.so" resolves to "/x.so" and is refused, while the absolute
    // "/game/x.so" passes. The size test matters when the game's folder is "/": the name "." then
    // resolves to the folder itself.
    if (name == nullptr || name[0] == '\0' || !Normalise(game, name, &path) || !IsInside(path, game) ||
        path.size() == game.size()) {
        *why = std::string(name != nullptr ? name : "") + ": not inside the game's folder";
        return false;
    }
    *out = path;
    return true;
}

int32_t External_Define(const char* dll, const char* name, int32_t /*callType*/, int32_t argCount,
                        const int32_t* argKinds, bool resultIsString) {
    if (argCount < 0 || argCount > EXTERNAL_MAX_ARGS || name == nullptr) return -1;
    if (argCount > 4) {
        // Repeats the builtin's rule for callers that come here directly; FormFor would otherwise
        // pick an all-real form for a text argument.
        for (int32_t i = 0; i < argCount; ++i) {
            if (argKinds != nullptr && argKinds[i] != 0) return -1;
        }
    }
    std::string path;
    std::string why;
    if (!External_ResolvePath(dll, &path, &why)) {
        ReportLoadFailure(why);
        return -1;
    }

    void* module = nullptr;
    // The last record with this path decides. External_Free clears all records of a path together,
    // so after a free and a new definition the later record holds the live module.
    for (const auto& f : g_functions) {
        if (f->m_path == path) module = f->m_module;
    }
    // Tells a module opened by this call from one that other records share, which must stay open
    // if the export is not found.
    bool loadedNow = false;
    if (module == nullptr) {
        std::string error;
        module = LoadLibraryAt(path, &error);
        if (module == nullptr) {
            ReportLoadFailure(error);
            return -1;
        }
        loadedNow = true;
    }

    auto record = std::make_unique<CExternalFunction>();
    record->m_module = module;
    record->m_path = path;
    record->m_name = name;
    record->m_entry = Library_Symbol(module, name);
    if (record->m_entry == nullptr) {
        // The decorated name counts 8 bytes for a real and 4 for a text, so a function "f" with
        // one of each is looked up as "_f@12".
        int bytes = 0;
        for (int32_t i = 0; i < argCount; ++i)
            bytes += argKinds != nullptr && argKinds[i] != 0 ? 4 : 8;
        std::string decorated = "_" + std::string(name) + "@" + std::to_string(bytes);
        record->m_entry = Library_Symbol(module, decorated.c_str());
        record->m_stdcall = 1;
    }
    if (record->m_entry == nullptr) {
        // No record keeps the library: it is not left loaded for nothing.
        if (loadedNow) Library_Close(module);
        return -1;
    }
    record->m_argCount = argCount;
    for (int32_t i = 0; i < argCount; ++i)
        record->m_argKinds[i] = argKinds != nullptr ? argKinds[i] : 0;
    record->m_resultKind = resultIsString ? 1 : 0;

    // Taken before the move below, which leaves the unique pointer empty.
    CExternalFunction* f = record.get();
    g_functions.push_back(std::move(record));
    // Matches the text anywhere in the name, and runs on each successful definition of such an
    // export. The record is already in the table, and the library may use the callbacks during
    // this call.
    if (strstr(name, "RegisterCallbacks") != nullptr) {
        reinterpret_cast<RunnerRegisterCallbacksFn>(f->m_entry)(CallbackPostEvent, CallbackCreateMapFromPairs,
                                                                CallbackMapAddReal, CallbackMapAddString);
    }
    return static_cast<int32_t>(g_functions.size() - 1);
}

void External_Call(int32_t id, int32_t argCount, RValue* args, RValue* result) {
    // Set first, so that every early return below leaves a real 0.
    RValue_SetReal(result, 0.0);
    if (g_hooks.callsOff != nullptr && g_hooks.callsOff()) return;
    if (id < 0 || static_cast<size_t>(id) >= g_functions.size()) return;
    const CExternalFunction& f = *g_functions[static_cast<size_t>(id)];
    // A record whose library was freed still has its entry address, so the module test is what
    // stops a call into unloaded code.
    if (argCount != f.m_argCount || f.m_module == nullptr || f.m_entry == nullptr) return;

    double reals[EXTERNAL_MAX_ARGS] = {};
    Text texts[EXTERNAL_MAX_ARGS] = {};
    for (int32_t i = 0; i < argCount; ++i) {
        // The stored 8 bytes as they are, whatever the value's kind.
        memcpy(&reals[i], &args[i].val, sizeof(double));
        // A string without data is passed as "" rather than null. A number leaves its text slot
        // null, which is what a text parameter then receives.
        if (args[i].Kind() == VALUE_STRING) {
            texts[i] = args[i].pRefString != nullptr ? args[i].pRefString->m_pString : nullptr;
            if (texts[i] == nullptr) texts[i] = "";
        } else if (args[i].Kind() == VALUE_PTR) {
            texts[i] = static_cast<Text>(args[i].ptr);
        }
    }
    // Both arrays are handed over whole; the chosen form reads just one of them for each position.
    CallResult out = FormFor(f)(f.m_entry, reals, texts);
    if (f.m_resultKind == 1) {
        // A library that returns a null text gives the script an empty string.
        RValue_SetString(result, out.text != nullptr ? out.text : "");
    } else {
        RValue_SetReal(result, out.real);
    }
}

void External_Free(const char* dll) {
    std::string path;
    std::string why;
    // If the name cannot be resolved it is compared as written, which matches only a record stored
    // under exactly that path.
    if (!External_ResolvePath(dll, &path, &why)) path = dll != nullptr ? dll : "";
    bool freed = false;
    for (const auto& f : g_functions) {
        if (f->m_path != path || f->m_module == nullptr) continue;
        // All live records of one path share a single module, so it is closed once while the loop
        // goes on to clear the others.
        if (!freed) Library_Close(f->m_module);
        freed = true;
        f->m_module = nullptr;
    }
}

// Includes records whose library has been freed, so this is also the next id.
int32_t External_Count() {
    return static_cast<int32_t>(g_functions.size());
}

// The record is still returned after its library was freed, with a null module. The pointer stays
// valid until External_FreeAll.
const CExternalFunction* External_Get(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= g_functions.size()) return nullptr;
    return g_functions[static_cast<size_t>(id)].get();
}

void External_FreeAll() {
    g_functions.clear();
    // Clearing keeps the vector's storage; this asks for that to be released too.
    g_functions.shrink_to_fit();
}

void External_RegisterFunctions() {
    Builtin_RegisterTable(kExternalFunctions);
}
