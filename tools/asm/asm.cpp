/*
 * Turns assembler text into a module: a blob of 32-bit words, the code entries lying in it, and
 * the name and string tables those words index. One pass numbers the scripts; a second takes each
 * line through Tokenize and Line to Directive or Instruction, which append to the module. Uses of
 * labels are written unfinished and kept as fixups, which EndCode completes when the code entry
 * closes. The methods share the module, the label map and the line number, and an error in the
 * second pass ends the run. AsmListNames goes the other way, from ids and indexes back to text.
 */
#include "asm/asm.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

// The quoted flag separates a string from a bare word with the same letters: "null" in quotes is a
// four-letter string, while bare null asks for a null entry. A quoted token may be empty; a bare
// one has at least one character.
struct Token {
    std::string text;
    bool quoted = false;
};

// A word in the blob that waits for the position of a label. The place is kept as an index, since
// the blob may move in memory as it grows.
struct Fixup {
    int wordPos;  // blob position of the branch word
    std::string label;
    // The line that used the label. The label is found missing when the code entry ends, and the
    // error must still point back here.
    int line;
    // A popenv early exit keeps its marker byte; the label fills the low half only.
    bool exitMarker = false;
    // "push.i @label": the operand word at wordPos receives the label's
    // position within its code entry.
    bool position = false;
};

struct Form {
    uint32_t topByte;
    int suffixes;  // type suffixes the mnemonic carries
};

// Reads the number of type suffixes from the bits of the top byte. Example: 0xc0 has 0x80 set and
// 0x20 clear, so it takes one; 0x45 has neither and takes two; 0xff has 0x20 set and takes none.
int SuffixCount(uint32_t topByte) {
    if ((topByte & 0x20) != 0) return 0;  // branch forms print none
    return (topByte & 0x80) != 0 ? 1 : 2;
}

// Maps each mnemonic to its top bytes, built once on first use. A name may stand for several
// forms, hence a multimap; equal names keep the order of opcodes.def, and Instruction takes the
// first of them.
const std::multimap<std::string, uint32_t>& FormsByName() {
    static const std::multimap<std::string, uint32_t> forms = [] {
        std::multimap<std::string, uint32_t> m;
#define VM_FORM(topByte, name) m.emplace(name, topByte);
#include "script/opcodes.def"
        return m;
    }();
    return forms;
}

// Turns a suffix into the four-bit type number of the instruction word. The place in the table is
// the number, so "d" is 0 and "ds" is 7; reordering the table would change the words produced.
bool ParseType(const std::string& suffix, uint32_t* type) {
    static const char* const names[] = {"d", "f", "i", "l", "b", "v", "s", "ds"};
    for (uint32_t i = 0; i < 8; ++i) {
        if (suffix == names[i]) {
            *type = i;
            return true;
        }
    }
    if (suffix == "e") {
        *type = VMTYPE_NONE;
        return true;
    }
    // A plain number stands for a type without a letter. The limit of 15 keeps it inside its four
    // bits, and an empty suffix, as in a mnemonic that ends in a dot, is refused because no digit
    // is read.
    unsigned value = 0;
    auto result = std::from_chars(suffix.data(), suffix.data() + suffix.size(), value);
    if (result.ec != std::errc() || result.ptr != suffix.data() + suffix.size() || value > 15) return false;
    *type = value;
    return true;
}

// Reads an optional sign and then decimal or 0x digits, and refuses text with anything left over.
// The digits are read as an unsigned magnitude, so the lowest int64_t can be written, and a 64-bit
// pattern such as 0xffffffffffffffff is accepted and comes out as -1.
bool ParseInt64(const std::string& text, int64_t* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal and then fails at the x.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint64_t magnitude = 0;
    auto result = std::from_chars(p, end, magnitude, base);
    if (p == end || result.ec != std::errc() || result.ptr != end) return false;
    if (negative) {
        // The magnitude may reach 2^63 exactly, which negates to the lowest int64_t; one more
        // would not fit.
        if (magnitude > (uint64_t{1} << 63)) return false;
        *out = static_cast<int64_t>(0 - magnitude);
    } else {
        *out = static_cast<int64_t>(magnitude);
    }
    return true;
}

// Reads a number in a form that does not depend on the locale. The text must be used up, so "1.5x"
// is refused.
bool ParseDouble(const std::string& text, double* out) {
    if (text == "inf" || text == "+inf") {
        *out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "-inf") {
        *out = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "nan") {
        *out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    const char* p = text.data();
    // std::from_chars takes a leading minus but no plus, so the plus is stepped over first.
    if (!text.empty() && *p == '+') ++p;
    auto result = std::from_chars(p, text.data() + text.size(), *out);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A letter or underscore followed by letters, digits or underscores. The casts are needed because
// the cctype functions are undefined for negative char values.
bool IsIdentifier(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return true;
}

// Holds the state of one assembly. Run does not reset the line number or the code state, so an
// object serves for one run; Asm_Assemble makes a new one each time.
class Assembler {
public:
    Assembler(const std::string& text, const AsmHost& host, AsmModule* module)
        : m_text(text), m_host(host), m_module(module) {}

    bool Run(std::string* error);

private:
    bool Fail(const std::string& message);
    bool Tokenize(const std::string& line, std::vector<Token>* tokens);
    bool Line(std::vector<Token> tokens, int lineStart);
    bool Directive(const std::vector<Token>& tokens);
    bool Instruction(const std::vector<Token>& tokens, int lineStart);
    bool BeginCode(const std::string& name, bool script);
    bool EndCode();
    AsmCode& Current();

    bool Integer(const Token& token, int64_t low, int64_t high, int64_t* out);
    int NameIndex(std::vector<std::string>& table, const std::string& name);
    int StringIndex(const Token& token, bool debug);
    bool VariableReference(const std::vector<Token>& tokens, size_t* at, int defaultScope, uint32_t* ref,
                           int32_t* scopeLow);
    bool FunctionId(const Token& token, int32_t* id);
    void Emit32(uint32_t value);
    void Emit64(uint64_t value);

    // A reference to the caller's text. Run clears the module before reading this, so the text
    // must not be a string that lives inside that module.
    const std::string& m_text;
    const AsmHost& m_host;
    AsmModule* m_module;
    // Counted from 1 in the main pass; it is still 0 while the scripts are being numbered.
    int m_line = 0;
    std::string m_error;
    bool m_inCode = false;
    // Label positions in the blob, for the current code entry alone. Names may repeat in another
    // entry, and a branch cannot reach a label outside its own.
    std::map<std::string, int> m_labels;
    std::vector<Fixup> m_fixups;
    int m_declaredLocals = 0;
};

// Records the message with the current line and returns false, so that callers can write "return
// Fail(...)" and pass the failure straight up to Run.
bool Assembler::Fail(const std::string& message) {
    m_error = "line " + std::to_string(m_line) + ": " + message;
    return false;
}

// There must be at least one code entry. The reference lasts until BeginCode adds another, which
// may move the vector's contents.
AsmCode& Assembler::Current() {
    return m_module->codes.back();
}

// Writes the low byte first whatever the machine: 0x45250001 becomes the bytes 01 00 25 45.
void Assembler::Emit32(uint32_t value) {
    for (int i = 0; i < 4; ++i)
        m_module->blob.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Assembler::Emit64(uint64_t value) {
    Emit32(static_cast<uint32_t>(value));
    Emit32(static_cast<uint32_t>(value >> 32));
}

// Splits one line into tokens. Spaces, tabs and commas separate alike, so commas between operands
// are optional, and a carriage return is dropped so that files with Windows line ends read the
// same.
bool Assembler::Tokenize(const std::string& line, std::vector<Token>* tokens) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A semicolon starts a comment here; inside quotes the loop below takes it as an ordinary
        // character.
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    token.text += d;
                    continue;
                }
                // A backslash at the very end of the line has nothing to escape, so the string
                // counts as unterminated.
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                    case 'n':
                        token.text += '\n';
                        break;
                    case 'r':
                        token.text += '\r';
                        break;
                    case 't':
                        token.text += '\t';
                        break;
                    case '0':
                        token.text += '\0';
                        break;
                    case 'x': {
                        unsigned value = 0;
                        // Reads one or two hex digits and never more: "\x41B" is the character
                        // 0x41 followed by B. The position then moves by the digits actually used.
                        auto result =
                            std::from_chars(line.data() + i, line.data() + std::min(i + 2, line.size()), value, 16);
                        if (result.ec != std::errc()) return Fail("bad \\x escape");
                        i = static_cast<size_t>(result.ptr - line.data());
                        token.text += static_cast<char>(value);
                        break;
                    }
                    default:
                        // An escape without a meaning of its own gives the character itself, which
                        // is how a quote or a backslash gets into a string.
                        token.text += e;
                        break;
                }
            }
            if (!closed) return Fail("unterminated string");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';' &&
                   line[i] != '\r')
                token.text += line[i++];
        }
        tokens->push_back(std::move(token));
    }
    return true;
}

// A quoted number is refused, and the bounds are inclusive. Callers that fill a 16-bit or 32-bit
// field often pass the lowest signed and the highest unsigned value, so that both spellings of a
// bit pattern are accepted.
bool Assembler::Integer(const Token& token, int64_t low, int64_t high, int64_t* out) {
    if (token.quoted || !ParseInt64(token.text, out)) return Fail("expected an integer, found '" + token.text + "'");
    if (*out < low || *out > high)
        return Fail("integer " + token.text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return true;
}

// Returns the index of the name and adds it at the end when it is new. Indexes already handed out
// stay valid because nothing is removed or sorted. It also means that a first use declares a
// variable.
int Assembler::NameIndex(std::vector<std::string>& table, const std::string& name) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == name) return static_cast<int>(i);
    }
    table.push_back(name);
    return static_cast<int>(table.size() - 1);
}

// Debug strings have a table of their own. In the ordinary table null entries are stepped over, so
// a quoted empty string does not share an index with null.
int Assembler::StringIndex(const Token& token, bool debug) {
    if (debug) return NameIndex(m_module->debugStrings, token.text);
    auto& strings = m_module->strings;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (strings[i].has_value() && *strings[i] == token.text) return static_cast<int>(i);
    }
    strings.emplace_back(token.text);
    return static_cast<int>(strings.size() - 1);
}

// Opens a code entry and closes the one before it, so the source needs no end marker. Names are
// unique across .code and .script together.
bool Assembler::BeginCode(const std::string& name, bool script) {
    // The previous entry must be closed before the labels and fixups are cleared below, or its
    // branches would keep their unfinished words.
    if (m_inCode && !EndCode()) return false;
    if (!IsIdentifier(name)) return Fail("bad code name '" + name + "'");
    if (m_module->FindCode(name) != nullptr) return Fail("code '" + name + "' defined twice");
    while (m_module->blob.size() % 4 != 0)
        m_module->blob.push_back(0);
    AsmCode code;
    code.name = name;
    code.offset = static_cast<int>(m_module->blob.size());
    m_module->codes.push_back(std::move(code));
    // Run numbered the script in its first pass; here that entry learns which code it runs. The
    // new code has just been added, so its index is the last one.
    if (script)
        m_module->scripts[static_cast<size_t>(m_module->FindScript(name))].code =
            static_cast<int>(m_module->codes.size() - 1);
    m_inCode = true;
    m_labels.clear();
    m_fixups.clear();
    m_declaredLocals = 0;
    return true;
}

// Completes the words that wait for labels, then fixes the length and the number of locals. Both
// passes over labels, forward and backward, work alike because every label of the entry is known
// by now.
bool Assembler::EndCode() {
    AsmCode& code = Current();
    for (const Fixup& fixup : m_fixups) {
        auto it = m_labels.find(fixup.label);
        if (it == m_labels.end()) {
            // Moves the reported line back to the use of the label, since the end of the entry may
            // be far below it.
            m_line = fixup.line;
            return Fail("unknown label '" + fixup.label + "'");
        }
        if (fixup.position) {
            // A pushed label is a byte distance from the start of the code entry. Example: an
            // entry at 32 with the label at 44 stores 12.
            auto at = static_cast<uint32_t>(it->second - code.offset);
            std::memcpy(m_module->blob.data() + fixup.wordPos, &at, sizeof at);
            continue;
        }
        // A branch counts in words from the branch word itself. Example: a branch at byte 16 to a
        // label at byte 8 gives (8 - 16) / 4 = -2, stored in 23 bits as 0x7ffffe.
        int offsetWords = (it->second - fixup.wordPos) / 4;
        uint32_t w = VM_ReadWord(m_module->blob.data() + fixup.wordPos);
        if (fixup.exitMarker) {
            w = (w & 0xffff0000u) | (static_cast<uint32_t>(offsetWords) & 0xffffu);
        } else {
            w = (w & 0xff800000u) | (static_cast<uint32_t>(offsetWords) & 0x7fffffu);
        }
        std::memcpy(m_module->blob.data() + fixup.wordPos, &w, sizeof w);
    }
    code.length = static_cast<int>(m_module->blob.size()) - code.offset;
    // Names may be added by use as well as by .local, so the count is the larger of the declared
    // number and the names collected.
    code.localCount = std::max(m_declaredLocals, static_cast<int>(code.localNames.size()));
    m_inCode = false;
    return true;
}

// The first two groups work on the module and need no open code entry. The directives after them
// belong to a code entry and open "main" if there is none.
bool Assembler::Directive(const std::vector<Token>& tokens) {
    const std::string& name = tokens[0].text;
    auto needs = [&](size_t count) {
        if (tokens.size() != count + 1) return Fail(name + " takes " + std::to_string(count) + " operand(s)");
        return true;
    };
    if (name == ".code" || name == ".script") return needs(1) && BeginCode(tokens[1].text, name == ".script");
    if (name == ".instance" || name == ".global") {
        auto& table = name == ".instance" ? m_module->instanceNames : m_module->globalNames;
        for (size_t i = 1; i < tokens.size(); ++i)
            NameIndex(table, tokens[i].text);
        return true;
    }
    if (name == ".string") {
        if (!needs(1)) return false;
        if (!tokens[1].quoted && tokens[1].text == "null") {
            // Each .string adds an entry, even for a text already present, so the source can lay
            // out the table index by index. StringIndex later reuses the first entry with the same
            // text.
            m_module->strings.emplace_back();
        } else {
            m_module->strings.emplace_back(tokens[1].text);
        }
        return true;
    }
    if (!m_inCode && !BeginCode("main", false)) return false;
    if (name == ".locals" || name == ".args") {
        int64_t value = 0;
        if (!needs(1) || !Integer(tokens[1], 0, 65535, &value)) return false;
        if (name == ".locals") {
            m_declaredLocals = static_cast<int>(value);
        } else {
            Current().argumentCount = static_cast<int>(value);
        }
        return true;
    }
    if (name == ".local") {
        for (size_t i = 1; i < tokens.size(); ++i)
            NameIndex(Current().localNames, tokens[i].text);
        return true;
    }
    if (name == ".word") {
        for (size_t i = 1; i < tokens.size(); ++i) {
            int64_t value = 0;
            // The range covers signed and unsigned spellings, so -1 and 0xffffffff write the same
            // word.
            if (!Integer(tokens[i], std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), &value))
                return false;
            Emit32(static_cast<uint32_t>(value));
        }
        return true;
    }
    return Fail("unknown directive " + name);
}

// Reads "scope.name[]" and the flag words after it, and moves the position past them. It gives the
// reference word and, separately, the scope for the low half of the instruction. Without a scope
// in the text the caller's default applies.
bool Assembler::VariableReference(const std::vector<Token>& tokens, size_t* at, int defaultScope, uint32_t* ref,
                                  int32_t* scopeLow) {
    if (*at >= tokens.size()) return Fail("expected a variable");
    std::string text = tokens[(*at)++].text;
    // Brackets mark a reference that takes an index; without them VMREF_NO_INDEX is set. More than
    // two characters are needed, so that a name remains once they are cut off.
    bool indexed = text.size() > 2 && text.compare(text.size() - 2, 2, "[]") == 0;
    if (indexed) text.resize(text.size() - 2);

    std::string scopeText;
    std::string name = text;
    size_t dot = text.find('.', text[0] == '-' ? 1 : 0);
    if (dot != std::string::npos) {
        scopeText = text.substr(0, dot);
        name = text.substr(dot + 1);
    }
    bool scopeInWord = true;
    int64_t scope = defaultScope;
    static const std::pair<const char*, int> kScopes[] = {
        {"self", VM_SCOPE_SELF},   {"other", VM_SCOPE_OTHER},   {"all", VM_SCOPE_ALL},
        {"noone", VM_SCOPE_NOONE}, {"global", VM_SCOPE_GLOBAL}, {"local", VM_SCOPE_LOCAL},
    };
    // With "stack" the scope is not part of the instruction: the scope flag stays clear and the
    // low half is 0.
    if (scopeText == "stack") {
        scopeInWord = false;
    } else if (!scopeText.empty()) {
        bool known = false;
        for (const auto& [word, value] : kScopes) {
            if (scopeText == word) {
                scope = value;
                known = true;
            }
        }
        if (!known && !ParseInt64(scopeText, &scope)) return Fail("unknown scope '" + scopeText + "'");
        // The low half is 16 bits wide and a scope may be negative, hence the signed range.
        if (scope < -32768 || scope > 32767) return Fail("scope " + scopeText + " does not fit the low half");
    }

    uint32_t flags = 0;
    while (*at < tokens.size() && (tokens[*at].text == "inst" || tokens[*at].text == "noconfig")) {
        flags |= tokens[*at].text == "inst" ? VMREF_INSTANCE_SCOPE : VMREF_NOT_CONFIGURABLE;
        ++*at;
    }

    int64_t id = 0;
    if (!name.empty() && name[0] == '#') {
        // The # form gives the id as it stands, without a table lookup; it must fit under the id
        // mask so that it cannot run into the flag bits.
        if (!ParseInt64(name.substr(1), &id) || id < 0 || id > static_cast<int64_t>(VMREF_ID_MASK))
            return Fail("bad variable id '" + name + "'");
    } else if (!IsIdentifier(name)) {
        return Fail("bad variable name '" + name + "'");
    } else if (scopeInWord &&
               (scope == VM_SCOPE_LOCAL || scope == VM_SCOPE_LOCAL_OR_SELF || scope == VM_SCOPE_LOCAL_CHAIN)) {
        // Local and global names go straight to their own tables, so one that is spelled like a
        // builtin variable still gets a user id.
        id = VM_VARIABLE_USER_BASE + NameIndex(Current().localNames, name);
    } else if (scopeInWord && scope == VM_SCOPE_GLOBAL) {
        id = VM_VARIABLE_USER_BASE + NameIndex(m_module->globalNames, name);
    } else {
        // For the remaining scopes, and for "stack", a builtin variable wins over an instance
        // name. Without a host lookup, names here become instance variables.
        int builtin = m_host.builtinVariable ? m_host.builtinVariable(name) : -1;
        id = builtin >= 0 ? builtin : VM_VARIABLE_USER_BASE + NameIndex(m_module->instanceNames, name);
    }
    *ref = static_cast<uint32_t>(id) | flags | (scopeInWord ? VMREF_SCOPE_IN_WORD : 0) | (indexed ? 0 : VMREF_NO_INDEX);
    *scopeLow = scopeInWord ? static_cast<int32_t>(scope) : 0;
    return true;
}

// Gives the id that a call carries as its operand. The # form takes the number as written; for
// names, an earlier kind hides a later one, so a script may replace a builtin of the same name.
bool Assembler::FunctionId(const Token& token, int32_t* id) {
    const std::string& name = token.text;
    if (!name.empty() && name[0] == '#') {
        int64_t value = 0;
        if (!ParseInt64(name.substr(1), &value) || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            return Fail("bad function id '" + name + "'");
        *id = static_cast<int32_t>(value);
        return true;
    }
    // The order of the engine's own name lookup: scripts, extension
    // functions, script_execute, builtins.
    int script = m_module->FindScript(name);
    if (script >= 0) {
        *id = VM_FUNCTION_SCRIPT_BASE + script;
        return true;
    }
    int extension = m_host.extensionFunction ? m_host.extensionFunction(name) : -1;
    if (extension >= 0) {
        *id = VM_FUNCTION_EXTENSION_BASE + extension;
        return true;
    }
    if (name == "script_execute") {
        *id = VM_FUNCTION_SCRIPT_EXECUTE;
        return true;
    }
    int builtin = m_host.builtinFunction ? m_host.builtinFunction(name) : -1;
    if (builtin >= 0) {
        *id = builtin;
        return true;
    }
    return Fail("unknown function '" + name + "'");
}

// Encodes one instruction in three steps: choose the form from the mnemonic, read the operands
// that its opcode takes into the low half or an operand value, then write the word and its
// operand. Branches leave early, since their word has a different layout.
bool Assembler::Instruction(const std::vector<Token>& tokens, int lineStart) {
    if (!m_inCode && !BeginCode("main", false)) return false;
    const std::string& mnemonic = tokens[0].text;

    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t dot = mnemonic.find('.', start);
        parts.push_back(mnemonic.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // "push.l.v" is the local push, "push.l" the push of a long: a two-part
    // form name is taken when the suffixes that follow fit it.
    std::string formName = parts[0];
    size_t firstSuffix = 1;
    const auto& forms = FormsByName();
    if (parts.size() >= 2) {
        // Example: "push.l.v" has three parts, which leaves one suffix after "push.l", and the
        // local push takes one, so it is chosen. Plain "push.l" leaves none, so the l is read as a
        // type.
        std::string longer = parts[0] + "." + parts[1];
        auto it = forms.find(longer);
        if (it != forms.end() && static_cast<size_t>(SuffixCount(it->second)) == parts.size() - 2) {
            formName = longer;
            firstSuffix = 2;
        }
    }
    auto range = forms.equal_range(formName);
    if (range.first == range.second) return Fail("unknown instruction '" + mnemonic + "'");
    // A form without suffixes keeps "no type" as its first type and 0 as its second.
    uint32_t types[2] = {VMTYPE_NONE, 0};
    size_t suffixCount = parts.size() - firstSuffix;
    if (suffixCount > 2) return Fail("too many type suffixes in '" + mnemonic + "'");
    for (size_t i = 0; i < suffixCount; ++i) {
        if (!ParseType(parts[firstSuffix + i], &types[i]))
            return Fail("unknown type '." + parts[firstSuffix + i] + "'");
    }
    uint32_t topByte = range.first->second;
    // The two calls share a name and differ in their type: .i names its function in an operand
    // word, while the other form has just the argument count. The table lookup cannot decide this,
    // so the suffix does.
    if (formName == "call") topByte = types[0] == VMTYPE_INT ? 0xd9 : 0x99;
    if (static_cast<size_t>(SuffixCount(topByte)) != suffixCount)
        return Fail("'" + formName + "' takes " + std::to_string(SuffixCount(topByte)) + " type suffix(es)");

    AsmCode& code = Current();
    int wordPos = static_cast<int>(m_module->blob.size());
    int relative = wordPos - code.offset;
    // Ties the position inside the code entry to the place in the source where its line starts, so
    // that a running position can be traced back to the text. A repeated line start adds no second
    // entry.
    if (code.lines.empty() || code.lines.back().textPos != static_cast<uint32_t>(lineStart))
        code.lines.push_back({static_cast<uint32_t>(relative), static_cast<uint32_t>(lineStart)});

    uint32_t typeA = types[0];
    uint32_t typeB = suffixCount == 2 ? types[1] : 0;
    if (topByte == 0xff) typeB = VMTYPE_NONE;  // the break word is 0xffff0000
    uint32_t op = topByte & 31;
    uint32_t low = 0;
    bool operand32 = false;
    bool operand64 = false;
    uint32_t operandWord = 0;
    uint64_t operandLong = 0;
    size_t at = 1;
    // Hands out the operands one at a time and gives null when they run out. What remains unread
    // is refused near the end of the method.
    auto next = [&]() -> const Token* { return at < tokens.size() ? &tokens[at++] : nullptr; };
    auto integer = [&](int64_t lo, int64_t hi, int64_t* out) {
        const Token* token = next();
        if (token == nullptr) return Fail("'" + mnemonic + "' needs an operand");
        return Integer(*token, lo, hi, out);
    };
    // Reads a value and keeps its lower 16 bits, so -1 and 65535 both give 0xffff.
    auto lowHalf = [&](int64_t lo, int64_t hi) {
        int64_t value = 0;
        if (!integer(lo, hi, &value)) return false;
        low = static_cast<uint32_t>(value) & 0xffffu;
        return true;
    };
    int64_t value = 0;
    int32_t scopeLow = 0;

    if (topByte == 0xc0) {  // push of a constant or a variable
        switch (typeA) {
            case VMTYPE_DOUBLE: {
                const Token* token = next();
                double d = 0;
                if (token == nullptr || token->quoted || !ParseDouble(token->text, &d))
                    return Fail("expected a number");
                std::memcpy(&operandLong, &d, sizeof d);
                operand64 = true;
                break;
            }
            case VMTYPE_FLOAT: {
                const Token* token = next();
                double d = 0;
                if (token == nullptr || token->quoted || !ParseDouble(token->text, &d))
                    return Fail("expected a number");
                // The text is read as a double and then narrowed, so digits beyond float precision
                // are rounded away.
                auto f = static_cast<float>(d);
                std::memcpy(&operandWord, &f, sizeof f);
                operand32 = true;
                break;
            }
            case VMTYPE_INT:
                if (at < tokens.size() && tokens[at].text.size() > 1 && tokens[at].text[0] == '@' &&
                    IsIdentifier(tokens[at].text.substr(1))) {
                    // The operand follows the instruction word, so the fixup points 4 bytes
                    // further on. The zero written for now is replaced when the code entry ends.
                    m_fixups.push_back({wordPos + 4, tokens[at].text.substr(1), m_line});
                    m_fixups.back().position = true;
                    ++at;
                    operandWord = 0;
                    operand32 = true;
                    break;
                }
                if (!integer(std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), &value))
                    return false;
                operandWord = static_cast<uint32_t>(value);
                operand32 = true;
                break;
            case VMTYPE_LONG:
                if (!integer(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), &value))
                    return false;
                operandLong = static_cast<uint64_t>(value);
                operand64 = true;
                break;
            case VMTYPE_BOOL: {
                const Token* token = next();
                if (token == nullptr) return Fail("expected true or false");
                if (token->text == "true" || token->text == "false") {
                    operandWord = token->text == "true" ? 1 : 0;
                } else {
                    if (!Integer(*token, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(),
                                 &value))
                        return false;
                    operandWord = static_cast<uint32_t>(value);
                }
                operand32 = true;
                break;
            }
            case VMTYPE_VARIABLE:
                if (!VariableReference(tokens, &at, VM_SCOPE_SELF, &operandWord, &scopeLow)) return false;
                // A variable push is split in two: the scope travels in the instruction word and
                // the reference in the operand after it.
                low = static_cast<uint32_t>(scopeLow) & 0xffffu;
                operand32 = true;
                break;
            case VMTYPE_STRING:
            case VMTYPE_DEBUGSTRING: {
                const Token* token = next();
                if (token == nullptr) return Fail("expected a string");
                if (!token->quoted && !token->text.empty() && token->text[0] == '#') {
                    // An unquoted # gives an index into the table directly, and it is not compared
                    // with the size of the table.
                    if (!ParseInt64(token->text.substr(1), &value) || value < 0 || value > 0xffffffffLL)
                        return Fail("bad string index '" + token->text + "'");
                    operandWord = static_cast<uint32_t>(value);
                } else if (!token->quoted && token->text == "null" && typeA == VMTYPE_STRING) {
                    // Each bare null adds a new null entry instead of sharing an earlier one.
                    m_module->strings.emplace_back();
                    operandWord = static_cast<uint32_t>(m_module->strings.size() - 1);
                } else if (token->quoted) {
                    operandWord = static_cast<uint32_t>(StringIndex(*token, typeA == VMTYPE_DEBUGSTRING));
                } else {
                    return Fail("expected a string");
                }
                operand32 = true;
                break;
            }
            case VMTYPE_NONE:
                if (!lowHalf(-32768, 65535)) return false;
                break;
            default:
                break;
        }
    } else if (topByte == 0x80 || topByte == 0x05) {  // pushv, popv: the scope in the low half
        if (!lowHalf(-32768, 65535)) return false;
    } else if (op == VMOP_PushLocal || op == VMOP_PushGlobal) {
        // The opcode sets the scope used when none is written; a scope in the text still replaces
        // it.
        if (!VariableReference(tokens, &at, op == VMOP_PushLocal ? VM_SCOPE_LOCAL : VM_SCOPE_GLOBAL, &operandWord,
                               &scopeLow))
            return false;
        low = static_cast<uint32_t>(scopeLow) & 0xffffu;
        operand32 = true;
    } else if (op == VMOP_PushBuiltin) {
        const Token* token = next();
        if (token == nullptr) return Fail("expected a builtin variable");
        int64_t index = -1;
        if (!token->text.empty() && token->text[0] == '#') {
            if (!ParseInt64(token->text.substr(1), &index) || index < 0 || index > VMREF_ID_MASK)
                return Fail("bad builtin variable index '" + token->text + "'");
        } else if (m_host.builtinVariable) {
            index = m_host.builtinVariable(token->text);
        }
        // The index starts at -1, so an unknown name and a host without a lookup both end here.
        if (index < 0) return Fail("unknown builtin variable '" + token->text + "'");
        // A builtin variable has no scope or index syntax in this form; the flags and the self
        // scope are fixed.
        operandWord = static_cast<uint32_t>(index) | VMREF_NO_INDEX | VMREF_SCOPE_IN_WORD;
        low = static_cast<uint32_t>(VM_SCOPE_SELF) & 0xffffu;
        operand32 = true;
    } else if (op == VMOP_PushImmediate) {
        if (!lowHalf(-32768, 65535)) return false;
    } else if (topByte == 0x45) {  // pop into a variable, or the rotation with type A .e
        if (typeA == VMTYPE_NONE) {
            int64_t bytes = 0;
            int64_t drop = 0;
            if (!integer(-128, 127, &bytes) || !integer(-128, 127, &drop)) return false;
            // Two signed bytes share the low half, the first in the lower one. Example: 8 and -4
            // give 0xfc08.
            low = (static_cast<uint32_t>(bytes) & 0xffu) | ((static_cast<uint32_t>(drop) & 0xffu) << 8);
        } else {
            if (!VariableReference(tokens, &at, VM_SCOPE_SELF, &operandWord, &scopeLow)) return false;
            low = static_cast<uint32_t>(scopeLow) & 0xffffu;
            operand32 = true;
        }
    } else if (op == VMOP_Dup) {
        if (at < tokens.size() && tokens[at].text == "swap") {
            ++at;
            int64_t moved = 0;
            int64_t under = 0;
            if (!integer(0, 15, &moved) || !integer(0, 15, &under)) return false;
            // Bit 8 tells the swap form from a plain dup, whose count ends at 255 and so cannot
            // set it. Example: "swap 1 2" gives 0x112.
            low = 0x100u | (static_cast<uint32_t>(moved) << 4) | static_cast<uint32_t>(under);
        } else if (!lowHalf(0, 255)) {
            return false;
        }
    } else if (op >= VMOP_Conv && op <= VMOP_Set) {
        if (op == VMOP_Set) {
            static const char* const kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
            const Token* token = next();
            if (token == nullptr) return Fail("set needs a comparison (lt le eq ne ge gt or a number)");
            int64_t kind = -1;
            for (int i = 0; i < 6; ++i) {
                // The comparisons are numbered from 1 in table order and sit in bits 8 to 11, so
                // "lt" gives 0x100 and "gt" 0x600. The order of the table is therefore part of the
                // encoding.
                if (token->text == kinds[i]) kind = i + 1;
            }
            if (kind < 0 && !Integer(*token, 0, 15, &kind)) return false;
            low = static_cast<uint32_t>(kind) << 8;
        } else if (at < tokens.size() && tokens[at].text != "unsigned" && tokens[at].text.rfind("low=", 0) != 0) {
            int64_t variant = 0;
            if (!integer(0, 15, &variant)) return false;
            low = static_cast<uint32_t>(variant) << 8;
        }
        if (op == VMOP_Shr && at < tokens.size() && tokens[at].text == "unsigned") {
            ++at;
            // The top bit of the low half marks the unsigned shift and leaves the number beside it
            // alone: 2 with "unsigned" gives 0x8200.
            low |= 0x8000u;
        }
    } else if (op == VMOP_Branch || op == VMOP_BranchTrue || op == VMOP_BranchFalse || op == VMOP_PushEnv ||
               op == VMOP_PopEnv) {
        const Token* token = next();
        if (token == nullptr) return Fail("'" + mnemonic + "' needs a label or an offset");
        uint32_t word = topByte << 24;
        if (IsIdentifier(token->text)) {
            m_fixups.push_back({wordPos, token->text, m_line});
        } else {
            // An offset is a signed 23-bit count, from -4194304 to 4194303. The mask clears the
            // sign bits above it, which would otherwise overwrite the top byte.
            if (!Integer(*token, -(1 << 22), (1 << 22) - 1, &value)) return false;
            word |= static_cast<uint32_t>(value) & 0x7fffffu;
        }
        if (op == VMOP_PopEnv && at < tokens.size() && tokens[at].text == "exit") {
            ++at;
            // The marker 0xf0 takes bits 16 to 23, which leaves 16 bits for the offset. With a
            // label, the fixup just added must know this, or EndCode would write over the marker.
            word = (word & 0xff00ffffu) | 0x00f00000u;
            if (IsIdentifier(token->text)) m_fixups.back().exitMarker = true;
        }
        if (at != tokens.size()) return Fail("unexpected '" + tokens[at].text + "'");
        Emit32(word);
        return true;
    } else if (op == VMOP_Call) {
        if (topByte == 0xd9) {
            const Token* token = next();
            int32_t id = 0;
            if (token == nullptr) return Fail("call needs a function and an argument count");
            if (!FunctionId(*token, &id)) return false;
            operandWord = static_cast<uint32_t>(id);
            operand32 = true;
        }
        // In both forms the argument count comes last and fills the low half.
        if (!lowHalf(0, 65535)) return false;
    } else if (op == VMOP_Break) {
        if (at < tokens.size() && !lowHalf(-32768, 65535)) return false;
    }

    if (at < tokens.size() && tokens[at].text.rfind("low=", 0) == 0) {
        // A trailing "low=" replaces the low half worked out so far, for words that the normal
        // operands cannot express.
        Token lowToken{tokens[at].text.substr(4), false};
        ++at;
        if (!Integer(lowToken, -32768, 65535, &value)) return false;
        low = static_cast<uint32_t>(value) & 0xffffu;
    }
    // Anything left over is an error, so a surplus operand is not dropped in silence.
    if (at != tokens.size()) return Fail("unexpected '" + tokens[at].text + "'");

    // The layout is top byte, second type, first type, low half. Example: 0x45 with .v.i has first
    // type 5 and second type 2, which gives 0x4525 in the upper half.
    uint32_t word = (topByte << 24) | (typeB << 20) | (typeA << 16) | low;
    Emit32(word);
    // An operand is written exactly as wide as the interpreter skips it.
    int operandSize = VM_WordHasOperand(word) ? VM_OperandSize(static_cast<int>(typeA)) : 0;
    if (operandSize == 8) {
        Emit64(operand64 ? operandLong : operandWord);
    } else if (operandSize == 4) {
        Emit32(operand32 ? operandWord : static_cast<uint32_t>(operandLong));
    } else if (operand32 || operand64) {
        // An operand was read but this word has no room for one. Leaving it out would make the
        // code differ from its source.
        return Fail("'" + mnemonic + "' carries no operand of that type");
    }
    return true;
}

// Takes the labels off the front of a line and passes on the rest. Several labels may share a
// line, and a line may hold nothing else; a label then names the position of whatever is emitted
// next.
bool Assembler::Line(std::vector<Token> tokens, int lineStart) {
    if (tokens.empty()) return true;
    // Labels: "name:" at the start of the line.
    while (!tokens.empty() && !tokens[0].quoted && tokens[0].text.size() > 1 && tokens[0].text.back() == ':') {
        std::string label = tokens[0].text.substr(0, tokens[0].text.size() - 1);
        if (!IsIdentifier(label)) return Fail("bad label '" + label + "'");
        if (!m_inCode && !BeginCode("main", false)) return false;
        // The map refuses a second entry with the same name, which is how a label defined twice in
        // one code entry is caught.
        if (!m_labels.emplace(label, static_cast<int>(m_module->blob.size())).second)
            return Fail("label '" + label + "' defined twice");
        tokens.erase(tokens.begin());
    }
    if (tokens.empty()) return true;
    if (tokens[0].quoted) return Fail("expected an instruction");
    if (tokens[0].text[0] == '.') return Directive(tokens);
    return Instruction(tokens, lineStart);
}

// Clears the module, numbers the scripts, then assembles line by line. After a failure the module
// holds what was built up to that point, and the error text is written if the caller wants it; on
// success the error string is left as it was.
bool Assembler::Run(std::string* error) {
    *m_module = AsmModule();
    // The module keeps the text because its line tables store character positions in it.
    m_module->source = m_text;
    // Scripts are numbered in the order they are defined, and a call may
    // name a script defined further down.
    for (size_t start = 0; start <= m_text.size();) {
        size_t end = m_text.find('\n', start);
        if (end == std::string::npos) end = m_text.size();
        std::vector<Token> tokens;
        // A line that does not split into tokens is passed over here; the main pass meets it again
        // and reports it with its line number. A repeated name keeps its first number.
        if (Tokenize(m_text.substr(start, end - start), &tokens) && tokens.size() >= 2 && !tokens[0].quoted &&
            tokens[0].text == ".script" && m_module->FindScript(tokens[1].text) < 0)
            m_module->scripts.push_back({tokens[1].text, -1});
        start = end + 1;
    }
    size_t start = 0;
    // The comparison includes the end of the text, so a last line without a line break is read;
    // after it, start lies one past the end and the loop stops.
    while (start <= m_text.size()) {
        size_t end = m_text.find('\n', start);
        if (end == std::string::npos) end = m_text.size();
        ++m_line;
        std::vector<Token> tokens;
        if (!Tokenize(m_text.substr(start, end - start), &tokens) ||
            !Line(std::move(tokens), static_cast<int>(start))) {
            if (error != nullptr) *error = m_error;
            return false;
        }
        start = end + 1;
    }
    // No later directive closes the last code entry, so its labels are resolved here. Text without
    // any code is accepted and gives a module with no entries.
    if (m_inCode && !EndCode()) {
        if (error != nullptr) *error = m_error;
        return false;
    }
    return true;
}

}  // namespace

// A search from the front, with null when there is no match. The pointer lasts until the list of
// codes changes.
const AsmCode* AsmModule::FindCode(const std::string& name) const {
    for (const AsmCode& code : codes) {
        if (code.name == name) return &code;
    }
    return nullptr;
}

int AsmModule::FindScript(const std::string& name) const {
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (scripts[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// A null module is refused before the error string is touched, so in that case no message is
// given.
bool Asm_Assemble(const std::string& text, const AsmHost& host, AsmModule* module, std::string* error) {
    if (module == nullptr) return false;
    return Assembler(text, host, module).Run(error);
}

// The reverse of VariableReference: the scope chooses the table and the id minus the user base is
// the index. Null means that there is no name to show, as for ids below the base. The text belongs
// to the table.
const char* AsmListNames::VariableName(const char* codeName, int scope, int id) {
    int n = id - VM_VARIABLE_USER_BASE;
    if (n < 0) return nullptr;
    const std::vector<std::string>* table = nullptr;
    if (scope == VM_SCOPE_GLOBAL) {
        table = &m_module.globalNames;
    } else if (scope == VM_SCOPE_LOCAL || scope == VM_SCOPE_LOCAL_CHAIN) {
        // Local names belong to one code entry, so its name is needed too. A missing one becomes
        // an empty name, which the assembler does not accept for any code.
        const AsmCode* code = m_module.FindCode(codeName != nullptr ? codeName : "");
        if (code != nullptr) table = &code->localNames;
    } else if (scope == VM_SCOPE_SELF || scope == VM_SCOPE_PROPERTY || scope == VM_SCOPE_CHAIN ||
               scope > VM_INSTANCE_ID_BASE) {
        table = &m_module.instanceNames;
    }
    if (table == nullptr || static_cast<size_t>(n) >= table->size()) return nullptr;
    return (*table)[static_cast<size_t>(n)].c_str();
}

const char* AsmListNames::String(int index, bool* found) {
    *found = index >= 0 && static_cast<size_t>(index) < m_module.strings.size();
    // Two results look alike without the flag: a null pointer with found set is a null string in
    // the table, and with found clear it is an index outside the table.
    if (!*found || !m_module.strings[static_cast<size_t>(index)].has_value()) return nullptr;
    return m_module.strings[static_cast<size_t>(index)]->c_str();
}

const char* AsmListNames::DebugString(int index, bool* found) {
    *found = index >= 0 && static_cast<size_t>(index) < m_module.debugStrings.size();
    // Debug strings have no null entries, so a null pointer here means that the index is out of
    // range.
    return *found ? m_module.debugStrings[static_cast<size_t>(index)].c_str() : nullptr;
}
