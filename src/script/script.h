// Scripts: the game's named routines, listed by the SCPT chunk and bound at
// preparation to a compiled routine or to a bytecode code record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"

class CCode;
class CInstance;
struct GameCodeEntry;

// The arguments of the running call: read by the argument variables, set by
// Script_Run around a script and by the interpreter for every frame and call.
extern RValue* VM_Args;
extern int VM_ArgCount;

class CScript {
public:
    explicit CScript(const char* name);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // entry: the two words of a SCPT entry (name offset, code index or text offset).
    bool Load(const uint8_t* image, size_t imageSize, uint32_t nameOffset, uint32_t second);
    bool Prepare();
    // A new memory-manager text the caller frees.
    char* GetText() const;
    CCode* GetCode() const { return m_pCode; }
    const GameCodeEntry* GetCompiled() const { return m_pFunc; }
    const char* GetName() const { return m_pName; }
    int32_t GetCodeIndex() const { return m_codeIndex; }

private:
    CCode* m_pCode = nullptr;
    const GameCodeEntry* m_pFunc = nullptr;
    // Text mode only: a copy of the source text.
    char* m_pText = nullptr;
    int32_t m_codeIndex = -1;
    const char* m_pName = nullptr;
};

// Reads the SCPT chunk; every offset is checked against the image. False when
// the chunk is malformed (nothing of it is kept then).
bool Script_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize);
bool Script_Prepare();
bool Script_Run(int index, CInstance* self, CInstance* other, int argc, RValue& result, RValue* args);
bool Script_Exists(int index);
const char* Script_GetName(int index);
int Script_Find(const char* name);
// The table behind Script_Data and Script_Count, which the interpreter's
// calls and every run's entry read inline.
namespace script_table {
extern CScript** g_scripts;
extern int g_count;
}  // namespace script_table
inline int Script_Count() {
    return script_table::g_count;
}
inline CScript* Script_Data(int index) {
    return (index >= 0 && index < script_table::g_count) ? script_table::g_scripts[index] : nullptr;
}
void Script_DeleteAll();
void Script_Free();
