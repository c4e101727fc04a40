// Extension packages: groups of files, each a shared library whose exported
// functions code calls by name like builtins (or a file of another kind),
// read from the EXTN chunk, bound before the rest of the game is prepared, and
// run through their per-file initialisation and finalisation functions at
// game start and end.
//
// Code finds an extension function by name (its id plus 500000 in the
// builtin namespace) and the interpreter hands the id back to Extension_Call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"

class CInstance;

constexpr int EXTENSION_MAX_ARG_KINDS = 16;
// Function ids size the id tables: larger ones make the chunk malformed.
constexpr uint32_t EXTENSION_MAX_FUNCTION_ID = 1u << 20;

// File kinds.
constexpr int32_t EXTENSION_FILE_DLL = 1;
constexpr int32_t EXTENSION_FILE_SCRIPTS = 4;
// Function kinds of the id tables.
constexpr int32_t EXTENSION_KIND_EXTERNAL = 0;
constexpr int32_t EXTENSION_KIND_SCRIPT = 2;

class CExtensionPackage;

class CExtensionConstant {
public:
    CExtensionConstant() = default;
    virtual ~CExtensionConstant();
    CExtensionConstant(const CExtensionConstant&) = delete;
    CExtensionConstant& operator=(const CExtensionConstant&) = delete;

    const char* GetName() const { return m_pName; }
    void SetName(const char* name);
    const char* GetValue() const { return m_pValue; }
    void SetValue(const char* value);

private:
    char* m_pName = nullptr;
    char* m_pValue = nullptr;
};

class CExtensionFunction {
public:
    CExtensionFunction() = default;
    virtual ~CExtensionFunction();
    CExtensionFunction(const CExtensionFunction&) = delete;
    CExtensionFunction& operator=(const CExtensionFunction&) = delete;

    const char* GetName() const { return m_pName; }
    void SetName(const char* name);
    const char* GetExternalName() const { return m_pExternalName; }
    void SetExternalName(const char* name);
    const char* GetHelp() const { return m_pHelp; }
    void SetHelp(const char* text);
    int32_t GetCallType() const { return m_callType; }
    void SetCallType(int32_t callType) { m_callType = callType; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    int32_t GetArgCount() const { return m_argCount; }
    void SetArgCount(int32_t count) { m_argCount = count; }
    // Past index 15 a kind reads as 2 (real) and setting one does nothing.
    int32_t GetArgKind(int index) const;
    void SetArgKind(int index, int32_t kind);
    int32_t GetReturnKind() const { return m_returnKind; }
    void SetReturnKind(int32_t kind) { m_returnKind = kind; }
    CExtensionPackage* GetPackage() const { return m_pPackage; }
    void SetPackage(CExtensionPackage* package) { m_pPackage = package; }

private:
    char* m_pName = nullptr;
    char* m_pExternalName = nullptr;
    char* m_pHelp = nullptr;
    int32_t m_callType = 0;
    int32_t m_id = 0;
    int32_t m_argCount = -1;
    int32_t m_argKinds[EXTENSION_MAX_ARG_KINDS] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t m_returnKind = 2;
    CExtensionPackage* m_pPackage = nullptr;
};

class CExtensionFile {
public:
    CExtensionFile() = default;
    virtual ~CExtensionFile();
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;

    const char* GetFileName() const { return m_pFileName; }
    void SetFileName(const char* name);
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    const char* GetInitFunction() const { return m_pInit; }
    void SetInitFunction(const char* name);
    const char* GetFinalFunction() const { return m_pFinal; }
    void SetFinalFunction(const char* name);

    int32_t GetFunctionCount() const { return m_functionCount; }
    // Deletes the functions beyond the count and makes new ones up to it.
    void SetFunctionCount(int32_t count);
    CExtensionFunction* GetFunction(int32_t index) const;

    int32_t GetConstantCount() const { return m_constantCount; }
    void SetConstantCount(int32_t count);
    CExtensionConstant* GetConstant(int32_t index) const;

private:
    char* m_pFileName = nullptr;
    int32_t m_kind = 0;
    char* m_pInit = nullptr;
    char* m_pFinal = nullptr;
    int32_t m_functionCapacity = 0;
    CExtensionFunction** m_pFunctions = nullptr;
    int32_t m_functionCount = 0;
    int32_t m_constantCapacity = 0;
    CExtensionConstant** m_pConstants = nullptr;
    int32_t m_constantCount = 0;
};

class CExtensionPackage {
public:
    // Named "temp%d" (a random number below 999) until the reader names it.
    CExtensionPackage();
    virtual ~CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;

    const char* GetName() const { return m_pName; }
    void SetName(const char* name);
    const char* GetSecondText() const { return m_pSecond; }
    void SetSecondText(const char* text);
    const char* GetThirdText() const { return m_pThird; }
    void SetThirdText(const char* text);

    int32_t GetFileCount() const { return m_fileCount; }
    // Deletes the files beyond the count and makes empty ones up to it.
    void SetFileCount(int32_t count);
    CExtensionFile* GetFile(int32_t index) const;

    // The first function of that exact name over the files in order; null when none.
    CExtensionFunction* FindFunction(const char* name) const;

private:
    char* m_pSecond = nullptr;
    char* m_pName = nullptr;
    char* m_pThird = nullptr;
    int32_t m_fileCapacity = 0;
    CExtensionFile** m_pFiles = nullptr;
    int32_t m_fileCount = 0;
};

// What the initialisation and finalisation runs need of the runner: the
// temporary instance they run as (at 0, 0 with id 0 and object 0, in no list).
struct ExtensionHooks {
    CInstance* (*createTempInstance)() = nullptr;
    void (*destroyTempInstance)(CInstance* instance) = nullptr;
};
ExtensionHooks Extension_SetHooks(const ExtensionHooks& hooks);

// Reads the chunk (offsets count from the image's start; every one is
// checked). A malformed chunk logs why and gives false, leaving no packages.
// The previous packages and id tables are freed first.
bool Extension_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize);
// Drops the "UlvoForge" package, makes the id tables and binds every
// function; true.
bool Extension_Prepare();
// The id of the first function of that exact name, -1 when none.
int32_t Extension_FindFunction(const char* name);
// False for an id outside the tables (the result untouched) or a kind that
// runs nothing; true after an external call (its result) or a script-file
// function (which runs nothing).
bool Extension_Call(int32_t id, int32_t argCount, RValue* args, RValue* result);
// Each file's initialisation (finalisation) function: a script of that name,
// else an extension function of its package. False after a fatal error.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
// Frees the packages and the id tables.
void Extension_Free();

// The package table and id tables, as the binding left them.
int32_t Extension_PackageCount();
CExtensionPackage* Extension_Package(int32_t index);
// The highest bound id; -1 before binding.
int32_t Extension_MaxId();
int32_t Extension_ExternalId(int32_t id);
int32_t Extension_FunctionKind(int32_t id);
CExtensionFunction* Extension_Function(int32_t id);
