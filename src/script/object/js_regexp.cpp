// RegExp: the runtime has no regular-expression engine. The constructor and
// the prototype's methods exist so that scripts find them, and each throws
// ReferenceError "unimplemented function".
#include <initializer_list>

#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/variable.h"

using namespace jsutil;

void JS_InitRegExp() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    g_JSPrototypes.regExp = prototype;
    JS_SetInternalString(prototype, JSI_CLASS, "RegExp");
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, g_JSPrototypes.object);
    JS_SetInternalReal(prototype, JSI_EXTENSIBLE, 1.0);
    for (const char* name : {"toString", "exec", "test"})
        prototype->AddObject(name, JS_NewNativeFunction(JS_Unimplemented, 0, false), JS_FLAGS_HIDDEN);

    QVObjectBase* constructor = JS_NewNativeFunction(JS_Unimplemented, 0, false);
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(JS_Unimplemented));
    SetObject(&constructor->m_slots[0], prototype);
    constructor->m_slots[0].flags = JS_FLAGS_HIDDEN;
    prototype->AddObject("constructor", constructor, 0);
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("RegExp", constructor, 0);
}
