/*
 * Turns the extension records of a program image into callable functions. Extension_Load reads
 * them into a tree of packages, files and functions kept in g; Extension_Prepare then gives each
 * function id a place in tables indexed by id and defines DLL functions with the external call
 * layer. From then on a caller looks up an id by name and passes it to Extension_Call. The order
 * is load, prepare, initialisation functions, calls, finalisation functions, free: an id is
 * refused before Extension_Prepare, and the finalisation names are lost with the packages.
 */
#include "builtins/extension.h"

#include <cstdio>
#include <cstring>

#include "builtins/external.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/text_util.h"
#include "script/constants.h"
#include "script/image_read.h"
#include "script/runner_hooks.h"
#include "script/script.h"

namespace {

// The package the binding leaves out: nothing of it is bound, found or run.
constexpr char kIgnoredPackage[] = "UlvoForge";
constexpr size_t kMessageSize = 1024;

ExtensionHooks g_hooks;

// packages owns the records. The four tables are parallel arrays with maxId + 1 entries, and
// functions only borrows pointers into the packages, so it has to go before them or be rebuilt
// when one is deleted.
struct ExtensionState {
    int32_t packageCount = 0;
    CExtensionPackage** packages = nullptr;
    // -1 until the binding made the tables.
    int32_t maxId = -1;
    int32_t* externalIds = nullptr;
    int32_t* kinds = nullptr;
    int32_t* scriptTable = nullptr;
    CExtensionFunction** functions = nullptr;
};
ExtensionState g;

// The slot owns a copy of the text. The old copy is freed first, so text must not point into it;
// null empties the slot.
void SetText(char** slot, const char* text) {
    MemoryManager_Free(*slot);
    *slot = text != nullptr ? Text_Copy(text) : nullptr;
}

// Callers count on zeroed memory: a package slot whose offset is 0 and a function id nobody claims
// are never written, yet are read as null.
void* Allocate(size_t bytes) {
    return MemoryManager_Alloc(bytes, __FILE__, __LINE__, true);
}

// Grows or shrinks an owned pointer array to count entries: entries beyond
// it are deleted, new ones made up to it.
template <typename T>
void Resize(T*** items, int32_t* capacity, int32_t* used, int32_t count) {
    // capacity is the size of the array and used the number of live records. Going from 3 to 5
    // makes an array of 5, moves three pointers and creates two records; going down to 2 then
    // deletes three and keeps the array. Records never move, so pointers to the surviving ones
    // stay valid.
    if (count < 0) count = 0;
    for (int32_t i = count; i < *used; ++i) {
        delete (*items)[i];
        (*items)[i] = nullptr;
    }
    if (count > *capacity) {
        auto** grown = static_cast<T**>(Allocate(sizeof(T*) * static_cast<size_t>(count)));
        for (int32_t i = 0; i < *used && i < count; ++i)
            grown[i] = (*items)[i];
        MemoryManager_Free(*items);
        *items = grown;
        *capacity = count;
    }
    for (int32_t i = *used; i < count; ++i)
        (*items)[i] = new T();
    *used = count;
}

template <typename T>
void DeleteAll(T*** items, int32_t* capacity, int32_t* used) {
    Resize(items, capacity, used, 0);
    MemoryManager_Free(*items);
    *items = nullptr;
    *capacity = 0;
}

// A package may have no name, since the reader stores null for a text offset of 0.
// Extension_Prepare deletes the ignored package; the checks elsewhere cover lookups and runs
// before that.
bool IsIgnored(const CExtensionPackage* package) {
    return package->GetName() != nullptr && strcmp(package->GetName(), kIgnoredPackage) == 0;
}

// Frees the arrays but not the functions they point to. With maxId back at -1 every id test in the
// accessors and in Extension_Call fails, so the null tables are not read.
void FreeTables() {
    MemoryManager_Free(g.externalIds);
    MemoryManager_Free(g.kinds);
    MemoryManager_Free(g.scriptTable);
    MemoryManager_Free(g.functions);
    g.externalIds = nullptr;
    g.kinds = nullptr;
    g.scriptTable = nullptr;
    g.functions = nullptr;
    g.maxId = -1;
}

// ---- The chunk reader ----

// Records of a real image never share their bytes, so an image holds at most
// size / record-size records of each kind; tables that point many times at
// one record would otherwise make a small image build a huge package table.
constexpr size_t kFileRecordSize = 20;
// Only the fixed words count: five for a file and six for a function, without the table behind
// them. An image of 2400 bytes allows 120 files and 100 functions.
constexpr size_t kFunctionRecordSize = 24;

// Fills records from the image, with all offsets counted from its start. Each method checks what
// it reads before it uses it and passes a false straight up, so one bad record ends the whole
// load.
class ChunkReader {
public:
    ChunkReader(const uint8_t* image, size_t imageSize)
        : m_image(image, imageSize),
          m_filesLeft(imageSize / kFileRecordSize),
          m_functionsLeft(imageSize / kFunctionRecordSize) {}

    const char* Error() const { return m_error; }

    bool Word(size_t offset, uint32_t* out) { return m_image.U32(offset, out) || Fail("a record runs past the image"); }

    // A text field: 0 for none, else the offset of a NUL-terminated text.
    bool TextAt(size_t field, const char** out) {
        uint32_t offset = 0;
        if (!Word(field, &offset)) return false;
        *out = nullptr;
        if (offset == 0) return true;
        *out = m_image.Text(offset);
        return *out != nullptr || Fail("a text lies outside the image");
    }

    // count words starting at offset all lie inside the image.
    bool Table(size_t offset, uint32_t count) {
        // The 64-bit product matters: in 32 bits a count of 0x40000000 would give 0 bytes and
        // pass.
        return m_image.Has(offset, 4ull * count) || Fail("a table runs past the image");
    }

    bool Package(size_t at, CExtensionPackage* package) {
        const char* name = nullptr;
        const char* second = nullptr;
        const char* third = nullptr;
        uint32_t fileCount = 0;
        if (!TextAt(at, &name) || !TextAt(at + 4, &second) || !TextAt(at + 8, &third) || !Word(at + 12, &fileCount) ||
            !Table(at + 16, fileCount))
            return false;
        // The budget is shared by all packages of the load and is charged before SetFileCount
        // allocates, so many packages that name the same files cannot multiply them without limit.
        if (fileCount > m_filesLeft) return Fail("more file records than the image can hold");
        m_filesLeft -= fileCount;
        package->SetName(name);
        package->SetSecondText(second);
        package->SetThirdText(third);
        package->SetFileCount(static_cast<int32_t>(fileCount));
        for (uint32_t i = 0; i < fileCount; ++i) {
            uint32_t offset = 0;
            if (!Word(at + 16 + 4 * static_cast<size_t>(i), &offset)) return false;
            // A file offset of 0 leaves the empty record that SetFileCount made; a function offset
            // of 0 is an error instead.
            if (offset != 0 && !File(offset, package->GetFile(static_cast<int32_t>(i)))) return false;
        }
        return true;
    }

    bool File(size_t at, CExtensionFile* file) {
        const char* name = nullptr;
        const char* final = nullptr;
        const char* init = nullptr;
        uint32_t kind = 0;
        uint32_t functionCount = 0;
        if (!TextAt(at, &name) || !TextAt(at + 4, &final) || !TextAt(at + 8, &init) || !Word(at + 12, &kind) ||
            !Word(at + 16, &functionCount) || !Table(at + 20, functionCount))
            return false;
        if (functionCount > m_functionsLeft) return Fail("more function records than the image can hold");
        m_functionsLeft -= functionCount;
        file->SetFileName(name);
        file->SetFinalFunction(final);
        file->SetInitFunction(init);
        file->SetKind(static_cast<int32_t>(kind));
        file->SetFunctionCount(static_cast<int32_t>(functionCount));
        for (uint32_t i = 0; i < functionCount; ++i) {
            uint32_t offset = 0;
            if (!Word(at + 20 + 4 * static_cast<size_t>(i), &offset)) return false;
            if (offset == 0) return Fail("a function record has offset 0");
            if (!Function(offset, file->GetFunction(static_cast<int32_t>(i)))) return false;
        }
        return true;
    }

    bool Function(size_t at, CExtensionFunction* function) {
        const char* name = nullptr;
        const char* external = nullptr;
        uint32_t id = 0;
        uint32_t callType = 0;
        uint32_t returnKind = 0;
        uint32_t argCount = 0;
        if (!TextAt(at, &name) || !Word(at + 4, &id) || !Word(at + 8, &callType) || !Word(at + 12, &returnKind) ||
            !TextAt(at + 16, &external) || !Word(at + 20, &argCount) || !Table(at + 24, argCount))
            return false;
        // Extension_Prepare sizes its tables by the largest id, so one record with a huge id would
        // cost memory for all the ids below it. The bound also keeps the id from turning negative
        // as an int32_t.
        if (id > EXTENSION_MAX_FUNCTION_ID) return Fail("a function id is above 2^20");
        function->SetName(name);
        function->SetId(static_cast<int32_t>(id));
        function->SetCallType(static_cast<int32_t>(callType));
        function->SetReturnKind(static_cast<int32_t>(returnKind));
        function->SetExternalName(external);
        // Counts that do not fit the record's word are stored as -1: such a
        // function can never be defined.
        function->SetArgCount(argCount > INT32_MAX ? -1 : static_cast<int32_t>(argCount));
        // Kinds past EXTENSION_MAX_ARG_KINDS are dropped while the argument count keeps its full
        // value; GetArgKind answers 2 for them.
        for (uint32_t i = 0; i < argCount && i < EXTENSION_MAX_ARG_KINDS; ++i) {
            uint32_t kind = 0;
            if (!Word(at + 24 + 4 * static_cast<size_t>(i), &kind)) return false;
            function->SetArgKind(static_cast<int>(i), static_cast<int32_t>(kind));
        }
        return true;
    }

private:
    bool Fail(const char* error) {
        // Keeps the first message, which names the cause. Every false of this class comes with
        // one, and Extension_Load depends on that: it stops on a non-null Error(), not on the
        // false itself.
        if (m_error == nullptr) m_error = error;
        return false;
    }

    ImageReader m_image;
    size_t m_filesLeft;
    size_t m_functionsLeft;
    const char* m_error = nullptr;
};

// Runs each file's initialisation or finalisation function.
bool RunFileFunctions(bool init) {
    // Files run in table order for both purposes, and the first failure ends the run, so the files
    // after it are skipped.
    for (int32_t p = 0; p < g.packageCount; ++p) {
        CExtensionPackage* package = g.packages[p];
        if (package == nullptr || IsIgnored(package)) continue;
        for (int32_t f = 0; f < package->GetFileCount(); ++f) {
            CExtensionFile* file = package->GetFile(f);
            const char* name = init ? file->GetInitFunction() : file->GetFinalFunction();
            if (name == nullptr || name[0] == '\0') continue;

            // Each function gets a temporary instance of its own, which serves as both self and
            // other of a script.
            CInstance* self = g_hooks.createTempInstance != nullptr ? g_hooks.createTempInstance() : nullptr;
            RValue result;
            // A valid value from the start, so that RValue_Free below can take it even if the call
            // leaves it alone.
            RValue_InitReal(&result, 0.0);
            bool ok = true;
            // A script of that name wins over an extension function; only without one is the
            // file's own package searched.
            int script = Script_Find(name);
            if (script >= 0) {
                if (!Script_Run(script, self, self, 0, result, nullptr)) {
                    ScriptHost()->Runner_ShowError(ScriptHost()->LastErrorText(), true);
                    ok = false;
                }
            } else {
                CExtensionFunction* function = package->FindFunction(name);
                if (function == nullptr) {
                    char message[kMessageSize];
                    snprintf(message, sizeof message,
                             init ? "Could not locate initialization function %s"
                                  : "Could not locate finalization function %s",
                             name);
                    ScriptHost()->Runner_ShowError(message, true);
                    ok = false;
                } else {
                    Extension_Call(function->GetId(), 0, nullptr, &result);
                }
            }
            RValue_Free(&result);
            if (self != nullptr && g_hooks.destroyTempInstance != nullptr) g_hooks.destroyTempInstance(self);
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

// ---- Records ----

CExtensionConstant::~CExtensionConstant() {
    MemoryManager_Free(m_pName);
    MemoryManager_Free(m_pValue);
}
void CExtensionConstant::SetName(const char* name) {
    SetText(&m_pName, name);
}
void CExtensionConstant::SetValue(const char* value) {
    SetText(&m_pValue, value);
}

CExtensionFunction::~CExtensionFunction() {
    MemoryManager_Free(m_pName);
    MemoryManager_Free(m_pExternalName);
    MemoryManager_Free(m_pHelp);
}
void CExtensionFunction::SetName(const char* name) {
    SetText(&m_pName, name);
}
void CExtensionFunction::SetExternalName(const char* name) {
    SetText(&m_pExternalName, name);
}
void CExtensionFunction::SetHelp(const char* text) {
    SetText(&m_pHelp, text);
}
// Any index outside the array reads as 2, which Extension_Prepare uses for the extra last entry of
// its kinds array.
int32_t CExtensionFunction::GetArgKind(int index) const {
    return index >= 0 && index < EXTENSION_MAX_ARG_KINDS ? m_argKinds[index] : 2;
}
void CExtensionFunction::SetArgKind(int index, int32_t kind) {
    if (index >= 0 && index < EXTENSION_MAX_ARG_KINDS) m_argKinds[index] = kind;
}

CExtensionFile::~CExtensionFile() {
    MemoryManager_Free(m_pFileName);
    MemoryManager_Free(m_pInit);
    MemoryManager_Free(m_pFinal);
    DeleteAll(&m_pFunctions, &m_functionCapacity, &m_functionCount);
    DeleteAll(&m_pConstants, &m_constantCapacity, &m_constantCount);
}
void CExtensionFile::SetFileName(const char* name) {
    SetText(&m_pFileName, name);
}
void CExtensionFile::SetInitFunction(const char* name) {
    SetText(&m_pInit, name);
}
void CExtensionFile::SetFinalFunction(const char* name) {
    SetText(&m_pFinal, name);
}
void CExtensionFile::SetFunctionCount(int32_t count) {
    // A shrink after Extension_Prepare would delete functions that g.functions still points to.
    Resize(&m_pFunctions, &m_functionCapacity, &m_functionCount, count);
}
CExtensionFunction* CExtensionFile::GetFunction(int32_t index) const {
    return index >= 0 && index < m_functionCount ? m_pFunctions[index] : nullptr;
}
void CExtensionFile::SetConstantCount(int32_t count) {
    Resize(&m_pConstants, &m_constantCapacity, &m_constantCount, count);
}
CExtensionConstant* CExtensionFile::GetConstant(int32_t index) const {
    return index >= 0 && index < m_constantCount ? m_pConstants[index] : nullptr;
}

CExtensionPackage::CExtensionPackage() {
    char name[32];
    snprintf(name, sizeof name, "temp%d", static_cast<int>(Random_Int(999)));
    SetName(name);
}
CExtensionPackage::~CExtensionPackage() {
    MemoryManager_Free(m_pSecond);
    MemoryManager_Free(m_pName);
    MemoryManager_Free(m_pThird);
    DeleteAll(&m_pFiles, &m_fileCapacity, &m_fileCount);
}
void CExtensionPackage::SetName(const char* name) {
    SetText(&m_pName, name);
}
void CExtensionPackage::SetSecondText(const char* text) {
    SetText(&m_pSecond, text);
}
void CExtensionPackage::SetThirdText(const char* text) {
    SetText(&m_pThird, text);
}
void CExtensionPackage::SetFileCount(int32_t count) {
    Resize(&m_pFiles, &m_fileCapacity, &m_fileCount, count);
}
CExtensionFile* CExtensionPackage::GetFile(int32_t index) const {
    return index >= 0 && index < m_fileCount ? m_pFiles[index] : nullptr;
}
// The first match wins, in file order and then function order. The comparison is exact, and
// functions without a name are passed over.
CExtensionFunction* CExtensionPackage::FindFunction(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int32_t f = 0; f < m_fileCount; ++f) {
        const CExtensionFile* file = m_pFiles[f];
        for (int32_t i = 0; i < file->GetFunctionCount(); ++i) {
            CExtensionFunction* function = file->GetFunction(i);
            if (function->GetName() != nullptr && strcmp(function->GetName(), name) == 0) return function;
        }
    }
    return nullptr;
}

// ---- The package table ----

ExtensionHooks Extension_SetHooks(const ExtensionHooks& hooks) {
    ExtensionHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

bool Extension_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize) {
    // The old packages go first, so a failed load leaves none rather than the old ones.
    Extension_Free();
    if (chunk == nullptr || chunkSize == 0) return true;
    const char* error = nullptr;
    ImageReader payload(chunk, chunkSize);
    uint32_t count = 0;
    // This check covers the whole table, which is why the read of each offset below ignores its
    // result.
    if (!payload.U32(0, &count) || !payload.Has(4, 4ull * count)) {
        error = "the package table runs past the chunk";
    } else {
        // The extra entry keeps the request above zero bytes when the count is 0.
        g.packages = static_cast<CExtensionPackage**>(Allocate(sizeof(CExtensionPackage*) * (count + 1ull)));
        g.packageCount = static_cast<int32_t>(count);
        ChunkReader reader(image, imageSize);
        for (uint32_t i = 0; i < count && error == nullptr; ++i) {
            uint32_t offset = 0;
            payload.U32(4 + 4 * static_cast<size_t>(i), &offset);
            if (offset == 0) continue;
            // Stored in the table before it is read, so that Extension_Free also deletes a package
            // that failed halfway.
            g.packages[i] = new CExtensionPackage();
            if (!reader.Package(offset, g.packages[i])) error = reader.Error();
        }
    }
    if (error != nullptr) {
        DebugConsole->Output("EXTN chunk is malformed: %s\n", error);
        Extension_Free();
        return false;
    }
    return true;
}

bool Extension_Prepare() {
    // Drops the old tables before any package is deleted, since their function pointers lead into
    // the packages.
    FreeTables();
    for (int32_t p = 0; p < g.packageCount; ++p) {
        if (g.packages[p] != nullptr && IsIgnored(g.packages[p])) {
            delete g.packages[p];
            g.packages[p] = nullptr;
        }
    }
    // Starting at 0 gives the tables at least one entry even without functions. With the ids 3 and
    // 7 they get 8 entries, six of them unclaimed.
    int32_t maxId = 0;
    for (int32_t p = 0; p < g.packageCount; ++p) {
        CExtensionPackage* package = g.packages[p];
        if (package == nullptr) continue;
        for (int32_t f = 0; f < package->GetFileCount(); ++f) {
            CExtensionFile* file = package->GetFile(f);
            for (int32_t c = 0; c < file->GetConstantCount(); ++c)
                Constant_Define(file->GetConstant(c)->GetName());
            for (int32_t i = 0; i < file->GetFunctionCount(); ++i) {
                if (file->GetFunction(i)->GetId() > maxId) maxId = file->GetFunction(i)->GetId();
            }
        }
    }

    size_t entries = static_cast<size_t>(maxId) + 1;
    g.externalIds = static_cast<int32_t*>(Allocate(sizeof(int32_t) * entries));
    g.kinds = static_cast<int32_t*>(Allocate(sizeof(int32_t) * entries));
    g.scriptTable = static_cast<int32_t*>(Allocate(sizeof(int32_t) * entries));
    g.functions = static_cast<CExtensionFunction**>(Allocate(sizeof(CExtensionFunction*) * entries));
    for (size_t i = 0; i < entries; ++i) {
        g.externalIds[i] = -1;
        g.kinds[i] = EXTENSION_KIND_EXTERNAL;
    }
    g.maxId = maxId;

    for (int32_t p = 0; p < g.packageCount; ++p) {
        CExtensionPackage* package = g.packages[p];
        if (package == nullptr) continue;
        for (int32_t f = 0; f < package->GetFileCount(); ++f) {
            CExtensionFile* file = package->GetFile(f);
            for (int32_t i = 0; i < file->GetFunctionCount(); ++i) {
                CExtensionFunction* function = file->GetFunction(i);
                int32_t id = function->GetId();
                function->SetPackage(package);
                // If two functions share an id, the later one in table order replaces the earlier
                // here.
                g.functions[id] = function;
                if (file->GetKind() == EXTENSION_FILE_DLL) {
                    // Maps kind 1 to 1 and every other kind to 0. The entry past the stored kinds
                    // asks GetArgKind out of range, gets 2 and becomes 0.
                    int32_t kinds[EXTENSION_MAX_ARG_KINDS + 1];
                    for (int k = 0; k <= EXTENSION_MAX_ARG_KINDS; ++k)
                        kinds[k] = function->GetArgKind(k) == 1 ? 1 : 0;
                    g.externalIds[id] = External_Define(file->GetFileName(), function->GetExternalName(),
                                                        function->GetCallType() != 12 ? 1 : 0, function->GetArgCount(),
                                                        kinds, function->GetReturnKind() == 1);
                } else if (file->GetKind() == EXTENSION_FILE_SCRIPTS) {
                    g.scriptTable[id] = 0;
                    function->SetHelp("");
                    g.kinds[id] = EXTENSION_KIND_SCRIPT;
                }
            }
        }
    }
    return true;
}

int32_t Extension_FindFunction(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t p = 0; p < g.packageCount; ++p) {
        CExtensionPackage* package = g.packages[p];
        if (package == nullptr || IsIgnored(package)) continue;
        CExtensionFunction* function = package->FindFunction(name);
        if (function != nullptr) return function->GetId();
    }
    return -1;
}

// True says that the id was in range and had a known kind; what External_Call itself made of the
// call is not passed on.
bool Extension_Call(int32_t id, int32_t argCount, RValue* args, RValue* result) {
    if (id < 0 || id > g.maxId) return false;
    switch (g.kinds[id]) {
        case EXTENSION_KIND_EXTERNAL:
            External_Call(g.externalIds[id], argCount, args, result);
            return true;
        case EXTENSION_KIND_SCRIPT:
            return true;
        default:
            return false;
    }
}

bool Extension_RunInitFunctions() {
    return RunFileFunctions(true);
}

bool Extension_RunFinalFunctions() {
    return RunFileFunctions(false);
}

// The tables go before the packages they point into. The hooks stay set, and a second call finds
// nothing left to free.
void Extension_Free() {
    FreeTables();
    for (int32_t p = 0; p < g.packageCount; ++p)
        delete g.packages[p];
    MemoryManager_Free(g.packages);
    g.packages = nullptr;
    g.packageCount = 0;
}

int32_t Extension_PackageCount() {
    return g.packageCount;
}
// Null also stands for a package with offset 0 in the table and for the ignored one after
// Extension_Prepare, so a loop up to the count has to test each.
CExtensionPackage* Extension_Package(int32_t index) {
    return index >= 0 && index < g.packageCount ? g.packages[index] : nullptr;
}
int32_t Extension_MaxId() {
    return g.maxId;
}
int32_t Extension_ExternalId(int32_t id) {
    return id >= 0 && id <= g.maxId ? g.externalIds[id] : -1;
}
int32_t Extension_FunctionKind(int32_t id) {
    return id >= 0 && id <= g.maxId ? g.kinds[id] : -1;
}
// The pointer belongs to its package; it is null for an id that no function claims, and ends with
// Extension_Free.
CExtensionFunction* Extension_Function(int32_t id) {
    return id >= 0 && id <= g.maxId ? g.functions[id] : nullptr;
}
