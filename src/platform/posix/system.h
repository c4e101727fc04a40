// Machine queries on POSIX: the kernel version, the machine identifier and
// the network state.
#pragma once

#include <string>

// The first two numbers of the kernel release ("6.1.0-18" gives 6 and 1);
// false when they cannot be read.
bool Platform_KernelVersion(int* major, int* minor);

// The machine identifier kept in the file at path (one line of hexadecimal
// digits, dashes allowed); false when the file is missing, empty, longer
// than one identifier or holds anything else.
bool Platform_ReadMachineId(const char* path, std::string& out);

// True when some network interface other than loopback is up.
bool Platform_AnyInterfaceUp();
