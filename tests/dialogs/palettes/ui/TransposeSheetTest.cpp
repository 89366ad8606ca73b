// The Transpose sheet: enables by type, the scroll bar's two modes and the
// key names, remembered choices per type, the Limits page's checks, the
// result, and the key thumbnail drawn at computed pixels.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>

#include "dialogs/palettes/ui/TransposeSheet.h"
#include "layout/MusicGlyphs.h"
#include "layout/RecordingDeviceContext.h"
#include "support/TestSupport.h"

namespace {

// The program's QApplication comes from the environment GuchEditorTest.cpp registers.

TransposeSheetInput Input()
{
    // The shared starting point for the sheet tests: two staves, with the second (Cello) as the
    // current one because currentStaff counts from 0. No selection is set here, so a test that
    // needs one adds it to its own copy.
    TransposeSheetInput input;
    input.key = 0;
    input.clef = 1;
    input.staffNames = {"Violin", "Cello"};
    input.currentStaff = 1;
    input.firstMeasure = 3;
    input.lastMeasure = 20;
    return input;
}

} // namespace

// Walks one sheet through the three types in turn, so the enables are checked after each switch as
// well as on a new sheet.
TEST(TransposeSheet, TypeChoiceEnablesItsControls)
{
    CTransposeSheet sheet(Input());
    CTransposeTypePage& page = *sheet.TypePage();
    EXPECT_EQ(page.Type(), kTransposeKey);
    EXPECT_EQ(sheet.Tabs()->tabText(0), "Type");
    EXPECT_EQ(sheet.Tabs()->tabText(1), "Limits");
    EXPECT_EQ(sheet.windowTitle(), "Transpose");
    EXPECT_TRUE(page.moveNotes->isEnabled());
    EXPECT_TRUE(page.closest->isEnabled());
    EXPECT_FALSE(page.octaves->isEnabled());
    EXPECT_FALSE(page.halfSteps->isEnabled());
    // The closest choice depends on the move notes box as well as on the type: clearing the box
    // disables it while the type is still key.
    page.moveNotes->setChecked(false);
    EXPECT_FALSE(page.closest->isEnabled());
    page.SetType(kTransposeClef);
    EXPECT_TRUE(page.octaves->isEnabled());
    EXPECT_FALSE(page.moveNotes->isEnabled());
    EXPECT_TRUE(page.scroll->isEnabled());
    page.SetType(kTransposePitch);
    EXPECT_TRUE(page.halfSteps->isEnabled());
    EXPECT_TRUE(page.enharmonic->isEnabled());
    EXPECT_FALSE(page.scroll->isEnabled());
    EXPECT_FALSE(page.majorName->isEnabled());
    // "Ask for New Chord Symbol" follows "Transpose Symbols".
    page.transposeSymbols->setChecked(false);
    EXPECT_FALSE(page.askChord->isEnabled());
    page.transposeSymbols->setChecked(true);
    EXPECT_TRUE(page.askChord->isEnabled());
}

TEST(TransposeSheet, ScrollBarModesAndKeyNames)
{
    CTransposeSheet sheet(Input());
    CTransposeTypePage& page = *sheet.TypePage();
    EXPECT_EQ(page.majorName->text(), "C Major");
    EXPECT_EQ(page.minorName->text(), "A Minor");
    EXPECT_EQ(page.scroll->minimum(), -7);
    EXPECT_EQ(page.scroll->maximum(), 7);
    // Down the bar goes to the flat keys.
    page.ScrollBy(QAbstractSlider::SliderSingleStepAdd);
    // ScrollValue() gives the key, not the bar's travel: a step that adds lowers it from 0 to -1,
    // one flat.
    EXPECT_EQ(page.ScrollValue(), -1);
    EXPECT_EQ(page.majorName->text(), "F Major");
    EXPECT_EQ(page.minorName->text(), "D Minor");
    page.ScrollBy(QAbstractSlider::SliderPageStepAdd);
    // The three page moves here fit a step of seven held to the range: -1 would reach -8 and stops
    // at -7, then -7 goes back to 0, and 0 goes on to 7.
    EXPECT_EQ(page.ScrollValue(), -7);
    EXPECT_EQ(page.majorName->text(), "Cb Major");
    page.ScrollBy(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(page.ScrollValue(), 0);
    page.ScrollBy(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(page.ScrollValue(), 7);
    EXPECT_EQ(page.majorName->text(), "C# Major");
    EXPECT_EQ(page.minorName->text(), "A# Minor");
    EXPECT_EQ(page.thumb->Key(), 7);
    // Clef mode runs 1 to 9 with the measure's key in the names.
    page.SetType(kTransposeClef);
    EXPECT_EQ(page.scroll->minimum(), 1);
    EXPECT_EQ(page.scroll->maximum(), 9);
    // The clef starts from the input's clef 1; the 7 left by key mode is not carried over or
    // clamped into the new range.
    EXPECT_EQ(page.ScrollValue(), 1);
    page.ScrollBy(QAbstractSlider::SliderSingleStepAdd);
    // In clef mode an adding step raises the value, the reverse of key mode.
    EXPECT_EQ(page.ScrollValue(), 2);
    EXPECT_EQ(page.thumb->Clef(), 2);
    // The thumbnail shows the key from the input, 0, and not the 7 that was scrolled to just
    // before.
    EXPECT_EQ(page.thumb->Key(), 0);
    EXPECT_EQ(page.majorName->text(), "C Major");
}

// Gives the key and clef types different values and staves, then returns to each, so that a value
// leaking from one type to another would show.
TEST(TransposeSheet, SwitchingTypesRemembersClefKeyAndStaff)
{
    CTransposeSheet sheet(Input());
    CTransposeTypePage& page = *sheet.TypePage();
    CTransposeRangePage& limits = *sheet.RangePage();
    EXPECT_EQ(limits.staff->currentIndex(), 0); // key type: "All Parts"
    page.SetScrollValue(3);
    page.SetType(kTransposeClef);
    // The list holds "All Parts" at index 0, so a staff sits one past its own number: current
    // staff 1 is index 2.
    EXPECT_EQ(limits.staff->currentIndex(), 2); // the current staff
    EXPECT_EQ(page.ScrollValue(), 1);
    page.SetScrollValue(4);
    // Moves the clef type off its default staff, so the last check can tell a remembered choice
    // from the current staff being chosen afresh.
    limits.staff->setCurrentIndex(1);
    page.SetType(kTransposePitch);
    EXPECT_EQ(limits.staff->currentIndex(), 0);
    page.SetType(kTransposeKey);
    EXPECT_EQ(page.ScrollValue(), 3);
    EXPECT_EQ(limits.staff->currentIndex(), 0);
    page.SetType(kTransposeClef);
    EXPECT_EQ(page.ScrollValue(), 4);
    EXPECT_EQ(limits.staff->currentIndex(), 1);
}

TEST(TransposeSheet, LimitsPageChecksMeasuresAndVoices)
{
    // Declared ahead of the sheet so that it is in place when accept() reports the bad range.
    CScriptedMessages messages;
    CTransposeSheet sheet(Input());
    CTransposeRangePage& limits = *sheet.RangePage();
    EXPECT_TRUE(limits.rangeRadios[0]->isChecked());
    EXPECT_FALSE(limits.rangeRadios[1]->isEnabled()); // no selection
    EXPECT_FALSE(limits.from->isEnabled());
    // The limits are filled from the input even while the fields are disabled.
    EXPECT_EQ(limits.from->value(), 3);
    EXPECT_EQ(limits.through->value(), 20);
    // click() acts as the user would and emits clicked(), which setChecked() does not.
    limits.rangeRadios[2]->click();
    EXPECT_TRUE(limits.from->isEnabled());
    limits.from->setValue(10);
    limits.through->setValue(9);
    sheet.accept();
    EXPECT_TRUE(messages.Shown(94521));
    // The refused sheet still has result 0, the value of QDialog::Rejected.
    EXPECT_EQ(sheet.result(), 0);
    // Equal ends are valid: 10 through 10 is a range of one measure.
    limits.through->setValue(10);
    EXPECT_TRUE(limits.Validate());
    // The voice choice only for one staff and change pitch.
    EXPECT_FALSE(limits.voice->isEnabled());
    sheet.TypePage()->SetType(kTransposePitch);
    limits.staff->setCurrentIndex(1);
    EXPECT_TRUE(limits.voice->isEnabled());
    limits.voice->setCurrentIndex(2);
    // Both lists carry an extra first entry, so the result is one less than the index: voice index
    // 2 gives 1 and staff index 1 gives 0.
    EXPECT_EQ(sheet.Result().voice, 1);
    EXPECT_EQ(sheet.Result().staff, 0);
    limits.staff->setCurrentIndex(0);
    EXPECT_FALSE(limits.voice->isEnabled());
    // Going back to all parts also resets the voice to the first entry, so a choice made for one
    // staff does not linger in the disabled list.
    EXPECT_EQ(limits.voice->currentIndex(), 0);
}

TEST(TransposeSheet, SelectionOpensOnSelectedArea)
{
    TransposeSheetInput input = Input();
    input.hasSelection = true;
    input.selectionFirst = 5;
    input.selectionLast = 7;
    CTransposeSheet sheet(input);
    CTransposeRangePage& limits = *sheet.RangePage();
    EXPECT_TRUE(limits.rangeRadios[1]->isChecked());
    EXPECT_TRUE(limits.rangeRadios[1]->isEnabled());
    EXPECT_FALSE(limits.staff->isEnabled());
    // The selection's measures 5 to 7 take the place of the input's 3 to 20.
    EXPECT_EQ(limits.from->value(), 5);
    EXPECT_EQ(limits.through->value(), 7);
    EXPECT_EQ(sheet.Result().range, 1);
}

TEST(TransposeSheet, ResultCarriesTheOptions)
{
    TransposeSheetInput input = Input();
    input.settings.direction = kMoveDown;
    input.settings.strategy = kKeepLineSpace;
    CTransposeSheet sheet(input);
    CTransposeTypePage& page = *sheet.TypePage();
    EXPECT_TRUE(page.down->isChecked());
    EXPECT_EQ(page.strategy->currentIndex(), 0);
    page.SetScrollValue(2);
    page.moveRests->setChecked(true);
    page.adjustStems->setChecked(false);
    TransposeSheetResult result = sheet.Result();
    EXPECT_EQ(result.settings.type, kTransposeKey);
    EXPECT_EQ(result.settings.direction, kMoveDown);
    EXPECT_EQ(result.newKey, 2);
    // Compares the whole flag word, so it also proves that clearing the stems box removed its bit
    // and that no other option is on.
    EXPECT_EQ(result.settings.flags, TransposeSettings::kTransposeSymbols | TransposeSettings::kMoveRests);
    page.moveNotes->setChecked(false);
    // With notes not moved, the result gives kMoveNone in place of the direction read a moment
    // ago.
    EXPECT_EQ(sheet.Result().settings.direction, kMoveNone);
    page.SetType(kTransposeClef);
    page.SetScrollValue(4);
    page.octaves->setValue(-2);
    result = sheet.Result();
    EXPECT_EQ(result.newClef, 4);
    EXPECT_EQ(result.settings.octaves, -2);
}

TEST(ThumbKey, DrawsLinesClefAndKeyAtComputedPixels)
{
    CRecordingDeviceContext dc;
    const DeviceRect rect{0, 0, 120, 80};
    ThumbKeyColours colours;
    colours.window = 0xFFFFFF;
    colours.windowText = 0x000001;
    colours.grey = 0x808080;
    PaintThumbKey(dc, rect, kTransposeKey, 1, 3, colours);
    const auto fills = dc.OfKind(RecordedPrimitive::FillRect);
    // The size checks are ASSERTs because the indexing below them would run past the end of a
    // shorter list.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].brush, 0xFFFFFFu);
    const auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 5u);
    // The top line 20 pixels above the centre (40), then every 10 pixels.
    for (int n = 0; n < 5; ++n) {
        ASSERT_EQ(lines[n].points.size(), 2u);
        EXPECT_EQ(lines[n].points[0], (DevicePoint{2, 20 + 10 * n}));
        // The lines stop 2 pixels short of each side: 2 on the left, 120 - 2 = 118 on the right.
        EXPECT_EQ(lines[n].points[1], (DevicePoint{118, 20 + 10 * n}));
    }
    const auto glyphs = dc.OfKind(RecordedPrimitive::Glyphs);
    ASSERT_EQ(glyphs.size(), 4u);
    // The treble clef in grey at (left + 2, top line - 8).
    EXPECT_EQ(glyphs[0].glyphs, std::vector<int>{kGlyphCodeClefG});
    EXPECT_EQ(glyphs[0].At(), (DevicePoint{2, 12}));
    EXPECT_EQ(glyphs[0].textColour, 0x808080u);
    EXPECT_EQ(glyphs[0].font.height, 62);
    // Three sharps from x 32, 12 apart, at steps 8, 5 and 9 (5 pixels each).
    const int steps[3] = {8, 5, 9};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(glyphs[1 + n].glyphs, std::vector<int>{kGlyphSharp});
        // Step 8 is the top line and higher steps go up, so steps 8, 5 and 9 give y 20, 35 and 15.
        EXPECT_EQ(glyphs[1 + n].At(), (DevicePoint{32 + 12 * n, 20 + 5 * (8 - steps[n])}));
        EXPECT_EQ(glyphs[1 + n].textColour, 0u);
    }
}

TEST(ThumbKey, FlatsOttavaClefsAndChangePitch)
{
    CRecordingDeviceContext dc;
    // The rectangle starts at x 10, so a position that ignored the left edge would fail.
    PaintThumbKey(dc, {10, 0, 130, 80}, kTransposeClef, 9, -2, ThumbKeyColours{});
    const auto glyphs = dc.OfKind(RecordedPrimitive::Glyphs);
    ASSERT_EQ(glyphs.size(), 4u);
    // Bass clef an octave down: glyph at top - 28, the figure at (+18, +23).
    EXPECT_EQ(glyphs[0].glyphs, std::vector<int>{kGlyphCodeClefF});
    // x is 10 + 2 and y is 20 - 28 = -8, above the rectangle; the figure then lands at 12 + 18 =
    // 30 and -8 + 23 = 15.
    EXPECT_EQ(glyphs[0].At(), (DevicePoint{12, -8}));
    EXPECT_EQ(glyphs[1].glyphs, std::vector<int>{8});
    EXPECT_EQ(glyphs[1].At(), (DevicePoint{30, 15}));
    // Bass flats at steps 2 and 5 from x 10 + 38, 10 apart, grey in clef mode.
    EXPECT_EQ(glyphs[2].glyphs, std::vector<int>{kGlyphFlat});
    // The same rule as for the sharps: step 2 is 6 steps of 5 pixels below the top line, step 5 is
    // 3 steps below.
    EXPECT_EQ(glyphs[2].At(), (DevicePoint{48, 20 + 30}));
    EXPECT_EQ(glyphs[3].At(), (DevicePoint{58, 20 + 15}));
    EXPECT_EQ(glyphs[3].textColour, ThumbKeyColours{}.grey);

    // Change pitch only fills with the button face.
    CRecordingDeviceContext plain;
    PaintThumbKey(plain, {0, 0, 100, 60}, kTransposePitch, 1, 4, ThumbKeyColours{});
    // A single primitive means no lines, clef or accidentals, although a clef and a key of 4 were
    // passed.
    ASSERT_EQ(plain.Primitives().size(), 1u);
    EXPECT_EQ(plain.Primitives()[0].brush, ThumbKeyColours{}.buttonFace);
    // A damaged clef kind draws as treble; a damaged key is folded.
    CRecordingDeviceContext damaged;
    PaintThumbKey(damaged, {0, 0, 100, 60}, kTransposeKey, 200, 20, ThumbKeyColours{});
    const auto drawn = damaged.OfKind(RecordedPrimitive::Glyphs);
    // 20 - 24 = -4, so the folded key changes sign and draws flats, not sharps.
    ASSERT_EQ(drawn.size(), 5u); // clef and four flats (20 folds to -4)
    EXPECT_EQ(drawn[1].glyphs, std::vector<int>{kGlyphFlat});
}
