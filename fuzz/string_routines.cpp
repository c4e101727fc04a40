// The String routines on arbitrary bytes, invalid UTF-8 included. The input
// is cut at its zero bytes into a text, a pattern and a replacement; every
// String.prototype routine runs on a String object of the text, and the
// UTF-16 layer is checked against itself: each unit of the UTF-16 copy is
// the unit JS_CodeUnitAt finds, and writing the units back and reading them
// again gives the same units.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/object/js_utf16.h"
#include "script/object_base.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace {

// Runs once, before the first input is used. Two error hooks are replaced on top of those already
// in place, so an error raised by a routine neither stops the process nor is reported; the
// built-ins come last, after the object runtime and the global object they need.
bool Ready() {
    VM_Init();
    g_VMQuietErrors = 1;
    VMErrorHooks errors = VM_GetErrorHooks();
    errors.reportError = [](const char*, bool) { return 0; };
    errors.exitProcess = [](int) {};
    VM_SetErrorHooks(errors);
    VM_SetObjectRuntime(true);
    GC_SetRuntimeQuery([] { return true; });
    JS_StartObjectRuntime();
    Variable_SetGlobalObject(QVObjectBase_New(0));
    JS_InitBuiltins();
    return true;
}

// The string goes over as a C string, so it would end at a zero byte; the parts hold none, as the
// splitting loop drops them. The caller has to release the result or hand it to Call.
RValue Text(const std::string& text) {
    RValue v;
    RValue_InitString(&v, text.c_str());
    return v;
}

RValue Number(double d) {
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

// Takes over the arguments: they are released here whether or not the name yields an object to
// call, so callers must not release them again. Resetting the exception state at the end keeps a
// throw in one routine from reaching the next call.
void Call(QVObjectBase* self, const char* name, std::vector<RValue> args) {
    RValue function;
    RValue_InitUndefined(&function);
    JS_GetValue(self, &function, name);
    RValue out;
    RValue_InitUndefined(&out);
    if (function.Kind() == VALUE_OBJECT)
        JS_CallFunction(self, &out, function.pObj, static_cast<int>(args.size()), args.data());
    RValue_Release(&out);
    RValue_Release(&function);
    for (RValue& a : args)
        RValue_Release(&a);
    JS_ResetExceptionState();
}

void CheckUnits(const std::string& text) {
    C_UTF16String units(text.c_str());
    RValue value = Text(text);
    for (int i = 0; i < units.m_count; ++i) {
        if (JS_CodeUnitAt(&value, i) != units.m_units[i]) std::abort();
    }
    // One past the last unit must read as 0, so the end of the text is checked as well.
    if (JS_CodeUnitAt(&value, units.m_count) != 0) std::abort();
    RValue written;
    RValue_InitUndefined(&written);
    units.ToUTF8(&written, 0, units.m_count);
    // A surrogate pair made of two units is written as one code point and
    // read back as the same two units; lone surrogates keep their own form.
    C_UTF16String again(written.pRefString->m_pString);
    // A high surrogate without a low one after it clears this flag, and the round trip is then not
    // compared. A low surrogate on its own leaves it set.
    bool pairsOnly = true;
    for (int i = 0; i < units.m_count; ++i) {
        const uint16_t u = units.m_units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.m_count && units.m_units[i + 1] >= 0xDC00 && units.m_units[i + 1] <= 0xDFFF) {
                // Steps over the low half: for D83D DE00 the loop goes on after both units.
                ++i;
            } else {
                pairsOnly = false;
            }
        }
    }
    if (pairsOnly &&
        (again.m_count != units.m_count || !std::equal(units.m_units, units.m_units + units.m_count, again.m_units)))
        std::abort();
    RValue_Release(&written);
    RValue_Release(&value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    (void)ready;
    if (size > 4096) return 0;
    std::string parts[3];
    int part = 0;
    for (size_t i = 0; i < size; ++i) {
        // The first two zero bytes separate the parts and later ones are dropped: "ab", 0, "c", 0,
        // "d", 0, "e" gives "ab", "c" and "de".
        if (data[i] == 0 && part < 2) {
            ++part;
            continue;
        }
        if (data[i] != 0) parts[part] += static_cast<char>(data[i]);
    }
    const std::string& text = parts[0];
    CheckUnits(text);
    CheckUnits(parts[1]);

    RValue object;
    RValue_InitUndefined(&object);
    QVObjectBase* self = JS_NewStringObject(&object, text.c_str());
    // The length of the third part doubles as the position argument. An empty part gives -2 and
    // five bytes give 3, so positions before the start are tried too.
    const double at = static_cast<double>(parts[2].size()) - 2;
    Call(self, "charAt", {Number(at)});
    Call(self, "charCodeAt", {Number(at)});
    Call(self, "concat", {Text(parts[1]), Text(parts[2])});
    Call(self, "indexOf", {Text(parts[1]), Number(at)});
    Call(self, "lastIndexOf", {Text(parts[1])});
    Call(self, "lastIndexOf", {Text(parts[1]), Number(at)});
    Call(self, "localeCompare", {Text(parts[1])});
    Call(self, "slice", {Number(at), Number(-at)});
    Call(self, "substring", {Number(-at), Number(at)});
    Call(self, "split", {Text(parts[1])});
    Call(self, "split", {Text(""), Number(at)});
    Call(self, "replace", {Text(parts[1]), Text(parts[2])});
    Call(self, "toLowerCase", {});
    Call(self, "toUpperCase", {});
    Call(self, "trim", {});
    Call(self, "toString", {});
    // Starts one before the first index and ends at the byte length, which for valid UTF-8 is
    // never less than the number of units, so both sides of the string are probed.
    for (int i = -1; i <= static_cast<int>(text.size()); ++i) {
        RValue own;
        RValue_InitUndefined(&own);
        JS_GetOwnProperty(self, &own, std::to_string(i).c_str());
        RValue_Release(&own);
    }
    {
        CPropertyIterator names(self, 0);
        RValue name;
        RValue_InitUndefined(&name);
        while (names.Next(&name))
            RValue_Release(&name);
    }
    std::vector<RValue> codes;
    // Each two bytes make one code, high byte first: 0x41 0x42 becomes 0x4142. An odd last byte is
    // left out.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        codes.push_back(Number((static_cast<uint8_t>(text[i]) << 8) | static_cast<uint8_t>(text[i + 1])));
    QVObjectBase* global = Variable_GlobalObject();
    RValue constructor;
    RValue_InitUndefined(&constructor);
    JS_GetValue(global, &constructor, "String");
    // Call releases the codes it is handed, so only the other branch has to release them itself.
    if (constructor.Kind() == VALUE_OBJECT)
        Call(constructor.pObj, "fromCharCode", codes);
    else
        for (RValue& c : codes)
            RValue_Release(&c);
    RValue_Release(&constructor);
    RValue_Release(&object);
    GC_Collect();
    return 0;
}
