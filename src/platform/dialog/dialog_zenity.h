// Forms shown by zenity, a separate program: it is started without a shell
// (posix_spawn with an argument vector), its answer is read from a pipe that
// the main loop polls, so the game keeps running while the form is open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/dialog_backend.h"

// The path of zenity on PATH, empty when it is not installed.
std::string Zenity_Find();

// The arguments that show the form (without the program name). Every text
// travels inside one "--option=value" argument, so no text can become an
// option; texts that zenity reads as markup are escaped.
std::vector<std::string> Zenity_Arguments(const DialogForm& form);

// Turns zenity's exit code and standard output into the answer: exit code 0
// is OK or Yes, anything else (closed, timed out, could not start) Cancel or
// No. The output is wiped afterwards.
void Zenity_ParseAnswer(DialogFormKind kind, int exitCode, std::string* output, DialogFormAnswer* out);

// Starts zenity for the form; null when it is not installed or does not start.
std::unique_ptr<DialogSession> Zenity_Open(const DialogForm& form);
