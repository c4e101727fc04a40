/*
 * Keeps the table of scripts read from the game image and runs them by index. Script_Load fills
 * two parallel arrays, the script records and copies of their names, and Script_Prepare then gives
 * each record its bytecode object or compiled entry. Script_Run publishes the arguments through
 * VM_Args, executes whichever form the script has, and releases the arguments afterwards. Loading
 * must come before preparing, and preparing before running, because each step uses what the
 * previous one stored.
 */
#include "script/script.h"

#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "core/text_util.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/image_read.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/variable.h"
#include "script/vm_error.h"

// Arguments of the script now running. Script_Run saves and restores the pair, so a nested call
// leaves its caller's arguments in place.
RValue* VM_Args = nullptr;
int VM_ArgCount = 0;

namespace script_table {
CScript** g_scripts = nullptr;
int g_count = 0;
}  // namespace script_table

namespace {

using script_table::g_count;
using script_table::g_scripts;
// Runs parallel to g_scripts: a slot that is null there has no name here either, so test the
// script before using the name.
char** g_names = nullptr;

// Most calls fit their argument pointers in this many entries on the stack.
constexpr int kStackArgs = 16;

// RValue_Free leaves the kind word alone, so the value is made undefined here; otherwise a second
// release would drop the same reference again.
void ReleaseValue(RValue* value) {
    RValue_Free(value);
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

// With the object runtime on, each script is also a function object: a
// property of the global object under the script's name.
void AddScriptFunctions() {
    QVObjectBase* global = Variable_GlobalObject();
    int32_t id = -1;
    if (global == nullptr || !Variable_ObjectRuntime() || !Builtin_Find("@@script_ref@@", &id)) return;
    BuiltinFunction* scriptRef = Builtin_Entry(id);
    if (scriptRef == nullptr || scriptRef->routine == nullptr) return;
    for (int i = 0; i < g_count; ++i) {
        if (g_scripts[i] == nullptr || strchr(g_names[i], '@') != nullptr) continue;
        RValue argument;
        argument.v64 = 0;
        argument.v32 = BUILTIN_SCRIPT_ID_BASE + i;
        argument.flags = 0;
        argument.kind = VALUE_INT32;
        RValue function;
        function.v64 = 0;
        function.flags = 0;
        function.kind = VALUE_UNDEFINED;
        scriptRef->routine(function, nullptr, nullptr, 1, &argument);
        global->AddRValue(g_names[i], &function, 0);
        // RValue has no destructor, so the local function value must be released by hand on each
        // pass.
        ReleaseValue(&function);
    }
}

}  // namespace

CScript::CScript(const char* name) : m_pName(name) {}

CScript::~CScript() {
    delete m_pCode;
    MemoryManager_Free(m_pText);
}

// The meaning of second depends on the build: a code index with bytecode or compiled code,
// otherwise the image offset of the source text. Earlier code and text are dropped first, so a
// record can be loaded again.
bool CScript::Load(const uint8_t* image, size_t imageSize, uint32_t nameOffset, uint32_t second) {
    ImageReader reader(image, imageSize);
    const char* name = reader.Text(nameOffset);
    if (name == nullptr) return false;
    m_pName = name;
    delete m_pCode;
    m_pCode = nullptr;
    MemoryManager_Free(m_pText);
    m_pText = nullptr;
    m_pFunc = nullptr;
    m_codeIndex = -1;
    if (Code_HasBytecode() || Code_IsCompiled()) {
        m_codeIndex = static_cast<int32_t>(second);
        return true;
    }
    const char* text = reader.Text(second);
    if (text == nullptr) return false;
    m_pText = Text_Copy(text);
    return true;
}

bool CScript::Prepare() {
    if (Code_IsCompiled()) {
        m_pFunc = Code_CompiledEntry(m_codeIndex);
        return true;
    }
    if (!Code_HasBytecode()) return false;
    delete m_pCode;
    m_pCode = new CCode(m_codeIndex, false);
    return true;
}

char* CScript::GetText() const {
    return Text_Copy(m_pText != nullptr ? m_pText : "");
}

bool Script_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize) {
    Script_Free();
    ImageReader reader(chunk, chunkSize);
    uint32_t count = 0;
    // The chunk is a count followed by that many 32-bit image offsets: with count 3 the offsets
    // fill bytes 4 to 15. The 64-bit product keeps a huge count from wrapping past the bounds
    // check.
    if (!reader.U32(0, &count) || !reader.Has(4, static_cast<uint64_t>(count) * 4)) return false;
    if (count == 0) return true;

    ImageReader whole(image, imageSize);
    g_scripts = static_cast<CScript**>(MemoryManager_Alloc(sizeof(CScript*) * count, __FILE__, __LINE__, true));
    g_names = static_cast<char**>(MemoryManager_Alloc(sizeof(char*) * count, __FILE__, __LINE__, true));
    // Set before the loop so that Script_Free, on a failure midway, covers the slots already
    // filled.
    g_count = static_cast<int>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0, nameOffset = 0, second = 0;
        reader.U32(4 + 4 * static_cast<size_t>(i), &entry);
        // A zero offset leaves a gap, so later scripts keep their indices.
        if (entry == 0) continue;
        if (!whole.U32(entry, &nameOffset) || !whole.U32(static_cast<size_t>(entry) + 4, &second)) {
            Script_Free();
            return false;
        }
        CScript* script = new CScript(nullptr);
        if (!script->Load(image, imageSize, nameOffset, second)) {
            delete script;
            Script_Free();
            return false;
        }
        g_scripts[i] = script;
        g_names[i] = Text_Copy(script->GetName());
    }
    AddScriptFunctions();
    return true;
}

bool Script_Prepare() {
    for (int i = 0; i < g_count; ++i) {
        if (g_scripts[i] == nullptr || g_scripts[i]->Prepare()) continue;
        std::string report =
            std::string("COMPILATION ERROR in Script: ") + g_names[i] + "\n" + ScriptHost()->LastErrorText();
        ScriptHost()->Runner_ShowError(report.c_str(), true);
        return false;
    }
    return true;
}

// Takes over the arguments and leaves them undefined, except when no script is found: then it
// returns false and they stay untouched.
bool Script_Run(int index, CInstance* self, CInstance* other, int argc, RValue& result, RValue* args) {
    RValue* savedArgs = VM_Args;
    int savedCount = VM_ArgCount;
    CScript* script = Script_Data(index);
    if (script == nullptr) return false;
    CCode* code = script->GetCode();
    if (argc < 0 || args == nullptr) argc = 0;
    if (code != nullptr && (code->m_pVM == nullptr || code->m_pVM->m_size == 0)) {
        // Nothing runs, but the arguments were handed over all the same.
        for (int i = 0; i < argc; ++i)
            ReleaseValue(&args[i]);
        return true;
    }

    VM_Args = args;
    VM_ArgCount = argc;
    if (code != nullptr) {
        Code_ExecuteForScript(self, other, code, &result, self != nullptr ? 1 : 0);
    } else if (script->GetCompiled() != nullptr && script->GetCompiled()->scriptRoutine != nullptr) {
        // Compiled routines take pointers to the arguments, not the array itself. Up to 16
        // pointers fit in local; a call with 17 allocates a block, freed after the routine
        // returns.
        RValue* local[kStackArgs];
        RValue** pointers = local;
        if (argc > kStackArgs) {
            pointers = static_cast<RValue**>(
                MemoryManager_Alloc(sizeof(RValue*) * static_cast<size_t>(argc), __FILE__, __LINE__, false));
        }
        for (int i = 0; i < argc; ++i)
            pointers[i] = &args[i];
        script->GetCompiled()->scriptRoutine(self, other, result, argc, pointers);
        if (pointers != local) MemoryManager_Free(pointers);
    }
    for (int i = 0; i < argc; ++i)
        ReleaseValue(&args[i]);
    VM_Args = savedArgs;
    VM_ArgCount = savedCount;
    return true;
}

bool Script_Exists(int index) {
    return index >= 0 && index < g_count && g_scripts[index] != nullptr;
}

const char* Script_GetName(int index) {
    return Script_Exists(index) ? g_names[index] : "<undefined>";
}

// Case-sensitive linear search; with duplicate names the lowest index wins.
int Script_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_count; ++i) {
        if (g_scripts[i] != nullptr && strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

void Script_DeleteAll() {
    Script_Free();
}

// Resetting the count and both pointers returns the table to its unloaded state, so Script_Load
// can call this first and again on failure.
void Script_Free() {
    for (int i = 0; i < g_count; ++i) {
        delete g_scripts[i];
        MemoryManager_Free(g_names[i]);
    }
    MemoryManager_Free(g_scripts);
    MemoryManager_Free(g_names);
    g_scripts = nullptr;
    g_names = nullptr;
    g_count = 0;
}
