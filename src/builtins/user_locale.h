// The user's default locale ("" as the C library resolves it from LC_ALL,
// the category's own variable and LANG) as locale objects for the text and
// date builtins, so that the process locale is never changed. Opening a
// locale costs tens of microseconds, so each category's object is kept
// until the variables that chose it change. Main thread only.
#pragma once

#include <locale.h>

#include <cstdint>

// Character classes and case of the user's locale when it is a UTF-8 one,
// else of the C library's own UTF-8 locale; null when neither opens.
locale_t UserLocale_CType();
// The case mappings of the ASCII characters under UserLocale_CType(), made
// again whenever that locale is. Under some locales an ASCII letter maps
// outside ASCII (Turkish 'i'), so the tables hold code points.
struct UserCaseTables {
    uint16_t lower[128];
    uint16_t upper[128];
};
const UserCaseTables& UserLocale_CaseTables();

// Date and time texts of the user's locale, else of the C locale; null when neither opens.
locale_t UserLocale_Time();
