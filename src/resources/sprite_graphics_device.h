// The sprites' graphics over the device's texture table: frames drawn as
// texture-page entries (sprites of the data image) or whole texture slots
// (sprites made at run time), textures made from frame bitmaps, entries read
// back from their pages; and the sprite lookups of the texture builtins.
// The executable calls it before Runner_Main.
#pragma once

class ISpriteGraphics;

void SpriteGraphicsDevice_Install();
ISpriteGraphics* SpriteGraphicsDevice();
