// Connects fonts, text and the overlay to the runner: the FONT chunk reader,
// the builtin registrations, the texture pass, game end and shut-down.
#pragma once

void Font_InstallHooks();
