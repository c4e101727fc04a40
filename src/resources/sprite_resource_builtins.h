// The sprite, prefetch, asset and background rows that open the resource
// family, in their registration order.
#pragma once

void Sprite_RegisterResourceFunctions();
