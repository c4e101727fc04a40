/*
 * Forwards library calls to the table g_loader points at, which starts as the dlopen-based system
 * loader and can be swapped at run time.
 */
#include "platform/library/library_loader.h"

#include <dlfcn.h>

namespace {

void* SystemOpen(const char* path, std::string* error) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        // dlerror clears its message when read, so it is fetched once and kept.
        const char* text = dlerror();
        *error = text != nullptr ? text : "";
    }
    return handle;
}

void* SystemSymbol(void* handle, const char* name) {
    return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

void SystemClose(void* handle) {
    if (handle != nullptr) dlclose(handle);
}

const LibraryLoader kSystemLoader = {SystemOpen, SystemSymbol, SystemClose};
const LibraryLoader* g_loader = &kSystemLoader;

}  // namespace

const LibraryLoader* Library_SystemLoader() {
    return &kSystemLoader;
}

const LibraryLoader* Library_SetLoader(const LibraryLoader* loader) {
    const LibraryLoader* previous = g_loader;
    // Only the pointer is kept, so a loader must outlive its installation. Handing the returned
    // pointer back later restores the earlier loader.
    g_loader = loader != nullptr ? loader : &kSystemLoader;
    return previous;
}

void* Library_Open(const char* path, std::string* error) {
    if (path == nullptr) return nullptr;
    return g_loader->open(path, error);
}

void* Library_Symbol(void* handle, const char* name) {
    return g_loader->symbol(handle, name);
}

void Library_Close(void* handle) {
    g_loader->close(handle);
}
