// Watch expressions: bytecode sent by the debugger, patched with this
// game's variable and function ids, checked as loaded code is and run in a
// frame of its own under an instruction budget, with errors kept quiet.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "script/rvalue.h"

class DebugRequest;
struct VMCallFrame;

struct DebugWatch {
    uint32_t id = 0;
    std::string expression;
    std::vector<uint8_t> bytecode;
    // Names with the offsets of the instructions whose operand word takes the id.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> variables;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> functions;
    std::vector<std::string> strings;
    // Offsets whose preceding word becomes the call-frame marker word.
    std::vector<uint32_t> markers;
};

// The most instructions one watch may run.
constexpr uint32_t kDebugWatchBudget = 1000000;
constexpr uint32_t kDebugWatchMarkerWord = 0xC0070000u;

// Reads one watch of a command 10 request; false (the reader failed) when
// it is cut short or malformed.
bool Debug_ReadWatch(DebugRequest& in, DebugWatch* watch);
// The watch's value, or the string "Unable to evaluate" when it cannot be
// patched, fails the check, raises an error, meets a breakpoint or runs out
// of its budget. The game's error state is left as it was.
void Debug_EvaluateWatch(const DebugWatch& watch, RValue* result);

// Hooks of the interpreter while the link exists.
bool Debug_InWatch();
// A break met inside a watch ends it.
void Debug_WatchBreak();
bool Debug_WatchStepTest(VMCallFrame* frame);
const char* Debug_WatchString(int index);
