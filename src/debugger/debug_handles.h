// What the debugger puts on the wire in place of addresses.
//
// Script objects and arrays travel as 64-bit handles from one table: a
// handle is handed out the first time a value is written and names that
// record until the record is freed, when its entry leaves the table; a
// handle that is not in the table (never given, or its record gone) is
// answered as missing and never turned into memory.
//
// Code is named by synthetic 32-bit addresses: each code record gets a base
// (the first 0x10000000, each next one after the previous one's bytecode
// rounded up to whole words), and an address inside a record's bytecode maps
// back to that record and offset.
#pragma once

#include <cstdint>

class CCode;

// The handle of a record (an array or script object of that value kind),
// made on first use; 0 for null.
uint64_t DebugHandle_Of(const void* record, uint32_t kind);
// The live record of a handle when it was given for that kind, else null.
void* DebugHandle_Find(uint64_t handle, uint32_t kind);
// The record is being freed: its handle becomes missing.
void DebugHandle_Forget(const void* record);
void DebugHandle_Clear();
int DebugHandle_Count();

// Gives every code record of the global code list its base, in list order,
// where it has none yet.
void DebugCode_AssignAll();
// The synthetic address of a record's instruction words (sign-extended as a
// 32-bit value); 0 for null.
uint64_t DebugCode_Address(CCode* code);
// The address of running bytecode by its first word; 0 when it is no code
// record's (a watch).
uint64_t DebugCode_AddressOfBytes(const uint8_t* words);
// The byte of live bytecode an address names, null when it lies in no
// known code record.
uint8_t* DebugCode_Resolve(uint64_t address);
void DebugCode_Clear();
