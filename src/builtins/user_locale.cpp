/*
 * Hands out locale objects for character classes and for date texts, opened on first use and
 * reopened when the variables that selected them change. Both getters share one cache routine that
 * compares keys, frees the old object and opens a new one. The ASCII case tables follow the
 * character locale by its rebuild count and are refilled on the first request after a reopening.
 */
#include "builtins/user_locale.h"

#include <langinfo.h>
#include <wctype.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The made flag is separate from the handle because opening can fail: a null locale is cached too,
// and not retried until the key changes.
struct CachedLocale {
    bool made = false;
    std::string key;
    locale_t locale = nullptr;
    // Counts the rebuilds, so that what is derived from the locale can tell.
    unsigned generation = 0;
};

// The variables that decide what "" means for a category, in one text.
std::string KeyFor(const char* categoryVariable) {
    std::string key;
    for (const char* name : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(name);
        // An unset variable gets a mark of its own to differ from an empty one; the zero after
        // each value keeps neighbours from running together.
        key += value != nullptr ? value : "\x01";
        key += '\0';
    }
    return key;
}

locale_t Open(int mask, const char* name) {
    return newlocale(mask, name, static_cast<locale_t>(nullptr));
}

locale_t OpenCType() {
    locale_t user = Open(LC_CTYPE_MASK, "");
    if (user != nullptr && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) return user;
    if (user != nullptr) freelocale(user);
    return Open(LC_CTYPE_MASK, "C.UTF-8");
}

locale_t OpenTime() {
    locale_t user = Open(LC_TIME_MASK, "");
    return user != nullptr ? user : Open(LC_TIME_MASK, "C");
}

locale_t Cached(CachedLocale* cache, const char* categoryVariable, locale_t (*open)()) {
    std::string key = KeyFor(categoryVariable);
    if (!cache->made || key != cache->key) {
        // Handles returned earlier for this category die here, so callers must fetch the locale
        // again rather than keep it.
        if (cache->locale != nullptr) freelocale(cache->locale);
        cache->locale = open();
        cache->key = key;
        cache->made = true;
        ++cache->generation;
    }
    return cache->locale;
}

CachedLocale g_ctype;
CachedLocale g_time;
UserCaseTables g_caseTables;
unsigned g_caseTablesGeneration = 0;

}  // namespace

locale_t UserLocale_CType() {
    return Cached(&g_ctype, "LC_CTYPE", OpenCType);
}

const UserCaseTables& UserLocale_CaseTables() {
    locale_t locale = UserLocale_CType();
    if (g_caseTablesGeneration != g_ctype.generation) {
        for (int c = 0; c < 128; ++c) {
            auto wide = static_cast<wint_t>(c);
            bool upper = locale != nullptr ? iswupper_l(wide, locale) != 0 : (c >= 'A' && c <= 'Z');
            bool lower = locale != nullptr ? iswlower_l(wide, locale) != 0 : (c >= 'a' && c <= 'z');
            wint_t toLower = locale != nullptr ? towlower_l(wide, locale) : static_cast<wint_t>(c + 32);
            wint_t toUpper = locale != nullptr ? towupper_l(wide, locale) : static_cast<wint_t>(c - 32);
            // The mapped value counts only when the class test holds: without a locale, 'A' (65)
            // gives 97 while '1' stays 49.
            g_caseTables.lower[c] = static_cast<uint16_t>(upper ? toLower : wide);
            g_caseTables.upper[c] = static_cast<uint16_t>(lower ? toUpper : wide);
        }
        g_caseTablesGeneration = g_ctype.generation;
    }
    return g_caseTables;
}

locale_t UserLocale_Time() {
    return Cached(&g_time, "LC_TIME", OpenTime);
}
