// IniFile: INI text in memory. Sections and their keys are singly linked
// lists with new nodes pushed at the head, so lookups find the newest node of
// a name, which after parsing is its later occurrence in the text. Names are
// compared byte for byte. Files are found and written through the save-area
// rules; the text is written back only when something changed.
#pragma once

#include <cstdint>

struct IniKey {
    IniKey* next;
    char* name;
    char* value;
};

struct IniSection {
    IniSection* next;
    IniKey* firstKey;
    char* name;
};

class IniFile {
public:
    // An INI without a file name and without content (ini_open_from_string).
    IniFile();
    // Keeps a copy of the name and parses the file, read from the save area
    // when it is there, else from the game folder; a missing file gives no
    // sections. With log set the name and size go to the debug console.
    IniFile(const char* fileName, bool log);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Replaces the content by a copy of the text and parses it.
    bool LoadFromString(const char* text);
    bool LoadFromText(const char* text) { return LoadFromString(text); }
    // Parses the loaded text (reading the file when none is loaded yet); false
    // when there is no text. The text is freed afterwards.
    bool Parse();

    IniSection* FindSection(const char* name) const;
    IniKey* FindKey(const char* section, const char* key) const;
    const char* ReadString(const char* section, const char* key, const char* defaultValue) const;
    // The value as atoi reads it (white space, sign, digits; saturating), or
    // the default when the key is absent.
    int ReadInt(const char* section, const char* key, int defaultValue) const;

    // Sets a key, creating it and its section when missing. Section
    // "SYSTEM_COMMAND" with key "INI_FILE_FLUSH" and value "NOW" writes the
    // file at once instead. A value keeps only the text before its first line
    // break (a value never spans lines); a section name holding ']' or a line
    // break, or a key name holding '=' or a line break or starting with '[',
    // could not be read back as written and is refused.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* name);

    // New text of the whole INI ("[name]" lines, then name="value" lines, CR
    // LF line ends); when the INI has a file name and changed, also writes it
    // to the save area. The caller frees the text.
    char* WriteText();

    IniSection* GetFirstSection() const { return m_firstSection; }
    const char* GetFileName() const { return m_fileName; }
    bool IsDirty() const { return m_dirty; }

private:
    void ReadFile();
    void FreeSections();
    void FreeText();
    bool IsSpaceAt(int32_t position) const;
    void SkipSpace();
    IniSection* ReadSection();
    IniKey* ReadKey();

    char* m_fileName = nullptr;
    int32_t m_textLength = 0;
    IniSection* m_firstSection = nullptr;
    int32_t m_position = 0;
    char* m_text = nullptr;
    int32_t m_line = 0;
    bool m_dirty = false;
};
