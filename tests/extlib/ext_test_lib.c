/* A library the extension tests load: plain functions, a RegisterCallbacks
 * export that keeps the runner's routines, and functions that use them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "builtins/extension_callbacks.h"

#define EXPORT __attribute__((visibility("default")))

static RunnerAsyncPostEventFn post_event;
static RunnerCreateMapFromPairsFn create_map;
static RunnerMapAddRealFn add_real;
static RunnerMapAddStringFn add_string;
static int registrations;
static int one_arg_calls;
static int init_calls;
static char text[256];

EXPORT double add2(double a, double b) {
    return a + b;
}

EXPORT const char* greet(const char* name) {
    snprintf(text, sizeof text, "hello %s", name != NULL ? name : "(null)");
    return text;
}

EXPORT const char* null_text(void) {
    return NULL;
}

/* Counts its calls, so a test can tell a call that never happened. */
EXPORT double one_arg(double a) {
    ++one_arg_calls;
    return a * 2;
}

EXPORT double one_arg_calls_made(void) {
    return one_arg_calls;
}

static void keep(RunnerAsyncPostEventFn post, RunnerCreateMapFromPairsFn create, RunnerMapAddRealFn real,
                 RunnerMapAddStringFn string) {
    post_event = post;
    create_map = create;
    add_real = real;
    add_string = string;
    ++registrations;
}

EXPORT void RegisterCallbacks(RunnerAsyncPostEventFn post, RunnerCreateMapFromPairsFn create, RunnerMapAddRealFn real,
                              RunnerMapAddStringFn string) {
    keep(post, create, real, string);
}

EXPORT void MyRegisterCallbacksEx(RunnerAsyncPostEventFn post, RunnerCreateMapFromPairsFn create,
                                  RunnerMapAddRealFn real, RunnerMapAddStringFn string) {
    keep(post, create, real, string);
    registrations += 100;
}

EXPORT double registrations_made(void) {
    return registrations;
}

/* A map made from pairs, two keys added (the second add of "added" must
 * fail), a bad map index refused, then the map posted as event number
 * `event`. Answers the map index, or -1 before RegisterCallbacks. */
EXPORT double post_map(double event) {
    if (create_map == NULL) return -1;
    int map = create_map(3, "name", 0.0, "pairs", "count", 42.0, (const char*)NULL, "name", 0.0, "second");
    int ok = add_real(map, "added", 7.5) && !add_real(map, "added", 8.5) && add_string(map, "text", "more") &&
             !add_real(map + 1000, "bad", 1.0) && !add_string(-1, "bad", "x");
    add_real(map, "checks", ok ? 1.0 : 0.0);
    post_event(map, (int)event);
    return map;
}

/* Extension packages' initialisation and finalisation functions: the
 * finaliser appends a line to the file named by EXT_TEST_LOG. */
EXPORT double ext_init(void) {
    ++init_calls;
    return 0;
}

EXPORT double ext_init_calls(void) {
    return init_calls;
}

EXPORT double ext_final(void) {
    const char* path = getenv("EXT_TEST_LOG");
    if (path != NULL) {
        FILE* f = fopen(path, "a");
        if (f != NULL) {
            fprintf(f, "final after %d init\n", init_calls);
            fclose(f);
        }
    }
    return 0;
}
