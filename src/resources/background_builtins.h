// The background builtins: the draw_background* rows of the graphics family
// and the background_* rows of the resource family, whose argument counts
// depend on the data image's format version.
#pragma once

void Background_RegisterDrawFunctions();
void Background_RegisterResourceFunctions();
