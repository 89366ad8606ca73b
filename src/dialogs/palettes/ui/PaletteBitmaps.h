#pragma once
// The pictures of the palette buttons, the fly-out marker, the console's
// buttons and the slider, looked up by bitmap id. They are drawn at run time
// from the music font's glyphs and simple vector art, following the drawing
// table in resources/pictures/palette-buttons.tsv.

class QPixmap;

// Null for an id the table does not hold.
QPixmap LoadPaletteBitmap(int id);
// Whether the table holds the id.
bool IsPaletteBitmap(int id);
