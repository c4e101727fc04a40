// JSON.parse of the object runtime. The input is the text; whatever parses
// becomes plain objects, and a text that does not raises a SyntaxError,
// which ends as a quiet runtime error (no handler is installed).
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/gc.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/object_base.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace {

JSNativeFn g_parse = nullptr;
int g_runs = 0;

void Start() {
    if (g_parse != nullptr) return;
    g_VMQuietErrors = 1;
    GC_SetRuntimeQuery([] { return true; });
    JS_StartObjectRuntime();
    Variable_SetGlobalObject(QVObjectBase_New(0));
    JS_InitBuiltins();
    RValue json = jsutil::Unset();
    JS_GetValue(Variable_GlobalObject(), &json, "JSON");
    RValue parse = jsutil::Unset();
    if (json.Kind() == VALUE_OBJECT) JS_GetValue(json.pObj, &parse, "parse");
    if (parse.Kind() == VALUE_OBJECT)
        g_parse = reinterpret_cast<JSNativeFn>(JS_InternalRoutine(parse.pObj, JSI_CALL_CPP));
    RValue_Release(&parse);
    RValue_Release(&json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    if (g_parse == nullptr) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue arg;
    RValue_InitString(&arg, text.c_str());
    RValue result;
    RValue_InitUndefined(&result);
    g_parse(result, nullptr, nullptr, 1, &arg);
    RValue_Release(&result);
    RValue_Release(&arg);
    JS_ResetExceptionState();
    // The parsed objects are garbage once the result is gone.
    if (++g_runs % 256 == 0) GC_Collect();
    return 0;
}
