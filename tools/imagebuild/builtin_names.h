// Whether a name is one of the runner's builtin variables.
#pragma once

#include <string>

bool ImageBuild_IsBuiltinVariable(const std::string& name);
int ImageBuild_BuiltinVariableCount();
