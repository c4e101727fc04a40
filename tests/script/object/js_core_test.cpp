// Properties and the prototype chain, function objects, conversions and
// comparisons, array elements and enumeration, each against the answers of
// ES5 (checked against Duktape where a case is plain JavaScript).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "js_fixture.h"
#include "script/object/js_value_util.h"

namespace {

using jstest::JSTest;
using jstest::Text;
using valuetest::Bool;
using valuetest::Int32;
using valuetest::Real;
using valuetest::Str;
using valuetest::Undefined;

// Payload, flags and kind are each written explicitly, so nothing depends on what a
// default-constructed RValue holds. This is the VALUE_NULL kind; the tests below also use
// Obj(nullptr), an object-kind value without an object, and expect both to act as null.
RValue Null() {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_NULL;
    return v;
}

// A null pointer is a valid argument here: Obj(nullptr) is the null reference that the conversion
// and equality tests feed in.
RValue Obj(QVObjectBase* object) {
    return jsutil::ObjectValue(object);
}

// Start value for out parameters. VALUE_UNSET is what a lookup gives for a missing property and
// differs from VALUE_UNDEFINED, so a test can tell "not found" from "found, and undefined".
RValue Unset() {
    return jsutil::Unset();
}

// ---- Properties ----

class PropertyTest : public JSTest {};

TEST_F(PropertyTest, DefiningFollowsTheAttributeRules) {
    // Flags are a bit set: 1 is enumerable, 2 configurable, 4 writable, so 5 means enumerable and
    // writable but permanent. A status of 1 means accepted and 0 refused without throwing. The
    // last two fields are what the property must hold afterwards, so a refused case repeats the
    // old value and flags there.
    struct Case {
        const char* what;
        bool existing;
        double oldValue;
        uint32_t oldFlags;
        double newValue;
        uint32_t newFlags;
        int status;
        double after;
        uint32_t afterFlags;
    };
    // Two neighbouring rows show the writable bit at work on a permanent property. With old flags
    // 0, defining 2 over 1 is refused and 1 stays; with old flags 4 the same change is accepted
    // and 2 is read back.
    const Case cases[] = {
        {"new property", false, 0, 0, 5, 7, 1, 5, 7},
        {"same value and flags", true, 1, 0, 1, 0, 1, 1, 0},
        {"permanent made configurable", true, 1, 0, 1, 2, 0, 1, 0},
        {"permanent hidden made enumerable", true, 1, 4, 1, 5, 0, 1, 4},
        {"permanent enumerable made hidden", true, 1, 5, 1, 4, 1, 1, 4},
        {"read-only permanent made writable", true, 1, 0, 1, 4, 0, 1, 0},
        {"read-only permanent given another value", true, 1, 0, 2, 0, 0, 1, 0},
        {"writable permanent given another value", true, 1, 4, 2, 4, 1, 2, 4},
        {"configurable changes freely", true, 1, 2, 9, 5, 1, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVObjectBase* object = NewObject();
        // The starting property is planted with AddRValue instead of being defined, so
        // JS_DefaultDefineOwnProperty runs once per case and its status belongs to the change
        // alone.
        if (c.existing) {
            RValue old = Real(c.oldValue);
            old.flags = c.oldFlags;
            object->AddRValue("p", &old, c.oldFlags);
        }
        RValue desc = Real(c.newValue);
        desc.flags = c.newFlags;
        EXPECT_EQ(JS_DefaultDefineOwnProperty(object, "p", &desc, false), c.status);
        RValue out = Unset();
        JS_GetOwnProperty(object, &out, "p");
        EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(out.val, c.after);
        // The mask keeps the three attribute bits, so any other bit the lookup may leave in flags
        // does not disturb the comparison.
        EXPECT_EQ(out.flags & 7u, c.afterFlags);
    }
    // A refusal with the throw flag answers 2 for the caller to raise.
    QVObjectBase* object = NewObject();
    RValue fixed = Real(1);
    object->AddRValue("p", &fixed, 0);
    // This repeats the row where a read-only permanent 1 is given the value 2. There the last
    // argument is false and the answer is 0; with true the same refusal answers 2.
    RValue desc = Real(2);
    EXPECT_EQ(JS_DefaultDefineOwnProperty(object, "p", &desc, true), 2);
}

TEST_F(PropertyTest, DefiningOverAnUndefinedPropertyIsCreating) {
    QVObjectBase* object = NewObject();
    // A real value under flags 0 would refuse the 3 defined below, as the table above shows. An
    // undefined current value is treated as no property at all, so the new value and all three of
    // its bits are taken over.
    RValue undefined = Undefined();
    object->AddRValue("p", &undefined, 0);  // permanent, read-only, but undefined
    RValue desc = Real(3);
    desc.flags = 7;
    EXPECT_EQ(JS_DefaultDefineOwnProperty(object, "p", &desc, false), 1);
    RValue out = Unset();
    JS_GetValue(object, &out, "p");
    EXPECT_EQ(out.val, 3);
    EXPECT_EQ(out.flags & 7u, 7u);
}

TEST_F(PropertyTest, AccessorMismatchesAreRuntimeErrors) {
    QVObjectBase* object = NewObject();
    // Neither a getter nor a setter: the pair is still an accessor by kind, but reading through it
    // gives undefined.
    QVObjectBase* pair = JS_CreateAccessor(nullptr, nullptr);
    RValue accessor = Obj(pair);
    // Configurable, so the attribute rules have no reason to refuse. When defining "b" answers 0
    // below, the cause is the mix of accessor and data value.
    accessor.flags = 2;
    object->AddRValue("a", &accessor, 2);
    RValue desc = Real(1);
    desc.flags = 7;
    // The default own lookup runs the (missing) getter: the current value
    // reads as undefined, which counts as absent.
    EXPECT_EQ(JS_DefaultDefineOwnProperty(object, "a", &desc, false), 1);
    EXPECT_TRUE(errors_.log().messages.empty());

    // Through an own lookup that hands accessors back, the mismatch shows.
    JS_SetInternalPointer(object, JSI_GET_OWN_PROPERTY,
                          reinterpret_cast<void*>(+[](QVObjectBase* o, RValue* out, const char* name) {
                              // Reads the variable table directly and copies the stored value, so
                              // an accessor comes back as itself and its getter is not run. For an
                              // unknown name the out value stays as the caller set it.
                              CVariableListNode* node = o->m_pVariables->Find(name);
                              if (node != nullptr) RValue_Assign(out, &node->m_value);
                          }));
    object->AddRValue("b", &accessor, 2);
    EXPECT_EQ(JS_DefaultDefineOwnProperty(object, "b", &desc, false), 0);
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    EXPECT_EQ(errors_.log().messages[0], "one of these is an accessor i guess??");

    // With quiet errors the define no longer stops at the mismatch: the same object, name and
    // descriptor that gave 0 now give 1. By the end of the test g_VMErrorOccurred has been raised.
    g_VMQuietErrors = 1;
    EXPECT_EQ(JS_DefaultDefineOwnProperty(object, "b", &desc, false), 1);  // configurable: written
    RValue other = Obj(JS_CreateAccessor(nullptr, nullptr));
    other.flags = 0;
    object->AddRValue("c", &accessor, 0);
    EXPECT_EQ(JS_DefaultDefineOwnProperty(object, "c", &other, false), 1);  // two accessors always write
    EXPECT_EQ(g_VMErrorOccurred, 1);
}

// Gives the holder an accessor "p" whose getter answers 1.
void MakeAccessor(QVObjectBase* holder, bool withSetter) {
    // Both lambdas capture nothing, so they convert to plain function pointers and the accessor
    // can keep them after this helper returns.
    const JSBuiltinVariableFn getter = [](CInstance*, int, RValue* out) {
        RValue_InitReal(out, 1);
        return true;
    };
    const JSBuiltinVariableFn setter = [](CInstance*, int, RValue*) { return true; };
    // The pair is stored below with flags 7, writable bit included. A CanPut that trusted that bit
    // without noticing the accessor would answer true for a pair without a setter, where the cases
    // below expect false.
    RValue pair = Obj(JS_CreateAccessor(getter, withSetter ? setter : nullptr));
    holder->AddRValue("p", &pair, 7);
}

// [[CanPut]] answers an own data property by its writable bit at once; every
// other shape of the property, and an object whose own lookup is not the
// ordinary one, takes the whole way. Each case names what ES5 answers.
TEST_F(PropertyTest, CanPutOfEachKindOfProperty) {
    using Build = void (*)(QVObjectBase * object, QVObjectBase * prototype);
    // Each build function receives a fresh object and its fresh prototype and plants "p" on one or
    // both of them. The functions capture nothing, so one table can hold them as plain pointers
    // and no case sees what another one built.
    struct Case {
        const char* what;
        Build build;
        bool expected;
    };
    const Case cases[] = {
        {"own writable data", [](QVObjectBase* o, QVObjectBase*) { o->AddReal("p", 1, 7); }, true},
        {"own read-only data", [](QVObjectBase* o, QVObjectBase*) { o->AddReal("p", 1, 1); }, false},
        {"own read-only undefined counts as absent",
         [](QVObjectBase* o, QVObjectBase*) {
             // With flags 0 a real value would answer false. The undefined one is skipped as
             // absent, nothing on the prototype objects, and the object still accepts new
             // properties, so the answer is true.
             RValue none = Undefined();
             o->AddRValue("p", &none, 0);
         },
         true},
        {"own read-only undefined on an object that takes no new properties",
         [](QVObjectBase* o, QVObjectBase*) {
             RValue none = Undefined();
             o->AddRValue("p", &none, 0);
             // Extensibility is stored as a real, and 0.0 switches it off. The undefined "p"
             // counts as absent, so a put would have to create a property, and that is what this
             // object refuses.
             JS_SetInternalReal(o, JSI_EXTENSIBLE, 0.0);
         },
         false},
        {"own accessor with a setter", [](QVObjectBase* o, QVObjectBase*) { MakeAccessor(o, true); }, true},
        {"own accessor without a setter", [](QVObjectBase* o, QVObjectBase*) { MakeAccessor(o, false); }, false},
        {"own writable data that the object's own lookup reports read-only",
         [](QVObjectBase* o, QVObjectBase*) {
             // The table entry says writable while the object's own lookup, replaced below,
             // reports flags 1, which lacks the writable bit. The expected false proves that the
             // quick answer from the table is not used when the lookup is not the ordinary one.
             o->AddReal("p", 1, 7);
             JS_SetInternalPointer(o, JSI_GET_OWN_PROPERTY,
                                   reinterpret_cast<void*>(+[](QVObjectBase*, RValue* out, const char*) {
                                       RValue_InitReal(out, 1);
                                       out->flags = 1;
                                   }));
         },
         false},
        {"absent, inherited read-only", [](QVObjectBase*, QVObjectBase* p) { p->AddReal("p", 1, 1); }, false},
        {"absent, inherited writable", [](QVObjectBase*, QVObjectBase* p) { p->AddReal("p", 1, 7); }, true},
        {"absent, inherited accessor without a setter", [](QVObjectBase*, QVObjectBase* p) { MakeAccessor(p, false); },
         false},
        {"own writable data over an inherited read-only one",
         [](QVObjectBase* o, QVObjectBase* p) {
             // On its own this inherited entry makes the answer false, as an earlier case shows.
             // Here the object's own writable "p" decides and the prototype's entry has no say.
             p->AddReal("p", 1, 1);
             o->AddReal("p", 1, 7);
         },
         true},
        {"own writable data over an inherited accessor without a setter",
         [](QVObjectBase* o, QVObjectBase* p) {
             MakeAccessor(p, false);
             o->AddReal("p", 1, 7);
         },
         true},
        {"own read-only data over an inherited writable one",
         [](QVObjectBase* o, QVObjectBase* p) {
             p->AddReal("p", 1, 7);
             // Flags 3 are enumerable and configurable without writable. The own property settles
             // the answer, so the writable one on the prototype does not rescue the put.
             o->AddReal("p", 1, 3);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVObjectBase* prototype = NewObject();
        QVObjectBase* object = NewObject();
        // The link is set before the case is built, replacing the prototype NewObject gave, so the
        // walk goes from the object to this prototype first.
        JS_SetInternalObject(object, JSI_PROTOTYPE, prototype);
        c.build(object, prototype);
        EXPECT_EQ(JS_CanPut(object, "p"), c.expected);
    }
}

TEST_F(PropertyTest, PutReadsAndDeletes) {
    QVObjectBase* object = NewObject();
    RValue v = Real(4);
    // A put to a missing name creates the property with all three attribute bits set, hence the 7
    // expected below.
    JS_Put(object, &v, "x", false);
    RValue out = Unset();
    JS_GetValue(object, &out, "x");
    EXPECT_EQ(out.val, 4);
    EXPECT_EQ(out.flags & 7u, 7u);

    // A read-only property refuses; with the throw flag a TypeError is thrown.
    RValue fixed = Real(1);
    // Flags 1 leave out both the writable and the configurable bit, so this one property serves
    // for the refused put here and for the refused deletes further down.
    object->AddRValue("ro", &fixed, 1);
    EXPECT_FALSE(JS_CanPut(object, "ro"));
    JS_Put(object, &v, "ro", false);
    JS_GetValue(object, &out, "ro");
    EXPECT_EQ(out.val, 1);

    RValue result = Undefined();
    // Deleting a name that does not exist counts as success. The answer comes back as a VALUE_BOOL
    // whose truth is held in val as 1.0 or 0.0.
    JS_DefaultDelete(object, &result, "missing", false);
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(result.val, 1.0);
    JS_DefaultDelete(object, &result, "x", false);
    EXPECT_EQ(result.val, 1.0);
    // The out value still holds the 1 read from "ro", so VALUE_UNSET here shows that the lookup
    // resets it when the name is gone.
    JS_GetProperty(object, &out, "x");
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    JS_DefaultDelete(object, &result, "ro", false);
    EXPECT_EQ(result.val, 0.0);
    // Checked before the throwing delete below, so the pending exception found afterwards can come
    // from that call alone.
    EXPECT_FALSE(JS_ExceptionPending());

    // In strict mode the refusal throws; with no handler it is reported.
    JS_DefaultDelete(object, &result, "ro", true);
    EXPECT_EQ(result.val, 0.0);
    EXPECT_TRUE(JS_ExceptionPending());
    RValue message = Unset();
    JS_GetValue(JS_ExceptionValue()->pObj, &message, "message");
    EXPECT_EQ(Text(message), "Trying to delete a non-configurable variable in a strict mode script.");
    JS_GetValue(JS_ExceptionValue()->pObj, &message, "name");
    EXPECT_EQ(Text(message), "TypeError");
    RValue_Release(&message);
    ASSERT_EQ(errors_.log().messages.size(), 1u);
    // rfind with position 0 matches at the start or not at all, which makes this a prefix test.
    // The rest of the message is left open.
    EXPECT_EQ(errors_.log().messages[0].rfind("Unable to find a handler for exception ", 0), 0u);
}

TEST_F(PropertyTest, ThePrototypeChainIsWalkedAndEndsAtNull) {
    QVObjectBase* base = NewObject();
    QVObjectBase* middle = NewObject();
    QVObjectBase* top = NewObject();
    RValue v = Real(8);
    base->AddRValue("deep", &v, 7);
    JS_SetInternalObject(middle, JSI_PROTOTYPE, base);
    JS_SetInternalObject(top, JSI_PROTOTYPE, middle);
    // NewObject links each object to the shared object prototype, so the link is cut here by hand.
    // The chain is then top, middle, base, null, and the search for "nowhere" must stop at the
    // null end.
    JS_SetInternalObject(base, JSI_PROTOTYPE, nullptr);
    RValue out = Unset();
    JS_GetValue(top, &out, "deep");
    EXPECT_EQ(out.val, 8);
    JS_GetProperty(top, &out, "nowhere");
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));

    // An object without its own [[GetOwnProperty]] uses its prototype's.
    QVObjectBase* bare = QVObjectBase_Alloc(0, VALUE_UNSET);
    // The property lies on the object itself, while the routine that reads it is borrowed from
    // base. Finding 2 shows that the borrowed routine runs on the object asked and not on the
    // prototype that supplied it.
    bare->AddReal("own", 2, 7);
    JS_SetInternalObject(bare, JSI_PROTOTYPE, base);
    JS_GetValue(bare, &out, "own");
    EXPECT_EQ(out.val, 2);
    // A chain without any such routine finds nothing.
    QVObjectBase* lone = QVObjectBase_Alloc(0, VALUE_UNSET);
    // The entry is in the table, yet no routine on the chain can fetch it. The out value held 2
    // from the read before, so VALUE_UNSET also shows that the failed lookup clears it.
    lone->AddReal("own", 2, 7);
    JS_GetValue(lone, &out, "own");
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));

    // An inherited read-only property blocks a put on the heir.
    RValue fixed = Real(1);
    // The property sits two links above top, so the refusal has to come from walking the whole
    // chain and not just the direct prototype.
    base->AddRValue("ro", &fixed, 0);
    EXPECT_FALSE(JS_CanPut(top, "ro"));
}

TEST_F(PropertyTest, InstanceTest) {
    RValue f = Undefined();
    QVObjectBase* function = JS_NewPlainObject(&f);
    QVObjectBase* prototype = NewObject();
    // The instance check reads the function's prototype from slot 0, so a plain object with that
    // slot filled is enough to stand for a function here.
    function->m_slots[0] = Obj(prototype);
    RValue instance = Undefined();
    QVObjectBase* object = JS_NewPlainObject(&instance);
    JS_SetInternalObject(object, JSI_PROTOTYPE, prototype);
    EXPECT_EQ(JS_DefaultHasInstance(function, &instance), 1);
    RValue plain = Obj(NewObject());
    EXPECT_EQ(JS_DefaultHasInstance(function, &plain), 0);
    RValue number = Real(1);
    EXPECT_EQ(JS_DefaultHasInstance(function, &number), 0);
    // The walk starts at the value's prototype, not at the value.
    RValue self = Obj(prototype);
    EXPECT_EQ(JS_DefaultHasInstance(function, &self), 0);
    // The same instance answered 1 a moment ago. With a number in slot 0 there is nothing to
    // search the chain for, and the separate status 2 tells that apart from a plain "no".
    function->m_slots[0] = Real(3);
    EXPECT_EQ(JS_DefaultHasInstance(function, &instance), 2);
}

TEST_F(PropertyTest, DescriptorsConvertBothWays) {
    QVObjectBase* spec = NewObject();
    RValue v = Real(5);
    JS_Put(spec, &v, "value", false);
    RValue t = Bool(true);
    JS_Put(spec, &t, "writable", false);
    JS_Put(spec, &t, "enumerable", false);
    RValue specValue = Obj(spec);
    RValue desc = Undefined();
    // A descriptor is packed into one RValue: the value goes to the payload and the attributes to
    // flags. Writable (4) plus enumerable (1) give 5, and the missing "configurable" leaves its
    // bit clear.
    ASSERT_EQ(JS_ToPropertyDescriptor(&desc, &specValue), 0);
    EXPECT_EQ(desc.val, 5);
    EXPECT_EQ(desc.flags & 7u, 5u);

    RValue back = Undefined();
    JS_FromPropertyDescriptor(&back, &desc);
    ASSERT_EQ(back.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    RValue field = Unset();
    JS_GetValue(back.pObj, &field, "value");
    EXPECT_EQ(field.val, 5);
    // The source object did not mention this field. Converting back still writes it, as an
    // explicit false, because the packed form holds a bit for each attribute.
    JS_GetValue(back.pObj, &field, "configurable");
    EXPECT_EQ(field.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(field.val, 0.0);

    // A getter that is not callable, or beside a value, is refused.
    RValue three = Real(3);
    // The object still carries "value" and "writable" from above, so this descriptor breaks both
    // rules at once: 3 cannot be called, and a getter may not stand beside a value.
    JS_Put(spec, &three, "get", false);
    EXPECT_EQ(JS_ToPropertyDescriptor(&desc, &specValue), 1);
    RValue notObject = Real(1);
    EXPECT_EQ(JS_ToPropertyDescriptor(&desc, &notObject), 1);
}

// ---- Functions ----

void ReturnSeven(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, 7);
}

// A new plain object, made fresh or from pooled objects that were functions
// or held more internal properties, has exactly the six of a plain object.
TEST_F(PropertyTest, NewObjectsStartWithTheInternalsOfAPlainObject) {
    // The objects freed at the end of the first round supply the pool for the second, which runs
    // the same checks. Anything left over from an earlier use would show as a count other than six
    // or as an internal that should be missing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "fresh" : "from the pool");
        std::vector<QVObjectBase*> made;
        for (int i = 0; i < 4; ++i) {
            QVObjectBase* object = NewObject();
            made.push_back(object);
            ASSERT_NE(object->m_pVariables, nullptr);
            // The six are the ones read below: prototype, class, extensibility, and the routines
            // for own lookup, defining and deleting. A new internal on plain objects has to change
            // this number too.
            EXPECT_EQ(object->m_pVariables->Count(), 6);
            EXPECT_EQ(JS_PrototypeOf(object), g_JSPrototypes.object);
            ASSERT_NE(JS_ClassOf(object), nullptr);
            EXPECT_STREQ(JS_ClassOf(object), "Object");
            EXPECT_TRUE(object->IsExtensible());
            EXPECT_EQ(JS_InternalRoutine(object, JSI_GET_OWN_PROPERTY),
                      reinterpret_cast<void*>(JS_DefaultGetOwnProperty));
            EXPECT_EQ(JS_InternalRoutine(object, JSI_DEFINE_OWN_PROPERTY),
                      reinterpret_cast<void*>(JS_DefaultDefineOwnProperty));
            EXPECT_EQ(JS_InternalRoutine(object, JSI_DELETE), reinterpret_cast<void*>(JS_DefaultDelete));
            for (JSInternal absent :
                 {JSI_HAS_INSTANCE, JSI_CONSTRUCT, JSI_CALL_CPP, JSI_CODE, JSI_PRIMITIVE_VALUE_UTF16})
                EXPECT_EQ(JS_FindInternal(object, absent), nullptr) << absent;
        }
        // Freed as functions and as objects with a high internal property,
        // they go to the pool for the next round.
        made.push_back(JS_NewNativeFunction(ReturnSeven, 1, true));
        RValue text = Str("wrapped");
        // Gives one plain object a seventh internal property before it is freed, so the next round
        // can detect a reuse that does not drop it.
        JS_SetInternal(made[0], JSI_PRIMITIVE_VALUE_UTF16, &text);
        RValue_Release(&text);
        for (QVObjectBase* object : made)
            QVObjectBase_Free(object);
    }
}

TEST_F(PropertyTest, NativeFunctionsAndAccessors) {
    QVObjectBase* function = JS_NewNativeFunction(ReturnSeven, 2, true);
    RValue fv = Obj(function);
    EXPECT_TRUE(JS_IsCallable(&fv));
    RValue out = Undefined();
    // The status reports whether the call could be made, 0 for done and 1 for a value that cannot
    // be called. The function's own result comes back through the out value.
    EXPECT_EQ(JS_CallValue(nullptr, &out, &fv, 0, nullptr), 0);
    EXPECT_EQ(out.val, 7);
    RValue length = Unset();
    JS_GetValue(function, &length, "length");
    EXPECT_EQ(length.val, 2);
    RValue number = Real(1);
    EXPECT_EQ(JS_CallValue(nullptr, &out, &number, 0, nullptr), 1);
    // A raw pointer is a kind the callable check does not handle: besides answering false it
    // reports an error, whose text is compared below.
    RValue pointer;
    RValue_InitPointer(&pointer, nullptr);
    EXPECT_FALSE(JS_IsCallable(&pointer));
    EXPECT_EQ(errors_.Last(), "unhandled type for JS_IsCallable");

    // A pair without a getter reads as undefined; without a setter writes nothing.
    QVObjectBase* object = NewObject();
    RValue empty = Obj(JS_CreateAccessor(nullptr, nullptr));
    object->AddRValue("a", &empty, 2);
    // Starts as 9 so that a getter call which left the out value alone would be noticed; the read
    // has to write undefined over it.
    RValue read = Real(9);
    JS_GetValue(object, &read, "a");
    EXPECT_EQ(read.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // No expectation follows: the step passes when the call returns although the pair has no
    // setter.
    JS_CallSetter(object, &number, &empty);
}

TEST_F(PropertyTest, ArgumentsObjectOfAShortCall) {
    // The function declares three parameters and is called with one argument. "length" must count
    // what was passed, 1, while the element store has a slot for each declared parameter, 3. Index
    // 2 therefore reads as undefined.
    QVObjectBase* function = JS_NewNativeFunction(ReturnSeven, 3, false);
    RValue args[1] = {Real(4)};
    RValue arguments = Undefined();
    JS_CreateArgumentsObject(&arguments, function, 1, args, false);
    QVObjectBase* object = arguments.pObj;
    RValue out = Unset();
    JS_GetValue(object, &out, "length");
    EXPECT_EQ(out.val, 1);
    EXPECT_EQ(JS_ElementStore(object)->m_slotCount, 3);
    JS_GetValue(object, &out, "0");
    EXPECT_EQ(out.val, 4);
    JS_GetValue(object, &out, "2");
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    JS_GetValue(object, &out, "callee");
    EXPECT_EQ(out.pObj, function);
    RValue five = Real(5);
    // A put to an index name has to reach the element itself, so the read that follows gives 5 and
    // not the 4 that was passed in.
    JS_Put(object, &five, "0", false);
    JS_GetValue(object, &out, "0");
    EXPECT_EQ(out.val, 5);
}

// ---- Conversions ----

class ConvertTest : public JSTest {};

TEST_F(ConvertTest, ToNumberOfTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Blank text is 0 and surrounding white space is ignored, but leftover characters spoil the
    // whole text, so "12abc" is NaN and not 12. A hexadecimal prefix needs digits after it: "0x1F"
    // is 31 and "0x" is NaN.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0},     {"   ", 0},    {" 12 ", 12},      {"12abc", nan},      {"0x1F", 31},       {"0X1f", 31},
        {"0x", nan}, {"1x5", nan},  {"Infinity", inf}, {"-Infinity", -inf}, {"Infinityx", nan}, {".5", 0.5},
        {"+7", 7},   {"1e3", 1000}, {"\t\n 8\r", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RValue text = Str(c.text);
        RValue out = Undefined();
        EXPECT_EQ(JS_ToNumberValue(&out, &text), 0);
        // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right answer.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(out.val));
        } else {
            EXPECT_EQ(out.val, c.expected);
        }
        RValue_Release(&text);
    }
}

TEST_F(ConvertTest, ToInt32AndToUint32) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fraction is dropped, then the number is taken modulo 2^32. 4294967297.5 becomes
    // 4294967297, which is 2^32 + 1, so both results are 1. For -2147483649, adding 2^32 gives
    // 2147483647. The two conversions differ when the remainder is 2^31 or more: 2^31 is
    // -2147483648 signed and 2147483648 unsigned.
    const struct {
        double in;
        double int32;
        double uint32;
    } cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0},
        {4294967295.0, -1, 4294967295.0},
        {-1.5, -1, 4294967295.0},
        {-1, -1, 4294967295.0},
        {4294967296.0, 0, 0},
        {9223372036854775808.0, 0, 0},  // 2^63
        {-9223372036854775808.0, 0, 0},
        {1e20, 0, 0},
        {1e300, 0, 0},
        {nan, 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0},
        {-0.0, 0, 0},
        {4294967297.5, 1, 1},
        {-2147483649.0, 2147483647.0, 2147483647.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        RValue in = Real(c.in);
        RValue out = Undefined();
        EXPECT_EQ(JS_ToInt32(&out, &in), 0);
        EXPECT_EQ(out.val, c.int32);
        EXPECT_EQ(JS_ToUint32(&out, &in), 0);
        EXPECT_EQ(out.val, c.uint32);
    }
}

TEST_F(ConvertTest, ToStringAndToBoolean) {
    // Both zeros print as "0" and count as false, as does NaN. 123456789012 no longer fits 32 bits
    // and must still print in full, while 1e21 is where the exponent form begins.
    const struct {
        RValue value;
        const char* text;
        bool truth;
    } cases[] = {
        {Real(-0.0), "0", false},
        {Real(1e21), "1e+21", true},
        {Real(0.1), "0.1", true},
        {Real(123456789012.0), "123456789012", true},
        {Real(std::numeric_limits<double>::quiet_NaN()), "NaN", false},
        {Real(-std::numeric_limits<double>::infinity()), "-Infinity", true},
        {Int32(-5), "-5", true},
        {Undefined(), "undefined", false},
        {Null(), "null", false},
        {Bool(true), "true", true},
        {Bool(false), "false", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RValue out = Unset();
        EXPECT_EQ(JS_ToString(&out, &c.value), 0);
        EXPECT_EQ(Text(out), c.text);
        EXPECT_EQ(JS_ToBoolean(&c.value), c.truth);
        RValue_Release(&out);
    }
    RValue empty = Str("");
    EXPECT_FALSE(JS_ToBoolean(&empty));
    RValue_Release(&empty);
    RValue unset = Unset();
    EXPECT_FALSE(JS_ToBoolean(&unset));
    RValue object = Obj(NewObject());
    EXPECT_TRUE(JS_ToBoolean(&object));
    // Neither toString nor valueOf gives a primitive: status 1.
    RValue out = Unset();
    EXPECT_EQ(JS_ToString(&out, &object), 1);
    // ToObject of a number wraps it in a Number object.
    RValue one = Real(1);
    EXPECT_EQ(F_JS_ToObject(&out, &one), 0);
    ASSERT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_TRUE(JS_HasClass(out.pObj, "Number"));
    // An object passes through unchanged: the result must be the same pointer and not a wrapper
    // around it.
    EXPECT_EQ(F_JS_ToObject(&out, &object), 0);
    EXPECT_EQ(out.pObj, object.pObj);
}

// The null reference is what a prototype chain ends in: every conversion
// takes it for null, as ES5 converts null.
TEST_F(ConvertTest, TheNullReferenceConvertsAsNull) {
    RValue null = Obj(nullptr);
    RValue out = Unset();
    EXPECT_EQ(JS_ToString(&out, &null), 0);
    EXPECT_EQ(Text(out), "null");
    EXPECT_EQ(JS_ToNumberValue(&out, &null), 0);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(out.val, 0.0);
    EXPECT_EQ(F_JS_ToPrimitive(&out, &null, VALUE_REAL), 0);
    // The input has the object kind without an object, and the conversion turns it into a proper
    // VALUE_NULL, so later steps need not know the null reference.
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_NULL));
    EXPECT_FALSE(JS_ToBoolean(&null));
    // Null has no object form, so this conversion reports failure with status 1 where the others
    // above answer 0.
    EXPECT_EQ(F_JS_ToObject(&out, &null), 1);
    RValue zero = Real(0);
    EXPECT_EQ(JS_AbstractRelationalCompare(&out, &null, &zero, true), 0);
    EXPECT_EQ(out.val, 0.0);  // null < 0 is false: 0 < 0
    RValue one = Real(1);
    EXPECT_EQ(JS_AbstractRelationalCompare(&out, &null, &one, true), 0);
    EXPECT_EQ(out.val, 1.0);  // null < 1
    RValue_Release(&out);
}

// Records which conversion routines ran and in what order. It lives at file scope because the
// native callbacks are plain functions with no state of their own, and it must be cleared before
// each conversion that is checked.
std::vector<std::string> g_calls;

void ValueOfFive(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_calls.push_back("valueOf");
    RValue_SetReal(&result, 5);
}
// "five" does not equal the "5" used in the test below, while the 5 from valueOf does. The result
// of the comparison thus shows which of the two was used.
void ToStringText(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_calls.push_back("toString");
    RValue_SetString(&result, "five");
}

TEST_F(ConvertTest, DefaultValueOrderAndEquality) {
    QVObjectBase* object = NewObject();
    RValue valueOf = Obj(JS_NewNativeFunction(ValueOfFive, 0, false));
    RValue toString = Obj(JS_NewNativeFunction(ToStringText, 0, false));
    JS_Put(object, &valueOf, "valueOf", false);
    JS_Put(object, &toString, "toString", false);
    RValue value = Obj(object);

    g_calls.clear();
    RValue out = Undefined();
    // The object becomes 5 through valueOf, the text becomes the number 5, and the two are equal.
    // The list of calls must hold one entry, so toString was not tried as well.
    RValue text = Str("5");
    EXPECT_EQ(JS_AbstractEquals(&out, &value, &text), 0);
    EXPECT_EQ(out.val, 1.0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"valueOf"});

    // A Date without a hint converts through toString first.
    JS_SetInternalString(object, JSI_CLASS, "Date");
    g_calls.clear();
    EXPECT_EQ(F_JS_ToPrimitive(&out, &value, VALUE_UNDEFINED), 0);
    EXPECT_EQ(Text(out), "five");
    EXPECT_EQ(g_calls, std::vector<std::string>{"toString"});
    // ... but equality uses the number hint, valueOf first, also for a Date.
    g_calls.clear();
    EXPECT_EQ(JS_AbstractEquals(&out, &value, &text), 0);
    EXPECT_EQ(g_calls.front(), "valueOf");
    RValue_Release(&out);
    RValue_Release(&text);

    // Loose equality converts first: false and "" both become 0 and are equal, but not strictly.
    // Int32(3) and Real(3) are also strictly equal, since the two kinds are one number type to a
    // script. NaN equals nothing, itself included.
    const struct {
        RValue a;
        RValue b;
        bool equal;
        bool strict;
    } cases[] = {
        {Null(), Undefined(), true, false},
        {Str("1"), Real(1), true, false},
        {Bool(true), Real(1), true, false},
        {Real(std::nan("")), Real(std::nan("")), false, false},
        {Real(0.0), Real(-0.0), true, true},
        {Int32(3), Real(3), true, true},
        {Null(), Real(0), false, false},
        {Str("ab"), Str("ab"), true, true},
        {Bool(false), Str(""), true, false},
        // The null reference (an object value without object) is null.
        {Obj(nullptr), Null(), true, true},
        {Obj(nullptr), Undefined(), true, false},
        {Obj(nullptr), Real(0), false, false},
        {Obj(nullptr), Obj(nullptr), true, true},
    };
    for (const auto& c : cases) {
        RValue eq = Undefined();
        EXPECT_EQ(JS_AbstractEquals(&eq, &c.a, &c.b), 0);
        EXPECT_EQ(eq.val != 0, c.equal);
        EXPECT_EQ(JS_StrictEquals(&c.a, &c.b), c.strict);
        // The table is const and RValue_Release takes a pointer it may write through, so copies
        // are released in its place. This comes last because the strings in the table must not be
        // used afterwards.
        RValue copyA = c.a, copyB = c.b;
        RValue_Release(&copyA);
        RValue_Release(&copyB);
    }
}

TEST_F(ConvertTest, RelationalComparison) {
    // Two texts compare by their characters, so the shorter "ab" is below "abc". A text against a
    // number compares as numbers: "10" against 9 is 10 < 9, false, though "10" sorts before "9" as
    // text. The bytes of "\xc3\xa9" must count as unsigned, for as signed values they would sort
    // below "z". NaN on either side gives undefined, written as -1.
    const struct {
        RValue x;
        RValue y;
        int result;  // 1, 0, or -1 for undefined
    } cases[] = {
        {Str("ab"), Str("abc"), 1}, {Str("abc"), Str("ab"), 0},        {Str("b"), Str("a"), 0},
        {Str("a"), Str("b"), 1},    {Real(1), Real(std::nan("")), -1}, {Real(1), Real(2), 1},
        {Str("10"), Real(9), 0},    {Str("\xc3\xa9"), Str("z"), 0},    {Real(-0.0), Real(0.0), 0},
    };
    for (const auto& c : cases) {
        RValue out = Unset();
        EXPECT_EQ(JS_AbstractRelationalCompare(&out, &c.x, &c.y, true), 0);
        if (c.result < 0) {
            EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
        } else {
            EXPECT_EQ(out.val, c.result);
        }
        RValue copyX = c.x, copyY = c.y;
        RValue_Release(&copyX);
        RValue_Release(&copyY);
    }
    // A plain object gives no primitive through toString or valueOf, so the comparison fails with
    // status 1 and leaves an exception whose message names the left side.
    RValue object = Obj(NewObject());
    RValue one = Real(1);
    RValue out = Unset();
    EXPECT_EQ(JS_AbstractRelationalCompare(&out, &object, &one, true), 1);
    RValue message = Unset();
    JS_GetValue(JS_ExceptionValue()->pObj, &message, "message");
    EXPECT_EQ(Text(message), "Comparison failed to convert left argument to primitive value.");
    // Equality reports the side and the step that failed.
    EXPECT_EQ(JS_AbstractEquals(&out, &one, &object), 1);
    JS_GetValue(JS_ExceptionValue()->pObj, &message, "message");
    EXPECT_EQ(Text(message), "Failed to convert right-hand-side of == to a primitive.");
    RValue_Release(&message);
}

// ---- Arrays and enumeration ----

class ArrayTest : public JSTest {};

TEST_F(ArrayTest, ElementsGrowShrinkAndDelete) {
    RValue array = Undefined();
    QVObjectBase* object = JS_NewArray(&array, 0, nullptr);
    ASSERT_NE(object, nullptr);
    RValue value = Real(9);
    // Writing index 5 of an empty array stretches it to length 6. Index 4 then lies inside the
    // array without ever having been written and reads as undefined.
    JS_Put(object, &value, "5", false);
    RValue out = Unset();
    JS_GetValue(object, &out, "length");
    EXPECT_EQ(out.val, 6);
    JS_GetValue(object, &out, "4");
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    JS_GetValue(object, &out, "005");
    EXPECT_EQ(out.val, 9);

    // Length 10 -> 3 -> 5: elements 3 and 4 come back undefined.
    RValue ten = Real(10);
    JS_Put(object, &ten, "length", false);
    JS_GetValue(object, &out, "length");
    EXPECT_EQ(out.val, 10);
    RValue seven = Real(7);
    // Leaves a 7 at an index that the cut to length 3 drops. If shrinking changed the length and
    // kept the element, the 7 would reappear once the length is 5.
    JS_Put(object, &seven, "3", false);
    RValue three = Real(3);
    JS_Put(object, &three, "length", false);
    RValue five = Real(5);
    JS_Put(object, &five, "length", false);
    JS_GetValue(object, &out, "length");
    EXPECT_EQ(out.val, 5);
    JS_GetValue(object, &out, "3");
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));

    // Reading by value: 1.5 and -1 are not elements.
    RValue key = Real(1.5);
    // The call answers true although there is no such element; the out value says so by being
    // undefined. Rounding 1.5 to index 1 would go unnoticed here if that element were set, but it
    // is a hole as well.
    EXPECT_TRUE(JS_GetOwnPropertyByValue(&array, &key, &out));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    key = Real(-1);
    EXPECT_TRUE(JS_GetOwnPropertyByValue(&array, &key, &out));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));

    // Deleting elements 1 and 5 of three.
    RValue values[3] = {Real(1), Real(2), Real(3)};
    RValue small = Undefined();
    QVObjectBase* three_ = JS_NewArray(&small, 3, values);
    RValue result = Undefined();
    // Deleting an element empties its slot and moves nothing: index 1 reads as undefined and the
    // length stays 3.
    JS_DefaultDelete(three_, &result, "1", false);
    EXPECT_EQ(result.val, 1.0);
    JS_GetValue(three_, &out, "1");
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    JS_GetValue(three_, &out, "length");
    EXPECT_EQ(out.val, 3);
    JS_DefaultDelete(three_, &result, "5", false);
    EXPECT_EQ(result.val, 0.0);
    // The empty name is not numeric.
    EXPECT_FALSE(JS_IsNumericName("", nullptr));
    int64_t index = 0;
    EXPECT_TRUE(JS_IsNumericName("007", &index));
    EXPECT_EQ(index, 7);
}

TEST_F(ArrayTest, HugeIndexesAndLengthsThrowRangeError) {
    RValue array = Undefined();
    QVObjectBase* object = JS_NewArray(&array, 2, nullptr);
    RValue value = Real(1);
    // Index 2^26 would need a length of 2^26 + 1. The put throws instead of growing the array, and
    // the length read below is still 2.
    JS_Put(object, &value, "67108864", false);  // 2^26
    EXPECT_TRUE(JS_ExceptionPending());
    ASSERT_EQ(errors_.log().messages.size(), 1u);  // no handler: reported
    EXPECT_NE(errors_.log().messages[0].find("Unable to find a handler for exception"), std::string::npos);
    const RValue* thrown = JS_ExceptionValue();
    ASSERT_EQ(thrown->Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    RValue out = Unset();
    JS_GetValue(thrown->pObj, &out, "message");
    EXPECT_EQ(Text(out), "Invalid array length");
    JS_GetValue(thrown->pObj, &out, "name");
    EXPECT_EQ(Text(out), "RangeError");
    // The error's kind is carried by its "name" property, here "RangeError", while its internal
    // class is the common "Error".
    EXPECT_EQ(std::string(JS_ClassOf(thrown->pObj)), "Error");
    RValue_Release(&out);
    JS_GetValue(object, &out, "length");
    EXPECT_EQ(out.val, 2);
    // Setting the length directly meets the same kind of limit: 1e10 is refused and the old length
    // 2 remains.
    RValue huge = Real(1e10);
    JS_Put(object, &huge, "length", false);
    JS_GetValue(object, &out, "length");
    EXPECT_EQ(out.val, 2);
    // Creation is bounded too: a length of exactly 2^26 yields no object, so callers of
    // JS_NewArray must be ready for a null pointer.
    EXPECT_EQ(JS_NewArray(&out, 1 << 26, nullptr), nullptr);
}

// Collects the names in the order the iterator gives them, which the tests compare directly. The
// switch for walking prototypes is set before the first Next, and one name value is reused for
// each step and released at the end.
std::vector<std::string> Names(QVObjectBase* object, bool prototypes) {
    CPropertyIterator it(object, RVFLAG_ENUMERABLE);
    it.m_walkPrototypes = prototypes;
    std::vector<std::string> names;
    RValue name = Undefined();
    while (it.Next(&name))
        names.push_back(Text(name));
    RValue_Release(&name);
    return names;
}

TEST_F(ArrayTest, EnumerationListsElementsNamesAndUnshadowedInherited) {
    RValue values[3] = {Real(1), Real(2), Real(3)};
    RValue array = Undefined();
    QVObjectBase* object = JS_NewArray(&array, 3, values);
    RValue v = Real(1);
    JS_Put(object, &v, "named", false);
    QVObjectBase* prototype = NewObject();
    JS_Put(prototype, &v, "inherited", false);
    RValue other = Real(2);
    JS_Put(prototype, &other, "named", false);  // shadowed
    RValue hidden = Real(1);
    // Flags 6 are configurable and writable without the enumerable bit, so the filter given to the
    // iterator must leave this name out.
    prototype->AddRValue("hidden", &hidden, 6);
    JS_SetInternalObject(object, JSI_PROTOTYPE, prototype);
    EXPECT_EQ(Names(object, true), (std::vector<std::string>{"0", "1", "2", "named", "inherited"}));
    // Listed twice when the inherited value is the own one.
    JS_Put(prototype, &v, "named", false);
    std::vector<std::string> names = Names(object, true);
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"0", "1", "2", "named"}));
    // The first four names have a fixed order. The last two come from the prototype, and their
    // order between themselves is not part of the test, so they are sorted before being compared.
    std::sort(names.begin() + 4, names.end());
    EXPECT_EQ(names[4], "inherited");
    EXPECT_EQ(names[5], "named");
    // Internal properties and keys spelled like them.
    QVObjectBase* bare = QVObjectBase_Alloc(0, VALUE_UNSET);
    bare->AddReal("a", 1, 7);
    // An ordinary enumerable property spelled like an internal one. Neither it nor the real class
    // set on the next line may be listed, which leaves "a" alone.
    bare->AddReal("[[Class]]", 1, 7);
    JS_SetInternalString(bare, JSI_CLASS, "Object");
    EXPECT_EQ(Names(bare, false), (std::vector<std::string>{"a"}));
}

// Each step deletes the name just listed and adds a new one, so the variable table changes under
// the iterator all the time. The walk must neither repeat a name nor lose one that was there from
// start to end.
TEST_F(ArrayTest, EnumerationSurvivesChangesMidWalk) {
    QVObjectBase* object = NewObject();
    for (int i = 0; i < 40; ++i)
        object->AddReal(("k" + std::to_string(i)).c_str(), i, 7);
    CPropertyIterator it(object, RVFLAG_ENUMERABLE);
    std::vector<std::string> seen;
    RValue name = Undefined();
    int step = 0;
    while (it.Next(&name)) {
        // Copies the name into a string of its own, so the delete below and the list of seen names
        // do not depend on the iterator's value.
        std::string text = Text(name);
        seen.push_back(text);
        RValue result = Undefined();
        // Remove the entry just listed and one further on, and add new ones.
        JS_DefaultDelete(object, &result, text.c_str(), false);
        // "k39" may or may not have been listed by now, depending on the order of the walk. The
        // final loop therefore stops at k38 and makes no claim about it.
        if (step == 3) JS_DefaultDelete(object, &result, "k39", false);
        object->AddReal(("new" + std::to_string(step)).c_str(), step, 7);
        ++step;
        // Each step adds a property, so an iterator that kept finding the new ones would never
        // finish. The bound turns that into a failure; listing all 40 old names and a share of the
        // new ones stays well below it.
        ASSERT_LT(step, 200);
    }
    RValue_Release(&name);
    // A set drops duplicates, so equal sizes mean that no name came twice. Whether names added
    // during the walk appear is left open.
    std::set<std::string> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), seen.size()) << "a name came twice";
    // Every property present throughout the walk is listed.
    for (int i = 0; i < 39; ++i) {
        std::string key = "k" + std::to_string(i);
        EXPECT_NE(std::find(seen.begin(), seen.end(), key), seen.end()) << key;
    }
}

}  // namespace
