/*
 * Answers three questions about the machine: its kernel version, its machine id and whether a
 * network interface is up. Each function stands alone, keeps no state and reports failure as
 * false.
 */
#include "platform/posix/system.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// A machine id is 32 hexadecimal digits; a GUID form has 36 characters.
constexpr size_t kMaxMachineId = 64;

}  // namespace

bool Platform_KernelVersion(int* major, int* minor) {
    struct utsname name;
    if (uname(&name) != 0) return false;
    const char* p = name.release;
    const char* end = p + std::strlen(p);
    auto first = std::from_chars(p, end, *major);
    // Release "6.8.0-45-generic" gives 6 and 8: parsing stops at the first non-digit, which must
    // be a dot after the major number. On failure major may already have been written.
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != '.') return false;
    auto second = std::from_chars(first.ptr + 1, end, *minor);
    return second.ec == std::errc();
}

bool Platform_ReadMachineId(const char* path, std::string& out) {
    out.clear();
    if (path == nullptr) return false;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    // Two bytes beyond the limit leave room for a line ending after 64 characters and let a longer
    // id show itself as too long.
    char text[kMaxMachineId + 2];
    size_t got = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    while (got > 0 && (text[got - 1] == '\n' || text[got - 1] == '\r' || text[got - 1] == ' '))
        --got;
    if (got == 0 || got > kMaxMachineId) return false;
    for (size_t i = 0; i < got; ++i) {
        char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    out.assign(text, got);
    return true;
}

bool Platform_AnyInterfaceUp() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (struct ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) {
        // Loopback is left out because it is normally up even without a network. IFF_UP means
        // enabled, not that anything can be reached.
        up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0;
    }
    freeifaddrs(list);
    return up;
}
