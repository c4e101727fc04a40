/*
 * Keeps the installed sprite query object, with a do-nothing default standing in for null.
 */
#include "runner/sprite_queries.h"

namespace {

ISpriteQueries g_noSprites;
ISpriteQueries* g_queries = &g_noSprites;

}  // namespace

ISpriteQueries* SpriteQueries() {
    return g_queries;
}

void SpriteQueries_Install(ISpriteQueries* queries) {
    g_queries = queries != nullptr ? queries : &g_noSprites;
}
