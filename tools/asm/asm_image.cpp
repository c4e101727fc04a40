/*
 * Serialises an assembled module into two byte buffers and points the engine's tables at them.
 * Load writes texts, then code entries, then the tables, because each later part stores offsets
 * returned by earlier writes. Only when the bytes are complete does it hand out pointers and fill
 * the name, script and string tables. The destructor takes that shared engine state down again
 * while the buffers still exist.
 */
#include "asm/asm_image.h"

#include <algorithm>
#include <cstring>

#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

// Appends little-endian values to a vector it only refers to, so the vector must outlive it. U32
// and Text return the offset at which they began writing, which is how later tables learn where
// earlier data lies.
class Bytes {
public:
    explicit Bytes(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    uint32_t U32(uint32_t value) {
        uint32_t at = Size();
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return at;
    }
    void U16(uint16_t value) {
        m_bytes.push_back(static_cast<uint8_t>(value));
        m_bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    uint32_t Text(const std::string& text) {
        uint32_t at = Size();
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        return at;
    }
    void Align() {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    void Append(const uint8_t* data, size_t size) { m_bytes.insert(m_bytes.end(), data, data + size); }

private:
    std::vector<uint8_t>& m_bytes;
};

}  // namespace

// Does nothing unless Load got as far as installing the image. The code records go first, while
// the image is still set; the global object is detached before it is freed, if it is still the
// current one.
AsmImage::~AsmImage() {
    if (!m_installed) return;
    m_codes.clear();
    VM_SetStringTable(nullptr, 0);
    if (Variable_GlobalObject() == m_global) Variable_SetGlobalObject(nullptr);
    QVObjectBase_Free(m_global);
    Script_Free();
    Variable_FreeNames();
    Code_SetImage(nullptr);
}

// Call it once per object, as the buffers are appended to and not cleared. A text that fails to
// assemble returns before the image is installed or the engine's tables are changed.
bool AsmImage::Load(const std::string& text, std::string* error) {
    AsmHost host;
    host.builtinFunction = [](const std::string& name) {
        int32_t id = -1;
        return Builtin_Find(name.c_str(), &id) && id < BUILTIN_SCRIPT_ID_BASE ? id : -1;
    };
    host.builtinVariable = [](const std::string& name) { return BuiltinVariable_Find(name.c_str()); };
    if (!Asm_Assemble(text, host, &m_module, error)) return false;

    Bytes image(m_image);
    image.U32(0);  // an offset of 0 names no text
    std::vector<uint32_t> names;
    for (const AsmCode& code : m_module.codes)
        names.push_back(image.Text(code.name));
    std::vector<uint32_t> localNames;
    for (const AsmCode& code : m_module.codes)
        for (const std::string& name : code.localNames)
            localNames.push_back(image.Text(name));
    std::vector<uint32_t> scriptNames;
    for (const AsmScript& script : m_module.scripts)
        scriptNames.push_back(image.Text(script.name));
    image.Align();

    // CODE entries of the newer format: name, length, locals, arguments, the
    // bytecode's offset from byte 12 of the entry, flags.
    std::vector<uint32_t> entries;
    int maxLocals = 0;
    for (size_t i = 0; i < m_module.codes.size(); ++i) {
        const AsmCode& code = m_module.codes[i];
        uint32_t words = image.Size();
        image.Append(m_module.CodeBytes(code), static_cast<size_t>(code.length));
        uint32_t entry = image.U32(names[i]);
        image.U32(static_cast<uint32_t>(code.length));
        image.U16(static_cast<uint16_t>(code.localCount));
        image.U16(static_cast<uint16_t>(code.argumentCount));
        // Counted from this offset field itself, and negative since the bytecode precedes its
        // entry: 8 bytes at 100 put the entry at 108, so 100 - (108 + 12) = -20, stored as its
        // 32-bit two's complement.
        image.U32(static_cast<uint32_t>(static_cast<int64_t>(words) - (static_cast<int64_t>(entry) + 12)));
        image.U32(0);
        entries.push_back(entry);
        maxLocals = std::max(maxLocals, code.localCount);
    }
    uint32_t table = image.Size();
    for (uint32_t entry : entries)
        image.U32(entry);

    uint32_t locals = image.Size();
    image.U32(static_cast<uint32_t>(m_module.codes.size()));
    // Runs on across codes, matching the flat order in which localNames was filled: after a first
    // code with 2 locals, the next one starts at index 2.
    size_t nameAt = 0;
    for (size_t i = 0; i < m_module.codes.size(); ++i) {
        image.U32(static_cast<uint32_t>(m_module.codes[i].localNames.size()));
        image.U32(names[i]);
        for (size_t j = 0; j < m_module.codes[i].localNames.size(); ++j) {
            image.U32(static_cast<uint32_t>(j));
            image.U32(localNames[nameAt++]);
        }
    }
    uint32_t localsEnd = image.Size();

    std::vector<uint32_t> scriptEntries;
    for (size_t i = 0; i < m_module.scripts.size(); ++i) {
        scriptEntries.push_back(image.U32(scriptNames[i]));
        image.U32(static_cast<uint32_t>(m_module.scripts[i].code));
    }
    Bytes chunk(m_scripts);
    chunk.U32(static_cast<uint32_t>(scriptEntries.size()));
    for (uint32_t entry : scriptEntries)
        chunk.U32(entry);

    // m_image must not grow from here on: an append could move the buffer and leave the pointers
    // handed out below stale.
    CodeImageInfo info;
    info.image = m_image.data();
    info.imageSize = m_image.size();
    info.codeTableOffset = table;
    info.codeCount = static_cast<uint32_t>(m_module.codes.size());
    info.newFormat = true;
    Code_SetImage(&info);
    // Set before the steps that can still fail, so that the destructor also undoes a partial
    // installation.
    m_installed = true;

    Variable_FreeNames();
    Variable_SetNewFormat(true);
    Variable_AllocNameTables(static_cast<int>(m_module.globalNames.size()),
                             static_cast<int>(m_module.instanceNames.size()));
    for (size_t i = 0; i < m_module.globalNames.size(); ++i)
        Variable_DefineName(m_module.globalNames[i].c_str(), -5, static_cast<int32_t>(i));
    for (size_t i = 0; i < m_module.instanceNames.size(); ++i)
        Variable_DefineName(m_module.instanceNames[i].c_str(), -1, static_cast<int32_t>(i));
    if (!Variable_ReadLocalNames(m_image.data() + locals, localsEnd - locals, m_image.data(), m_image.size())) {
        *error = "the code-locals table was refused";
        return false;
    }
    Script_Free();
    if (!Script_Load(m_scripts.data(), m_scripts.size(), m_image.data(), m_image.size()) || !Script_Prepare()) {
        *error = "the scripts were refused";
        return false;
    }
    for (size_t i = 0; i < m_module.codes.size(); ++i) {
        m_codes.push_back(std::make_unique<CCode>(static_cast<int>(i), false));
        m_codePointers.push_back(m_codes.back().get());
    }
    // The pointers borrow from m_module.strings, which must stay unchanged while the table is
    // installed; null marks an entry without text.
    for (const auto& s : m_module.strings)
        m_strings.push_back(s.has_value() ? s->c_str() : nullptr);
    VM_SetStringTable(m_strings.data(), static_cast<int>(m_strings.size()));
    VM_SetGameLocalCount(maxLocals);
    // One size covers both name tables: 3 instance and 5 global names give 5 slots, and no names
    // at all still give 1 below.
    int slots = static_cast<int>(std::max(m_module.instanceNames.size(), m_module.globalNames.size()));
    m_global = QVObjectBase_Alloc(std::max(slots, 1), VALUE_UNSET);
    Variable_SetGlobalObject(m_global);
    return true;
}

CCode* AsmImage::Code(const std::string& name) const {
    // After a refused Load m_codes may be shorter than the module's list, hence the second bound.
    // With duplicate names the first entry wins.
    for (size_t i = 0; i < m_module.codes.size() && i < m_codes.size(); ++i) {
        if (m_module.codes[i].name == name) return m_codes[i].get();
    }
    return nullptr;
}

int AsmImage::InstanceSlots() const {
    return std::max(static_cast<int>(m_module.instanceNames.size()), 1);
}

int AsmImage::InstanceIndex(const std::string& name) const {
    for (size_t i = 0; i < m_module.instanceNames.size(); ++i)
        if (m_module.instanceNames[i] == name) return static_cast<int>(i);
    return -1;
}
