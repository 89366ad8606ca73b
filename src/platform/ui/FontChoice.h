#pragma once
// The font choice with colour and effects, over a LOGFONT, and the one
// conversion between LOGFONT and QFont.

#include <cstdint>
#include <functional>

#include "platform/LogFont.h"

class QFont;
class QWidget;

QFont LogFontToQFont(const LOGFONT& font);
LOGFONT QFontToLogFont(const QFont& font, const LOGFONT& base = DefaultLogFont());

// Asks for a font and its colour (0x00BBGGRR), starting from the given ones;
// false when cancelled, the values then unchanged.
bool ChooseFontWithColour(QWidget* parent, LOGFONT& font, uint32_t& colour);

// Tests replace the chooser; answers the one set before (empty: the dialogs).
using FontChooser = std::function<bool(QWidget* parent, LOGFONT& font, uint32_t& colour)>;
FontChooser SetFontChooser(FontChooser chooser);
