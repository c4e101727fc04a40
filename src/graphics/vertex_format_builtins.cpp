// The vertex_format_* builtins and the format in building.
#include <string>

#include "core/memory_manager.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_format.h"
#include "runner/error_report.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"
#include "script/value_getters.h"

namespace {

// Builds one vertex format at a time from script calls: begin allocates it, the add builtins
// append elements, and end hands it to the format table and answers its id. The format under
// construction and the bit for its next element are shared by these builtins, so one left open by
// a script stays open until end or VertexFormat_ClearBuilding. A refused call reports an error and
// leaves both as they were.
CVertexFormat* g_building = nullptr;
uint32_t g_nextBit = 0;

void Report(const char* builtin, const char* what, bool fatal = false) {
    std::string text = std::string(builtin) + "(): " + what;
    Runner_ReportError(text.c_str(), fatal);
}

// The shared steps of the add builtins; false when nothing may be added.
bool CanAdd(const char* builtin, int argc, int wanted) {
    if (argc != wanted) {
        Report(builtin, "Illegal argument count");
        return false;
    }
    return true;
}

void Add(const char* builtin, int32_t type, int32_t usage) {
    if (g_building == nullptr) {
        Report(builtin, "haven't started a new format.");
        return;
    }
    // Zero here means all 32 bits are spent, since an open format starts at 1. The test has to
    // follow the null check, because the bit is also zero while no format is open.
    if (g_nextBit == 0) {
        Report(builtin, "Too many elements");
        return;
    }
    g_building->AddElement(type, usage, g_nextBit);
    // Gives each element its own bit: 1, 2, 4 and so on. The 32nd element takes 0x80000000, and
    // this shift then yields 0, which refuses a 33rd.
    g_nextBit <<= 1;
}

void F_VertexFormatBegin(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    // Set first so that every early return answers -1; a successful begin answers -1 too.
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        Report("vertex_format_begin", "Illegal argument count");
        return;
    }
    if (g_building != nullptr) {
        Report("vertex_format_begin", "Can't start a new format, still creating another one.");
        return;
    }
    g_building = new CVertexFormat();
    g_nextBit = 1;
}

void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        Report("vertex_format_end", "Illegal argument count");
        return;
    }
    if (g_building == nullptr) {
        Report("vertex_format_end", "Can't end format, you haven't started one yet.");
        return;
    }
    CVertexFormat* format = g_building;
    // From here the table holds the format, so g_building is cleared below without deleting it. A
    // format with no elements is not refused.
    VertexFormat_Register(format);
    VertexFormat_CreateDeclaration(format);
    g_building = nullptr;
    g_nextBit = 0;
    // The id is read only after registration; a new format starts with m_id at -1.
    RValue_SetReal(&result, static_cast<double>(format->m_id));
}

// Bad arguments are reported as fatal here, unlike in the other builtins. The result is -1 even
// after a deletion.
void F_VertexFormatDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        Report("vertex_format_delete", "Illegal argument count", true);
        return;
    }
    if (args[0].Kind() != VALUE_REAL) {
        Report("vertex_format_delete", "Illegal argument type", true);
        return;
    }
    VertexFormat_Delete(QVGI32(args, 0));
}

// Each generated builtin takes no arguments and answers -1 whether or not the element was added.
#define ADD_BUILTIN(routine, builtin, type, usage)                            \
    void routine(RValue& result, CInstance*, CInstance*, int argc, RValue*) { \
        RValue_SetReal(&result, -1.0);                                        \
        if (CanAdd(builtin, argc, 0)) Add(builtin, type, usage);              \
    }
ADD_BUILTIN(F_VertexFormatAddPosition, "vertex_format_add_position", VF_TYPE_FLOAT2, VF_USAGE_POSITION)
ADD_BUILTIN(F_VertexFormatAddPosition3d, "vertex_format_add_position_3d", VF_TYPE_FLOAT3, VF_USAGE_POSITION)
ADD_BUILTIN(F_VertexFormatAddNormal, "vertex_format_add_normal", VF_TYPE_FLOAT3, VF_USAGE_NORMAL)
ADD_BUILTIN(F_VertexFormatAddColour, "vertex_format_add_colour", VF_TYPE_COLOUR, VF_USAGE_COLOUR)
ADD_BUILTIN(F_VertexFormatAddTextcoord, "vertex_format_add_textcoord", VF_TYPE_FLOAT2, VF_USAGE_TEXCOORD)
#undef ADD_BUILTIN

void F_VertexFormatAddCustom(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    static const char* const kName = "vertex_format_add_custom";
    RValue_SetReal(&result, -1.0);
    if (!CanAdd(kName, argc, 2)) return;
    if (args[0].Kind() != VALUE_REAL || args[1].Kind() != VALUE_REAL) {
        Report(kName, "incorrect formats.");
        return;
    }
    // Add repeats this test and the next; making them here first reports a missing or full format
    // ahead of an illegal type or usage.
    if (g_building == nullptr) {
        Report(kName, "haven't started a new format.");
        return;
    }
    if (g_nextBit == 0) {
        Report(kName, "Too many elements");
        return;
    }
    int32_t type = QVGI32(args, 0), usage = QVGI32(args, 1);
    // The bounds are the first and last VF_TYPE codes, FLOAT1 and UBYTE4.
    if (type < 1 || type > 6) {
        Report(kName, "illegal types");
        return;
    }
    // Wider than the four named VF_USAGE codes: usage 9, for example, is accepted and passed on
    // unchanged.
    if (usage < 1 || usage > 14) {
        Report(kName, "illegal usage");
        return;
    }
    Add(kName, type, usage);
}

}  // namespace

// The open format needs its own step because it enters the table only at vertex_format_end.
void VertexFormat_Reset() {
    VertexFormat_FreeUnused();
    VertexFormat_ClearBuilding();
}

void VertexFormat_ClearBuilding() {
    if (g_building != nullptr) {
        // CVertexFormat has no destructor that frees its elements, so the array goes first, while
        // the record can still be read.
        MemoryManager_Free(g_building->m_elements);
        delete g_building;
    }
    g_building = nullptr;
    g_nextBit = 0;
}

void VertexFormat_RegisterFunctions() {
    static const struct {
        const char* name;
        TRoutine routine;
        // Must agree with the count its routine checks, such as 2 for vertex_format_add_custom.
        int args;
    } kRows[] = {
        {"vertex_format_begin", F_VertexFormatBegin, 0},
        {"vertex_format_end", F_VertexFormatEnd, 0},
        {"vertex_format_delete", F_VertexFormatDelete, 1},
        {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
        {"vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0},
        {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
        {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
        {"vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0},
        {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
    };
    for (const auto& row : kRows)
        Builtin_Register(row.name, row.routine, row.args);
}
