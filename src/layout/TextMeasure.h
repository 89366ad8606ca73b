#pragma once
// The text measuring pass: free texts and lyric syllables measured through a
// painter's device at 100 %, stored in the model for the layout to space by.

class CMeasure;
class CPart;
class CScore;
class CScorePainter;
class CSystem;
class CTextChunk;
class CVerticalEventChunk;

// Width of the widest line and height of all lines, in the text's style.
void MeasureText(CTextChunk& text, const CScorePainter& painter);
// Every lyric record of the column takes the width of its text in the lyric
// style; an empty record takes 0.
void MeasureLyrics(CVerticalEventChunk& column, const CScorePainter& painter);
// The measure's lyric line count first, then its texts and lyrics.
void MeasureTexts(CMeasure& measure, const CScorePainter& painter);
void MeasureTexts(CSystem& system, const CScorePainter& painter);
void MeasureTexts(CPart& part, const CScorePainter& painter);
void MeasureTexts(CScore& score, const CScorePainter& painter);
// Measures the score's texts with the device of its document's first view;
// false when there is no such device (nothing is measured then).
bool MeasureTextsWithFirstView(CScore& score);
