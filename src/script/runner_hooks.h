// What the script layer needs of the layers above it: the room and its
// instances, the resource tables, extensions, dialogs and error reports.
// The runner installs its own host at start-up; until then (and in tests that
// install nothing) the default host finds nothing and writes its messages to
// the debug console.
#pragma once

#include <cstdint>

class CInstance;
struct QVObjectBase;
struct RValue;

// The runner's instance derives from QVObjectBase as its only base, without
// virtual inheritance, so both views of an instance share one address. This
// layer sees CInstance only by name and converts through these two.
inline QVObjectBase* Instance_Object(CInstance* instance) {
    return reinterpret_cast<QVObjectBase*>(instance);
}
inline CInstance* Object_Instance(QVObjectBase* object) {
    return reinterpret_cast<CInstance*>(object);
}

// The resource tables that an asset name may belong to, in the order
// asset_get_index searches them (scripts are this layer's own and come
// between timelines and rooms).
enum class AssetKind : int {
    Object,
    Sprite,
    Sound,
    Audio,
    Background,
    Path,
    Font,
    TimeLine,
    Room,
    Shader,
};

// The lists of instances that a query by object index walks.
enum class InstanceListKind : int {
    // The object's own instance list, in list order.
    Object,
    // Instances whose change into the object is pending, in index order.
    PendingObjectChange,
    // Instances of the object whose activation change is pending, in index order.
    PendingActivation,
    // The same for instances of the object or of any of its descendants.
    PendingActivationFamily,
};

// Return false to stop the walk.
using InstanceVisitor = bool (*)(CInstance* instance, void* context);

class IScriptHost {
public:
    virtual ~IScriptHost() = default;

    // The current room's active instance list, every instance in list order
    // (marked and deactivated ones included); null at the end or without a room.
    virtual CInstance* Room_FirstInstance() { return nullptr; }
    virtual CInstance* Room_NextInstance(CInstance* /*instance*/) { return nullptr; }
    // Neither marked for destruction nor deactivated.
    virtual bool Instance_IsLive(CInstance* /*instance*/) { return false; }
    virtual bool Instance_IsMarked(CInstance* /*instance*/) { return true; }
    // From the instance-id table; may give a marked instance.
    virtual CInstance* Instance_Find(int32_t /*id*/) { return nullptr; }
    virtual int32_t Instance_ObjectIndex(CInstance* /*instance*/) { return -1; }
    // Walks one list of the instances that belong to an object index.
    virtual void Object_VisitInstances(int32_t /*objectIndex*/, InstanceListKind /*list*/, InstanceVisitor /*visit*/,
                                       void* /*context*/) {}
    // The object's name as error texts show it (the object table has its own
    // text for a missing object).
    virtual const char* Object_GetName(int32_t objectIndex);

    // Index of the first resource of that exact name in one table, -1 when none.
    virtual int32_t Asset_Find(AssetKind /*kind*/, const char* /*name*/) { return -1; }
    // Id of the extension function with that exact name, -1 when none.
    virtual int32_t Extension_FindFunction(const char* /*name*/) { return -1; }

    // A message box with the game's name as caption. Never blocks a headless run.
    virtual void Dialog_ShowMessage(const char* text);
    // The same with a caption of the caller's.
    virtual void Dialog_ShowCaptionedMessage(const char* text, const char* caption);
    // The error path of scripts and engine (the report dialog and its console line).
    virtual void Runner_ReportError(const char* text, bool fatal);
    // Shows an already built report.
    virtual void Runner_ShowError(const char* text, bool fatal);
    // The text of the last runtime error, empty when there is none.
    virtual const char* LastErrorText() { return ""; }
};

// The installed host; never null. Passing null restores the default host.
IScriptHost* ScriptHost();
void ScriptHost_Install(IScriptHost* host);
