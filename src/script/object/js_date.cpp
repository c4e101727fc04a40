// Date: the constructor forms, Date.now, Date.UTC, Date.parse of the ISO
// layout and Date.prototype.toISOString. Time values are UTC milliseconds
// since 1970; there is no local time and no other formatting.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "script/object/js_date_math.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"
#include "script/variable.h"

using namespace jsutil;

namespace {

double Now() {
    return static_cast<double>(std::time(nullptr)) * 1000.0;
}

// The time value of the field arguments (year, month[, date, hours,
// minutes, seconds, ms]), clipped; missing fields take their defaults.
double TimeFromFields(int argc, RValue* args) {
    double fields[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < argc && i < 7; ++i)
        fields[i] = QVGR(args, i);
    if (fields[0] >= 0.0 && fields[0] <= 99.0) fields[0] += 1900.0;
    const double day = Date_MakeDay(fields[0], fields[1], fields[2]);
    const double time = Date_MakeTime(fields[3], fields[4], fields[5], fields[6]);
    return Date_TimeClip(Date_MakeDate(day, time));
}

// Reads one fixed-width field of decimal digits; false (nothing taken)
// when a character of it is no digit.
bool ReadDigits(const char*& p, int count, double* value) {
    double v = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    p += count;
    *value = v;
    return true;
}

bool ReadChar(const char*& p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

// The ISO layout YYYY-MM-DDTHH:MM:SS.mmm followed by +HH:MM, -HH:MM or Z.
// Reading stops at the first character that does not fit; the fields from
// there on keep their defaults. No clip is applied.
double ParseTime(const char* text) {
    double year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
    double sign = 1, offsetHour = 0, offsetMinute = 0;
    const char* p = text != nullptr ? text : "";
    [&] {
        if (!ReadDigits(p, 4, &year) || !ReadChar(p, '-')) return;
        if (!ReadDigits(p, 2, &month) || !ReadChar(p, '-')) return;
        if (!ReadDigits(p, 2, &day) || !ReadChar(p, 'T')) return;
        if (!ReadDigits(p, 2, &hour) || !ReadChar(p, ':')) return;
        if (!ReadDigits(p, 2, &minute) || !ReadChar(p, ':')) return;
        if (!ReadDigits(p, 2, &second) || !ReadChar(p, '.')) return;
        if (!ReadDigits(p, 3, &ms)) return;
        if (ReadChar(p, '-')) {
            sign = -1;
        } else if (!ReadChar(p, '+')) {
            return;
        }
        if (!ReadDigits(p, 2, &offsetHour) || !ReadChar(p, ':')) return;
        ReadDigits(p, 2, &offsetMinute);
    }();
    const double dayNumber = Date_MakeDay(year, month - 1, day);
    const double time = Date_MakeTime(hour, minute, second, ms);
    if (!std::isfinite(dayNumber) || !std::isfinite(time)) return g_DateNaN;
    return dayNumber * kMsPerDay + time - sign * Date_MakeTime(offsetHour, offsetMinute, 0, 0);
}

// A new Date object holding the time value.
void NewDate(RValue* out, double time) {
    RValue made;
    RValue_InitUndefined(&made);
    QVObjectBase* date = JS_NewPlainObject(&made);
    JS_SetInternalObject(date, JSI_PROTOTYPE, g_JSPrototypes.date);
    JS_SetInternalString(date, JSI_CLASS, "Date");
    JS_SetInternalReal(date, JSI_EXTENSIBLE, 1.0);
    JS_SetInternalReal(date, JSI_PRIMITIVE_VALUE, time);
    RValue_Release(out);
    *out = made;
}

void DateConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0 || args == nullptr) {
        NewDate(&result, Now());
    } else if (argc == 1) {
        NewDate(&result, args[0].Kind() == VALUE_STRING ? ParseTime(QVGS(args, 0)) : QVGR(args, 0));
    } else {
        NewDate(&result, TimeFromFields(argc, args));
    }
}

// Date(...) called as a function: the new Date's string form.
void DateCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue date;
    RValue_InitUndefined(&date);
    DateConstruct(date, self, other, argc, args);
    RValue text = Unset();
    const int status = JS_ToString(&text, &date);
    RValue_Release(&date);
    if (status == JS_STATUS_DONE) {
        RValue_Release(&result);
        result = text;
        return;
    }
    RValue_Release(&text);
    if (status != JS_STATUS_EXCEPTION) JS_ThrowTypeError("NoMessage");
}

void DateNow(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(&result, Now());
}

// Missing year and month count as 0, as the other fields take their defaults.
void DateUTC(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(&result, TimeFromFields(args != nullptr ? argc : 0, args));
}

void DateParse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = argc > 0 && args != nullptr ? QVGS(args, 0) : "";
    SetReal(&result, ParseTime(text));
}

// Floored remainder: the field of a time before 1970 counts back from the
// start of its day, hour, minute or second.
int FlooredRemainder(double value, double modulus) {
    double r = std::fmod(value, modulus);
    if (r < 0) r += modulus;
    return static_cast<int>(r);
}

void DateToISOString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    QVObjectBase* object = Instance_Object(self);
    const RValue* primitive = object != nullptr ? JS_FindInternal(object, JSI_PRIMITIVE_VALUE) : nullptr;
    const double t = primitive != nullptr && IsNumberKind(primitive->Kind()) ? NumberOf(*primitive) : g_DateNaN;
    // A value beyond the time range (a number given to new Date is not
    // clipped) has no calendar fields to write, as NaN has none.
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%04.0f-%02d-%02dT%02d:%02d:%02d.%03dZ", Date_YearFromTime(t),
                  static_cast<int>(Date_MonthFromTime(t)) + 1, static_cast<int>(Date_DateFromTime(t)),
                  FlooredRemainder(std::floor(t / 3600000.0), 24.0), FlooredRemainder(std::floor(t / 60000.0), 60.0),
                  FlooredRemainder(std::floor(t / 1000.0), 60.0), FlooredRemainder(t, 1000.0));
    Reset(&result, VALUE_UNDEFINED);
    RValue_InitString(&result, text);
}

void AddMethod(QVObjectBase* object, const char* name, JSNativeFn routine, int length, uint32_t flags) {
    object->AddObject(name, JS_NewNativeFunction(routine, length, false), flags);
}

}  // namespace

void JS_InitDate() {
    g_DateNaN = std::nan("");
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* prototype = JS_NewPlainObject(&value);
    g_JSPrototypes.date = prototype;
    JS_SetInternalString(prototype, JSI_CLASS, "Date");
    JS_SetInternalObject(prototype, JSI_PROTOTYPE, g_JSPrototypes.object);
    JS_SetInternalReal(prototype, JSI_EXTENSIBLE, 1.0);
    static const char* const kMethods[] = {
        "toString",
        "toDateString",
        "toTimeString",
        "toLocaleString",
        "toLocaleDateString",
        "toLocaleTimeString",
        "valueOf",
        "getTime",
        "getFullYear",
        "getUTCFullYear",
        "getMonth",
        "getUTCMonth",
        "getDate",
        "getUTCDate",
        "getDay",
        "getUTCDay",
        "getHours",
        "getUTCHours",
        "getMinutes",
        "getUTCMinutes",
        "getSeconds",
        "getUTCSeconds",
        "getMilliseconds",
        "getUTCMilliseconds",
        "getTimezoneOffset",
        "setTime",
        "setMilliseconds",
        "setUTCMilliseconds",
        "setSeconds",
        "setUTCSeconds",
        "setMinutes",
        "setUTCMinutes",
        "setHours",
        "setUTCHours",
        "setDate",
        "setUTCDate",
        "setMonth",
        "setUTCMonth",
        "setFullYear",
        "setUTCFullYear",
        "toUTCString",
        "toISOString",
        "toJSON",
    };
    for (const char* name : kMethods) {
        const bool iso = std::strcmp(name, "toISOString") == 0;
        AddMethod(prototype, name, iso ? DateToISOString : JS_Unimplemented, 0, JS_FLAGS_HIDDEN);
    }

    QVObjectBase* constructor = JS_NewNativeFunction(DateCall, 7, false);
    JS_SetInternalPointer(constructor, JSI_CONSTRUCT, reinterpret_cast<void*>(DateConstruct));
    AddMethod(constructor, "now", DateNow, 0, 0);
    AddMethod(constructor, "UTC", DateUTC, 7, 0);
    AddMethod(constructor, "parse", DateParse, 0, 0);
    SetObject(&constructor->m_slots[0], prototype);
    constructor->m_slots[0].flags = JS_FLAGS_HIDDEN;
    prototype->AddObject("constructor", constructor, 0);
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("Date", constructor, 0);
}
