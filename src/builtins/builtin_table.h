// Registration of a builtin family from its one static table, and the small
// helpers every routine of src/builtins uses to check its arguments and set
// its result.
#pragma once

#include <cstddef>

#include "script/builtin_registry.h"
#include "script/rvalue.h"

// Declares a builtin routine (the registry's TRoutine form).
#define BUILTIN_ROUTINE(name)                                                                                       \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

struct BuiltinTableEntry {
    // Null marks the place where another module registers its names
    // (see Builtin_RegisterTable).
    const char* name;
    TRoutine routine;
    int argCount;
};

// Registers the entries in table order, which fixes their indices. At an
// entry without a name, atMarker (when given) registers its own names.
void Builtin_RegisterTable(const BuiltinTableEntry* table, size_t count, void (*atMarker)() = nullptr);

template <size_t N>
void Builtin_RegisterTable(const BuiltinTableEntry (&table)[N], void (*atMarker)() = nullptr) {
    Builtin_RegisterTable(table, N, atMarker);
}

// A routine that reads its first `count` arguments runs only when the caller
// passed at least that many; otherwise the result stays as prepared.
template <int count, TRoutine routine>
void Builtin_WithArgs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc >= count) routine(result, self, other, argc, args);
}

template <int count, TRoutine routine>
inline constexpr TRoutine Builtin_Args = &Builtin_WithArgs<count, routine>;

// The text of a string argument; no text (a missing record, or a value that
// is not a string, which the getter reports) reads as the empty text.
const char* Builtin_TextArg(RValue* args, int index);

// Reports a misuse through the runner's error path, not fatal.
void Builtin_ReportError(const char* message);
