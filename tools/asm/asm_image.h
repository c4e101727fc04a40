// Lays out an assembled module the way a data image holds it (CODE entries
// of the newer format, the SCPT chunk, the code-locals table, the variable
// names and the string table) and installs it in the engine, so that its
// code records and scripts run as they would from a game's image.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asm/asm.h"

class CCode;
struct QVObjectBase;

class AsmImage {
public:
    AsmImage() = default;
    ~AsmImage();
    AsmImage(const AsmImage&) = delete;
    AsmImage& operator=(const AsmImage&) = delete;

    // Assembles text (builtin names resolved through the engine's registries)
    // and installs the result: the code image, the variable-name tables, the
    // scripts, the string table, the game's local count and a global object.
    // False with a reason in error when the text or the image is refused.
    bool Load(const std::string& text, std::string* error);

    // The code record of a code entry (a script's entry included), null when absent.
    CCode* Code(const std::string& name) const;
    const std::vector<CCode*>& Codes() const { return m_codePointers; }
    const AsmModule& Module() const { return m_module; }
    // Slots an instance needs for the module's instance variables (at least 1).
    int InstanceSlots() const;
    int InstanceIndex(const std::string& name) const;

private:
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_scripts;
    AsmModule m_module;
    std::vector<std::unique_ptr<CCode>> m_codes;
    std::vector<CCode*> m_codePointers;
    std::vector<const char*> m_strings;
    QVObjectBase* m_global = nullptr;
    bool m_installed = false;
};
