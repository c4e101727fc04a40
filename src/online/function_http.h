// The http_get, http_post_string, http_get_file and http_request builtins
// and their event 62 answers. Their names are registered at their places in
// the File family; Http_Install binds them to these routines and connects the
// client's reaper and shut-down to the runner.
#pragma once

#include "script/rvalue.h"

class CInstance;

void F_HttpGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpPostString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGetFile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpRequest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The File family's names before json_encode, with the four HTTP names bound here.
void Http_RegisterFileFunctions();
// Installs the registration, the reaper and the shut-down into the runner's hooks.
void Http_Install();
