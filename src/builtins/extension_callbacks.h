/* The routines the runner hands to an extension library's RegisterCallbacks
 * export, as C declarations for the library's authors. Each must be called on
 * the thread that called into the library (the game's main thread); calls
 * from any other thread are refused and logged. A map index that names no
 * map makes the add routines answer false and the post do nothing. */
#ifndef RUNNER_EXTENSION_CALLBACKS_H
#define RUNNER_EXTENSION_CALLBACKS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Queues the map as an asynchronous result: at the next step every instance
 * with that "other" event runs it with async_load set to the map, and the map
 * is destroyed afterwards. */
typedef void (*RunnerAsyncPostEventFn)(int32_t map, int32_t event);
/* count triples (const char* key, double number, const char* text or null):
 * a new map whose keys hold the text when given, else the number; a key given
 * twice keeps its first value. Answers the map's index (-1 when refused). */
typedef int32_t (*RunnerCreateMapFromPairsFn)(int32_t count, ...);
/* True when the key was new (an existing key keeps its value). */
typedef bool (*RunnerMapAddRealFn)(int32_t map, const char* key, double value);
typedef bool (*RunnerMapAddStringFn)(int32_t map, const char* key, const char* value);

/* The export a library may offer: any exported function whose name contains
 * "RegisterCallbacks" is called once, right after it is defined. */
typedef void (*RunnerRegisterCallbacksFn)(RunnerAsyncPostEventFn postEvent, RunnerCreateMapFromPairsFn createMap,
                                          RunnerMapAddRealFn addReal, RunnerMapAddStringFn addString);

#ifdef __cplusplus
}
#endif

#endif
