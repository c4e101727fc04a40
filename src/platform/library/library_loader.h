// Shared libraries of a game (its extension libraries): opened by path,
// searched for exported symbols, closed. The loader behind these calls can
// be replaced, so tests can serve libraries and symbols of their own.
#pragma once

#include <string>

struct LibraryLoader {
    // Null when the library cannot be opened; *error then holds the system's text.
    void* (*open)(const char* path, std::string* error);
    // Null when the library exports no symbol of that name.
    void* (*symbol)(void* handle, const char* name);
    void (*close)(void* handle);
};

// The system loader: the library and what it needs are bound at once and
// its symbols stay its own.
const LibraryLoader* Library_SystemLoader();
// Installs a loader; null restores the system loader. Returns the previous one.
const LibraryLoader* Library_SetLoader(const LibraryLoader* loader);

void* Library_Open(const char* path, std::string* error);
void* Library_Symbol(void* handle, const char* name);
void Library_Close(void* handle);
