// The global functions isNaN, isFinite, parseInt and parseFloat.
#pragma once

#include "script/object/js_object.h"

// All four write their answer through result and ignore self and other. When an exception is
// thrown, result is left as it was.
void JS_Global_isNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_isFinite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_parseInt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_parseFloat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
