// With blocks: pushenv collects the instances of a target and starts the
// first pass of the body with self set to the first of them and other to the
// code's previous self; popenv starts the next pass or ends the block and
// restores self and other. Blocks nest, and a script call inside a body is
// undisturbed: each block has its own record on the interpreter stack.
#pragma once

#include "script/interpreter.h"

// Adds the instance to the with-list unless it is there; true when it already was.
bool VM_WithListTryAdd(CInstance* instance);
// Writes null, then every instance of the with-list but the last, into array
// (room for the list's count of entries), and makes the last one the frame's
// self. Returns the end of what was written.
CInstance** VM_WithListFill(CInstance** array, VMCallFrame* frame);
int VM_WithListCount();

// The next pass of the innermost open block, when the record at sp (16
// bytes, present) is that block's and it has an instance left to visit:
// that instance becomes the frame's self and is returned. Null otherwise,
// with nothing changed: DoPopEnv then decides (an older block's record, the
// end of the block, no record at all).
CInstance* VM_WithNextPass(const uint8_t* sp, VMCallFrame* frame);
void VM_WithListClear();

// Gives back the state of every block that the frame leaves open (an error,
// or a return from inside a body); called when a frame ends.
void VM_WithReleaseFrame(VMCallFrame* frame);
// Gives back every block's state (at shutdown).
void VM_WithReleaseAll();
// Blocks currently open, in all frames.
int VM_WithOpenCount();
