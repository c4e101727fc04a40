// Secure map files: 80 hexadecimal digits of a machine tag, then the base64
// text of the map's JSON and its terminating zero byte.
//
// The tag only ties a file to the machine that wrote it, so that a save
// copied to another machine does not load there. It is neither encryption
// nor a signature: the content is plain base64, and anyone who knows the
// machine id can rebuild the tag.
#pragma once

#include <cstdint>

constexpr int DS_SECURE_TAG_LENGTH = 80;

// The machine text: the machine id of this system (/etc/machine-id, first
// line), or "NOT SUPPORTED" when it cannot be read.
void DS_SecureMachineText(char* out, int outSize);

// Tests stand in another machine's text; null goes back to the real one.
void DS_SecureSetMachineText(const char* text);

// The tag of a machine text: 80 lowercase hexadecimal digits and a NUL.
void DS_SecureTagFor(const char* machineText, char tag[DS_SECURE_TAG_LENGTH + 1]);

// Writes the map (or "{ }" when the id names no map) into the save area;
// true when the file was written.
bool DS_MapSecureSave(int32_t mapIndex, const char* name);

// Reads a file written on this machine into a new map: its id, or -1 when
// the file is missing, carries another machine's tag or holds no JSON object.
int32_t DS_MapSecureLoad(const char* name);
