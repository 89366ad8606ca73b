#pragma once
// The glyph indices of the music font: what each symbol routine draws.
// The font back end turns an index into a glyph of the installed font.

constexpr int kGlyphDigitZero = 0; // digits 0 to 9 at 0 to 9
constexpr int kGlyphBreveHead = 10;
constexpr int kGlyphWholeHead = 11;
constexpr int kGlyphHollowHead = 12;
constexpr int kGlyphFilledHead = 13;
constexpr int kGlyphFlagFirst = 14;  // flags of 1 to 5 beams, first direction: 14 to 18
constexpr int kGlyphFlagSecond = 19; // the same, second direction: 19 to 23
constexpr int kGlyphClefKind1 = 24;
constexpr int kGlyphClefKind2 = 25;
constexpr int kGlyphClefKind4 = 26;
constexpr int kGlyphSmallClefOffset = 3; // small clefs at 27 to 29
constexpr int kGlyphSharp = 31;
constexpr int kGlyphCourtesySharp = 32;
constexpr int kGlyphDoubleSharp = 33;
constexpr int kGlyphCourtesyDoubleSharp = 34;
constexpr int kGlyphFlat = 35;
constexpr int kGlyphCourtesyFlat = 36;
constexpr int kGlyphDoubleFlat = 37;
constexpr int kGlyphCourtesyDoubleFlat = 38;
constexpr int kGlyphNatural = 39;
constexpr int kGlyphCourtesyNatural = 40;
constexpr int kGlyphCommonTime = 41;
constexpr int kGlyphAllaBreve = 42;
constexpr int kGlyphRestBase = 42; // rest of duration code c at 42 + c, c from 1 to 9
constexpr int kGlyphDot = 52;      // also articulation 0
constexpr int kGlyphSegno = 67;
constexpr int kGlyphFermataAbove = 68;
constexpr int kGlyphFermataBelow = 69;
constexpr int kGlyphTrill = 70; // 71 with sharp, 72 with flat, 73 with natural
constexpr int kGlyphTrillSharp = 71;
constexpr int kGlyphTrillFlat = 72;
constexpr int kGlyphTrillNatural = 73;
constexpr int kGlyphTremoloBase = 73; // strokes 1 to 4 at 74 to 77
constexpr int kGlyphGraceHead = 88;
constexpr int kGlyphGraceFlagFirst = 89;
constexpr int kGlyphGraceFlagSecond = 90;
constexpr int kGlyphMultiRest = 91;
constexpr int kGlyphBracketHookTop = 92;
constexpr int kGlyphBracketHookBottom = 93;
constexpr int kGlyphTrillWave = 94;
constexpr int kGlyphSmallSharp = 95;
constexpr int kGlyphSmallDoubleSharp = 96;
constexpr int kGlyphSmallFlat = 97;
constexpr int kGlyphSmallDoubleFlat = 98;
constexpr int kGlyphSmallNatural = 99;
constexpr int kGlyphSmallCourtesyOffset = 5; // courtesy forms at 100 to 104
constexpr int kGlyphRehearsalNumberBase = 105; // 105 to 114
constexpr int kGlyphPedalBase = 116;           // pedal kind k at 116 - k
constexpr int kGlyphCoda = 117;
constexpr int kGlyphMeasureCentre = 118;
constexpr int kGlyphClefKind10 = 119;
constexpr int kGlyphArticulation8 = 120;
constexpr int kGlyphArticulation6 = 121;
constexpr int kGlyphArticulation7 = 122;
constexpr int kGlyphBreathMark = 123;
constexpr int kGlyphGraceFlag2First = 124;
constexpr int kGlyphGraceFlag2Second = 125;
constexpr int kGlyphGraceFlag3First = 126;
constexpr int kGlyphGraceFlag3Second = 127;
constexpr int kGlyphArpeggioWave = 128;
constexpr int kGlyphRehearsalLetterBase = 129; // 129 to 138
constexpr int kGlyphHeadShapeBase = 138;       // head shapes 1 to 5 at 139 to 143
// Metronome-mark notes with their stems (the whole note is the whole head).
constexpr int kGlyphMetronomeHalf = 144;
constexpr int kGlyphMetronomeQuarter = 145;
// The clefs as the key thumbnail places them (origin well above the clef's line).
constexpr int kGlyphCodeClefG = 146;
constexpr int kGlyphCodeClefF = 147;
constexpr int kGlyphCodeClefC = 148;
// The measure-repeat sign (character 0x8B), centred on its baseline point.
constexpr int kGlyphMeasureRepeat = 149;
constexpr int kGlyphCount = 150;
