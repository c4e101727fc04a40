// The text renderer over the device: glyph pictures in texture-table slots,
// glyph quads in the vertex batch, the draw colour of the primitives. The
// executable calls it before Runner_Main.
#pragma once

class IFontRenderer;

void FontRenderDevice_Install();
IFontRenderer* FontRenderDevice();
