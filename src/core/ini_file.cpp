/*
 * Parses INI text into linked sections and keys, looks them up, edits them and renders them as
 * text again. Parse takes the text LoadFromString left in m_text, or has ReadFile fetch it, and
 * ReadSection and ReadKey then move one shared cursor, m_position, through it. The text is dropped
 * when parsing ends, so look-ups and edits work on the lists alone. Edits set m_dirty, and the
 * file changes only through WriteText, which WriteString's flush command also calls; destroying
 * the object does not save.
 */
#include "core/ini_file.h"

#include <climits>
#include <cstring>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/text_util.h"

namespace {

// Comment marks count as blanks so that SkipSpace stops on them and can consume the comment. The
// same rule trims the end of key names: "name # = 1" gives the key "name".
bool IsSpaceClass(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ';';
}

bool HasLineBreak(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

// The strings belong to the memory manager but the node comes from new, so each must be released
// its own way.
void FreeKey(IniKey* key) {
    MemoryManager_Free(key->name);
    MemoryManager_Free(key->value);
    delete key;
}

void FreeSection(IniSection* section) {
    IniKey* key = section->firstKey;
    while (key != nullptr) {
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
    MemoryManager_Free(section->name);
    delete section;
}

// atoi as the C library reads it, but saturating instead of overflowing.
int ParseInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Stopping just past the limit keeps value from overflowing however many digits follow.
        // "-2147483648" reaches 2147483648, which is not over the limit, and negates to exactly
        // INT_MIN; "99999999999" stops at 9999999999 and gives INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName, bool log) {
    if (fileName != nullptr) m_fileName = Text_Copy(fileName);
    if (log) {
        // Must come before Parse, which frees the text and resets m_textLength. When this read
        // succeeds, Parse finds m_text set and does not read again.
        ReadFile();
        // Only the size: INI files may hold secrets.
        DebugConsole->Output("%s file size: %d bytes\n", m_fileName != nullptr ? m_fileName : "", m_textLength);
    }
    Parse();
}

IniFile::~IniFile() {
    FreeSections();
    FreeText();
    MemoryManager_Free(m_fileName);
}

void IniFile::FreeSections() {
    IniSection* section = m_firstSection;
    while (section != nullptr) {
        IniSection* next = section->next;
        FreeSection(section);
        section = next;
    }
    m_firstSection = nullptr;
}

void IniFile::FreeText() {
    MemoryManager_Free(m_text);
    m_text = nullptr;
    m_textLength = 0;
}

// The loaded block becomes m_text and is released by FreeText. LoadSave_ReadWholeFile adds no
// terminator, so the parser has to stop at m_textLength.
void IniFile::ReadFile() {
    if (m_text != nullptr || m_fileName == nullptr) return;
    int64_t size = 0;
    void* data = LoadSave_SaveFileExists(m_fileName) ? LoadSave_ReadSaveFile(m_fileName, &size)
                                                     : LoadSave_ReadBundleFile(m_fileName, &size);
    if (data == nullptr) return;
    if (size > INT32_MAX) {
        MemoryManager_Free(data);
        return;
    }
    m_text = static_cast<char*>(data);
    m_textLength = static_cast<int32_t>(size);
}

// A null text returns false but leaves the sections parsed earlier in place. Loading does not
// touch m_dirty, so it does not by itself make WriteText write the file.
bool IniFile::LoadFromString(const char* text) {
    FreeText();
    if (text == nullptr) return false;
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX)) return false;
    m_text = Text_CopyBytes(text, length);
    m_textLength = static_cast<int32_t>(length);
    return Parse();
}

bool IniFile::IsSpaceAt(int32_t position) const {
    return position >= 0 && position < m_textLength && IsSpaceClass(m_text[position]);
}

// Comments run from '#' or ';' to the end of the line; blank lines and
// indentation are passed over. Line feeds (and comments) count lines.
void IniFile::SkipSpace() {
    while (IsSpaceAt(m_position)) {
        char c = m_text[m_position];
        if (c == '#' || c == ';') {
            while (m_position < m_textLength && m_text[m_position] != '\n' && m_text[m_position] != '\r') {
                ++m_position;
            }
            // A comment ended by a line feed adds two to m_line, once here and once below. ReadKey
            // only asks whether the number moved.
            ++m_line;
            if (m_position >= m_textLength) return;
        }
        if (m_text[m_position] == '\n') ++m_line;
        ++m_position;
    }
}

// Passes over whatever stands before the next '[', which is how Parse ignores text ahead of the
// first section. A header without ']' runs the cursor to the end and gives null.
IniSection* IniFile::ReadSection() {
    SkipSpace();
    while (m_position < m_textLength && m_text[m_position] != '[')
        ++m_position;
    if (m_position >= m_textLength) return nullptr;
    int32_t start = ++m_position;
    while (m_position < m_textLength && m_text[m_position] != ']')
        ++m_position;
    if (m_position >= m_textLength) return nullptr;
    auto* section =
        new IniSection{nullptr, nullptr, Text_CopyBytes(m_text + start, static_cast<size_t>(m_position - start))};
    ++m_position;
    return section;
}

// Null means that the cursor is on a '[' or at the end, that no '=' was left, which also moves it
// to the end, or that the value is missing from its line. Nothing has been allocated by then.
IniKey* IniFile::ReadKey() {
    SkipSpace();
    if (m_position >= m_textLength || m_text[m_position] == '[') return nullptr;
    int32_t nameStart = m_position;
    while (m_position < m_textLength && m_text[m_position] != '=')
        ++m_position;
    if (m_position >= m_textLength) return nullptr;
    int32_t nameEnd = m_position;
    while (nameEnd > nameStart && IsSpaceClass(m_text[nameEnd - 1]))
        --nameEnd;
    ++m_position;

    // A value must stand on the line of its '='.
    int32_t line = m_line;
    SkipSpace();
    // Only blanks or a comment followed the '='. With "a=" on one line and "b=2" on the next, a
    // gives no key and the cursor is left on b for the next call.
    if (m_line != line) return nullptr;

    char quote = '\0';
    if (m_position < m_textLength && (m_text[m_position] == '"' || m_text[m_position] == '\'')) {
        quote = m_text[m_position++];
    }
    int32_t valueStart = m_position;
    while (m_position < m_textLength) {
        char c = m_text[m_position];
        if (c == '\r' || c == '\n') break;
        // Inside quotes '#' and ';' belong to the value and only the same quote ends it. Unquoted,
        // "5 ; note" stops at the ';' and is trimmed to "5" below; the next SkipSpace consumes the
        // note.
        if (quote != '\0' ? c == quote : (c == '#' || c == ';')) break;
        ++m_position;
    }
    int32_t valueEnd = m_position;
    bool closed = quote != '\0' && m_position < m_textLength && m_text[m_position] == quote;
    while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t'))
        --valueEnd;
    if (closed) {
        ++m_position;
        while (m_position < m_textLength && m_text[m_position] != '\n' && m_text[m_position] != '\r')
            ++m_position;
    }
    return new IniKey{nullptr, Text_CopyBytes(m_text + nameStart, static_cast<size_t>(nameEnd - nameStart)),
                      Text_CopyBytes(m_text + valueStart, static_cast<size_t>(valueEnd - valueStart))};
}

bool IniFile::Parse() {
    if (m_text == nullptr) ReadFile();
    if (m_text == nullptr) return false;
    FreeSections();
    m_position = 0;
    m_line = 0;
    if (m_textLength >= 3 && static_cast<unsigned char>(m_text[0]) == 0xEF &&
        static_cast<unsigned char>(m_text[1]) == 0xBB && static_cast<unsigned char>(m_text[2]) == 0xBF) {
        m_position = 3;
    }
    IniSection* current = ReadSection();
    m_firstSection = current;
    // Each pass moves the cursor: ReadKey consumes a key, passes a missing value or runs to the
    // end, and when it stops on '[' ReadSection goes beyond it. Without that progress the loop
    // would not end.
    while (current != nullptr && m_position < m_textLength) {
        if (IniKey* key = ReadKey()) {
            key->next = current->firstKey;
            current->firstKey = key;
            continue;
        }
        if (m_position < m_textLength && m_text[m_position] == '[') {
            IniSection* section = ReadSection();
            if (section == nullptr) break;
            section->next = m_firstSection;
            m_firstSection = section;
            current = section;
        }
    }
    FreeText();
    return true;
}

IniSection* IniFile::FindSection(const char* name) const {
    if (name == nullptr) return nullptr;
    for (IniSection* s = m_firstSection; s != nullptr; s = s->next) {
        if (std::strcmp(s->name, name) == 0) return s;
    }
    return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (IniKey* k = s->firstKey; k != nullptr; k = k->next) {
        if (std::strcmp(k->name, key) == 0) return k;
    }
    return nullptr;
}

// The result is the key's own buffer, not a copy. It lasts until the key is written or deleted, or
// the content is parsed again.
const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue) const {
    IniKey* k = FindKey(section, key);
    return k != nullptr ? k->value : defaultValue;
}

int IniFile::ReadInt(const char* section, const char* key, int defaultValue) const {
    IniKey* k = FindKey(section, key);
    return k != nullptr ? ParseInt(k->value) : defaultValue;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
    // Set before the command check, so a flush writes a named file even when nothing was edited.
    m_dirty = true;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0) {
            MemoryManager_Free(WriteText());
        }
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    if (HasLineBreak(section) || std::strchr(section, ']') != nullptr) return false;
    // The reader skips blanks before a name, so a key that starts with '[' after
    // them would come back as a section header.
    const char* keyStart = key;
    while (IsSpaceClass(*keyStart))
        ++keyStart;
    if (HasLineBreak(key) || std::strchr(key, '=') != nullptr || *keyStart == '[') return false;

    IniKey* k = FindKey(section, key);
    if (k == nullptr) {
        IniSection* s = FindSection(section);
        if (s == nullptr) {
            s = new IniSection{m_firstSection, nullptr, Text_Copy(section != nullptr ? section : "")};
            m_firstSection = s;
        }
        k = new IniKey{s->firstKey, Text_Copy(key != nullptr ? key : ""), nullptr};
        s->firstKey = k;
    }
    MemoryManager_Free(k->value);
    const char* text = value != nullptr ? value : "";
    k->value = Text_CopyBytes(text, std::strcspn(text, "\r\n"));
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    // link addresses the pointer that leads to the node, so the first key needs no special case.
    // Only the first match goes: after parsing a=1 and then a=2, deleting a removes 2, and
    // look-ups find 1.
    for (IniKey** link = &s->firstKey; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, key) == 0) {
            IniKey* found = *link;
            *link = found->next;
            FreeKey(found);
            m_dirty = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* name) {
    if (name == nullptr) return false;
    for (IniSection** link = &m_firstSection; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, name) == 0) {
            IniSection* found = *link;
            *link = found->next;
            FreeSection(found);
            m_dirty = true;
            return true;
        }
    }
    return false;
}

char* IniFile::WriteText() {
    size_t length = 0;
    for (IniSection* s = m_firstSection; s != nullptr; s = s->next) {
        // The 4 covers the brackets, CR and LF; the 5 for a key covers '=', two quotes, CR and LF.
        // Section "s" with a=1 takes 5 + 7 = 12 bytes. The sums must match the put calls, which do
        // not check for room.
        length += std::strlen(s->name) + 4;
        for (IniKey* k = s->firstKey; k != nullptr; k = k->next) {
            length += std::strlen(k->name) + std::strlen(k->value) + 5;
        }
    }
    char* text = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, true));
    char* p = text;
    auto put = [&p](const char* bytes, size_t count) {
        std::memcpy(p, bytes, count);
        p += count;
    };
    // Walks from the head, so parsed sections and keys come out in the reverse of their order in
    // the text.
    for (IniSection* s = m_firstSection; s != nullptr; s = s->next) {
        put("[", 1);
        put(s->name, std::strlen(s->name));
        put("]\r\n", 3);
        for (IniKey* k = s->firstKey; k != nullptr; k = k->next) {
            put(k->name, std::strlen(k->name));
            put("=\"", 2);
            put(k->value, std::strlen(k->value));
            put("\"\r\n", 3);
        }
    }
    *p = '\0';
    if (m_dirty) {
        if (m_fileName != nullptr) LoadSave_WriteFile(m_fileName, text, static_cast<int64_t>(length));
        m_dirty = false;
    }
    return text;
}
