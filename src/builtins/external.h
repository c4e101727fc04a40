// Functions of the game's shared libraries, called by scripts and extension
// packages: a definition loads the library once and finds the export; a call
// passes up to 16 arguments, each a real (double) or a text, and takes back a
// real or a text. The table's index of a definition is its external id; ids
// are never reused.
//
// Libraries load only from the game's own folder (absolute paths after
// normalising), never while that folder lies in the save area or the per-run
// temporary folder, so nothing a game could have written or downloaded runs.
#pragma once

#include <cstdint>
#include <string>

#include "script/rvalue.h"

constexpr int EXTERNAL_MAX_ARGS = 16;
// The Windows error code a refused or missing library reports (module not found).
constexpr int EXTERNAL_LOAD_ERROR = 126;

struct CExternalFunction {
    // The resolved path the library was loaded under.
    std::string m_path;
    // Null after external_free.
    void* m_module = nullptr;
    std::string m_name;
    void* m_entry = nullptr;
    // 1 when only the decorated name "_name@bytes" was found.
    int32_t m_stdcall = 0;
    int32_t m_argCount = 0;
    // 0 real, non-zero string.
    int32_t m_argKinds[EXTERNAL_MAX_ARGS] = {};
    // 1 string, else real.
    int32_t m_resultKind = 0;
};

struct ExternalHooks {
    // The game's folder (the data image's, or the program's for the
    // embedded game); null or empty refuses every library.
    const char* (*gameDirectory)() = nullptr;
    // The save area; a game folder inside it refuses every library.
    const char* (*savePrefix)() = nullptr;
    // The per-run temporary folder; a game folder inside it refuses every library.
    const char* (*tempFolder)() = nullptr;
    // Queues a ds map as the asynchronous result of that "other" event.
    void (*postEvent)(int32_t map, int32_t event) = nullptr;
    // "-ext": every call does nothing (null: calls run).
    bool (*callsOff)() = nullptr;
};
// Installs the hooks; returns the previous set.
ExternalHooks External_SetHooks(const ExternalHooks& hooks);

// The path a library name loads from: the game's folder joined with a
// relative name, '\' as '/', "." and ".." resolved by text. False, with the
// reason in *why, when the result leaves the game's folder or that folder may
// not load libraries.
bool External_ResolvePath(const char* name, std::string* out, std::string* why);

// The external id, or -1 (the library or export missing, more than 16
// arguments, text arguments with more than 4). The call type is not used.
int32_t External_Define(const char* dll, const char* name, int32_t callType, int32_t argCount, const int32_t* argKinds,
                        bool resultIsString);
// The result is real 0 unless the id names a defined function with that
// argument count whose library is still loaded.
void External_Call(int32_t id, int32_t argCount, RValue* args, RValue* result);
// Frees the library loaded under that name (resolved as for a definition)
// for every function defined from it.
void External_Free(const char* dll);

int32_t External_Count();
const CExternalFunction* External_Get(int32_t id);
// Deletes every record; libraries stay loaded. For the end of the process and tests.
void External_FreeAll();

// external_define, external_call, external_free, then external_define0,
// external_call0 ... external_define8, external_call8.
void External_RegisterFunctions();
