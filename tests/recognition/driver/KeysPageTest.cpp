// Keys and clefs read from rendered pages into the score, bar by bar: a key
// cancelled by a natural after a line's last barline (keys-lines.tif), flats
// of a page scanned at 200 dpi, whose thick stems crowd their bowls
// (flats-scanned.tif), a keyed page followed by one in C, a clef printed
// after the key at a line's start (clef-after-key.tif), keys changed after
// barlines with no naturals before them (keys-no-naturals.tif) and keys of
// one sign set after a barline (key-change-one-sign.tif); a key announced
// at a line's end before a courtesy time signature (key-courtesy-time.tif);
// six sharps with broken uprights (key-sharps-degraded.tif); a key cancelled
// by a natural after a barline, placed by a clef changed earlier in the
// line (key-naturals-only.tif); a note after the clef whose head sits on a
// key flat's line and whose stem runs down past the stave
// (stem-below-clef.tif); three flats of a degraded page whose first two
// read as cut time, then a natural and two flats (flats-change-degraded.tif);
// one flat on every line of a scanned page with thick stave lines
// (key-one-flat-scanned.tif); four flats in the alto clef before a note's
// own flat at the fifth flat's place (key-flats-alto-scanned.tif); three
// flats after the bass clef of a degraded page, the first close to the
// clef's dots (flats-bass-degraded.tif); a natural and two flats after a
// barline under a syllable of the stave above (key-change-lyric.tif and its
// degraded copy); keys changed after barlines on lines alike, each bar in
// the key of the same bar on the line above (key-changes-each-line.tif);
// treble and bass clefs with a small 8 under or over them, at line starts and
// changed within lines, in a key of seven flats (octave-clefs.tif); the 8
// under the treble clef on worn copies: a degraded one with specks of noise
// beside it, a scanned one with its hairlines broken, and degraded ones at
// 200 dpi with one bowl left open, the outer one also without its far
// hairline (worn-octave-clefs-degraded.tif, worn-octave-clefs-scanned.tif,
// worn-octave-clefs-200.tif, worn-octave-clefs-open.tif); three to seven
// flats on treble and bass lines in a hand-drawn font, whose flats' uprights
// reach further over and under their notes (jazz-flat-keys.tif); treble
// clefs of that font with their 8 well under the stave, beside the system's
// barline (jazz-octave-clefs.tif); 8s under treble clefs worn down to
// their thick middle stroke (worn-octave-clefs-stroke.tif), or lost on one
// line of two (worn-octave-clefs-some-lines.tif), or worn into pieces level
// with the clef's tail (worn-octave-clef-touching.tif); an alto clef of the
// hand-drawn font on a degraded copy (jazz-worn-alto-clef.tif); a small bass
// clef before a barline of a degraded copy, its dots apart from its body
// (worn-clef-change-bass.tif); seven flats of that font on the alto and bass
// staves (jazz-seven-flats-alto-bass.tif, jazz-alto-flats-on-lines.tif), and
// on a scanned copy, whose uprights are wider than the stems the stave's thin
// lines allow (jazz-wide-flats-scanned.tif and jazz-wide-flats-scanned-2.tif);
// a key of two sharps reduced to one after a repeat's barline, no natural
// before it, on every stave of a choir's system (key-one-sharp-fewer-choir.tif);
// six flats on a scanned quartet's staves before 3/8, whose 8 stands where a
// seventh flat would, then seven flats after a barline (time-digit-past-flats-scanned.tif).
#include <gtest/gtest.h>

#include <vector>

#include "RunFixtures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"

namespace {

int KeyOf(const CMeasure* measure) {
    const CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
    return !key ? 0 : key->GetKind() == kFlatKind ? -key->GetCount() : key->GetCount();
}

// Per bar the key in effect on one staff (the first by default): + sharps, - flats, 0 none.
std::vector<int> KeysOf(const RunDocument& document, int staff = 0) {
    std::vector<int> keys;
    if (document.score->GetPartCount() < 1) return keys;
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    for (int s = 0; s < grid.GetSystemCount(); ++s) keys.push_back(KeyOf(grid.GetSystem(s)->GetMeasure(staff)));
    return keys;
}

// The MIDI pitch of a bar's first note, -1 when it has none.
int FirstPitchOf(const CMeasure* measure) {
    int pitch = -1;
    ForEachColumnMember(measure, [&pitch](const CDurationChunk& member) {
        const auto* stem = dynamic_cast<const CStemChunk*>(&member);
        if (pitch < 0 && stem && !stem->GetHeads().empty()) pitch = stem->GetHeads().front()->GetMidiPitch(true);
    });
    return pitch;
}

std::vector<int> ReadKeys(const char* name) {
    RunDocument document;
    RecognisePageFixture(document, "keys", name, WithoutText());
    return KeysOf(document);
}

// Per bar of the one part: the clef at its start on the first staff, -1 when none.
std::vector<int> StartClefsOf(const RunDocument& document) {
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    std::vector<int> clefs;
    for (int s = 0; s < grid.GetSystemCount(); ++s) {
        const CMeasure* measure = grid.GetSystem(s)->GetMeasure(0);
        const CClefChunk* clef = measure ? measure->GetClefAt(0) : nullptr;
        clefs.push_back(clef ? clef->GetKind() : -1);
    }
    return clefs;
}

// Per line of the one part: the clef at its first bar's start (-1 when none)
// and that bar's first pitch.
std::vector<std::pair<int, int>> ClefAndFirstPitchPerLine(const RunDocument& document) {
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    std::vector<std::pair<int, int>> bars;
    for (int s = 0; s < grid.GetSystemCount(); ++s) {
        const CMeasure* measure = grid.GetSystem(s)->GetMeasure(0);
        const CClefChunk* clef = measure ? measure->GetClefAt(0) : nullptr;
        bars.emplace_back(clef ? clef->GetKind() : -1, FirstPitchOf(measure));
    }
    return bars;
}

}  // namespace

TEST(KeysPage, ANaturalAfterTheLastBarlineCancelsTheKeyFromTheNextLine) {
    // One flat in the first line, whose third bar opens with a note's own
    // natural; the natural after its last barline leaves the next line in C.
    // The last line's flat is cancelled after its first barline.
    const std::vector<int> expected = {-1, -1, -1, -1, 0, 0, 0, 0, -1, 0, 0, 0};
    EXPECT_EQ(ReadKeys("keys-lines.tif"), expected);
}

TEST(KeysPage, AKeyReadAfterABarlineHoldsWhenTheBarAboveHadIt) {
    // E flat, B flat, E flat on each of three lines: the keys read right to
    // left must not be run over by a change read further left or above.
    const std::vector<int> expected = {-3, -2, -3, -3, -2, -3, -3, -2, -3};
    EXPECT_EQ(ReadKeys("key-changes-each-line.tif"), expected);
}

TEST(KeysPage, OneSignKeysAfterABarlineAreRead) {
    // F major, C major and G major set mid-line in the bass clef; F major
    // and C major in the treble clef, the second line opening in C.
    const std::vector<int> expected = {0, 0, -1, -1, 0, 1, 0, 0, -1, -1, 0, 0, 0};
    EXPECT_EQ(ReadKeys("key-change-one-sign.tif"), expected);
}

TEST(KeysPage, KeysOfWornCopiesAreReadWhole) {
    // D major announced at a line's end before a courtesy time signature, and
    // at the next line's start (key-courtesy-time.tif); six sharps of a
    // degraded 200 dpi page whose thin uprights break into dashes
    // (key-sharps-degraded.tif).
    const struct {
        const char* name;
        std::vector<int> keys;
    } cases[] = {
        {"key-courtesy-time.tif", {0, 0, 2, 2}},
        {"key-sharps-degraded.tif", std::vector<int>(10, 6)},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadKeys(c.name), c.keys) << c.name;
}

TEST(KeysPage, ANaturalAfterAClefChangeCancelsTheKeyAtThatClefsPlace) {
    // One sharp in the alto clef, then the bass clef; the natural on the
    // bass clef's F line cancels the sharp.
    const std::vector<int> expected = {1, 1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(ReadKeys("key-naturals-only.tif"), expected);
}

TEST(KeysPage, AHeadWithItsStemDownAfterTheClefIsNoFlat) {
    // A line in C, bass clef, two voices: the lower voice's first head sits
    // on the B line just after the clef, its stem down on its left side.
    const std::vector<int> expected = {0, 0};
    EXPECT_EQ(ReadKeys("stem-below-clef.tif"), expected);
}

TEST(KeysPage, FlatsWithThickStemsOfAScannedPageAreRead) {
    // Treble then bass lines of two bars: one, two and three flats each.
    const std::vector<int> expected = {-1, -1, -2, -2, -3, -3, -1, -1, -2, -2, -3, -3};
    EXPECT_EQ(ReadKeys("flats-scanned.tif"), expected);
}

TEST(KeysPage, FlatsOfADegradedPageThatLookLikeCutTimeAreAKey) {
    // Three flats after the treble clef, the first beside the second's
    // upright; after the second barline a natural and two flats.
    const std::vector<int> expected = {-3, -3, -2, -2};
    EXPECT_EQ(ReadKeys("flats-change-degraded.tif"), expected);
}

TEST(KeysPage, AOneFlatKeyOfAScannedPageIsNoCutTime) {
    // F major on three lines, only the first with a time signature: the lone
    // flat, its upright blurred and the stave lines thick, is no cut time.
    EXPECT_EQ(ReadKeys("key-one-flat-scanned.tif"), std::vector<int>(12, -1));
}

TEST(KeysPage, ANotesFlatPastTheKeysEvenRowIsNoFifthFlat) {
    // Every line opens with a G flat in the lower voice, its flat where the
    // fifth key flat of the alto clef stands but further from the fourth.
    EXPECT_EQ(ReadKeys("key-flats-alto-scanned.tif"), std::vector<int>(12, -4));
}

TEST(KeysPage, AWornFlatBesideTheBassClefsDotsIsTheKeysFirst) {
    // Three flats after the bass clef on every line of a degraded page at
    // 200 dpi, the first flat's bowl a little right of the clef's dots.
    EXPECT_EQ(ReadKeys("flats-bass-degraded.tif"), std::vector<int>(20, -3));
}

TEST(KeysPage, ANaturalUnderASyllableOfTheStaveAboveCancelsTheKey) {
    // Four staves in E flat major, then B flat major (a natural on the A
    // space and two flats) after the first barline and E flat major after
    // the second. A syllable of the stave above starts over each natural, and
    // a slur over the barline meets the E flat's upright: the natural, read
    // whole, stands a step below the B line, whose window reaches it.
    const std::vector<int> expected = {-3, -2, -3};
    for (const char* name : {"key-change-lyric.tif", "key-change-lyric-degraded.tif"}) {
        RunDocument document;
        RecognisePageFixture(document, "keys", name, WithoutText());
        for (int staff = 0; staff < 4; ++staff) EXPECT_EQ(KeysOf(document, staff), expected) << name << " staff " << staff;
    }
}

TEST(KeysPage, HandDrawnFlatsWithLongUprightsAreRead) {
    // Treble over bass, one bar a line, three to seven flats; the bass
    // line's seventh stands under the stave.
    RunDocument document;
    RecognisePageFixture(document, "keys", "jazz-flat-keys.tif", WithoutText());
    for (int staff = 0; staff < 2; ++staff)
        EXPECT_EQ(KeysOf(document, staff), (std::vector<int>{-3, -4, -5, -6, -7})) << "staff " << staff;
}

TEST(KeysPage, SevenHandDrawnFlatsOnTheAltoAndBassStavesAreRead) {
    // Alto over bass, seven flats, the handwritten-style font. Before cut
    // time: the alto's F flat on the bottom line, the bass's under the stave
    // with an upright reaching 2.4 spacings over it. Before 3/4: the alto's
    // first upright joins the top and bottom lines, four spacings long.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"jazz-seven-flats-alto-bass.tif", {-7}},
        {"jazz-alto-flats-on-lines.tif", {-7, -7}},
    };
    for (const auto& [name, keys] : cases) {
        RunDocument document;
        RecognisePageFixture(document, "keys", name, WithoutText());
        for (int staff = 0; staff < 2; ++staff) EXPECT_EQ(KeysOf(document, staff), keys) << name << " staff " << staff;
    }
}

TEST(KeysPage, AHandDrawnUprightRunIntoTheBowlBeforeItIsRead) {
    // Two lines in six flats, the handwritten-style font: the A flat's
    // upright meets the E flat's bowl and runs on over four spacings.
    RunDocument document;
    RecognisePageFixture(document, "keys", "jazz-flat-bowl.tif", WithoutText());
    EXPECT_EQ(KeysOf(document), (std::vector<int>{-6, -6, -6, -6, -6}));
}

TEST(KeysPage, HandDrawnFlatsWithWideUprightsOnAScannedCopyAreRead) {
    // Two staves of a choir's first bars in seven flats, scanned at 600 dpi:
    // the flats' uprights are 8 or 9 pixels wide, the stave lines 3 or 4.
    for (const char* name : {"jazz-wide-flats-scanned.tif", "jazz-wide-flats-scanned-2.tif"}) {
        RunDocument document;
        RecognisePageFixture(document, "keys", name, WithoutText());
        for (int staff = 0; staff < 2; ++staff) {
            const std::vector<int> keys = KeysOf(document, staff);
            EXPECT_FALSE(keys.empty()) << name << " staff " << staff;
            EXPECT_EQ(keys, std::vector<int>(keys.size(), -7)) << name << " staff " << staff;
        }
    }
}

TEST(KeysPage, OneSignOfTheKeyInForceOnEveryStaveOfTheSystemIsAKeyChange) {
    // Four staves in D major; after the repeat's barline before bar 9 each
    // shows one sharp, G major, with no natural before it.
    RunDocument document;
    RecognisePageFixture(document, "keys", "key-one-sharp-fewer-choir.tif", WithoutText());
    for (int staff = 0; staff < 4; ++staff)
        EXPECT_EQ(KeysOf(document, staff), (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 1, 1})) << "staff " << staff;
}

TEST(KeysPage, APageWithoutAKeyAfterAKeyedPageIsInC) {
    // Six bars in D major, then a page of four bars without a key.
    RunDocument document;
    PageList pages;
    pages.Group("keys").Page(PageFixture("clef-after-key.tif")).Page(PageFixture("one-stave.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    ASSERT_TRUE(run.RunRecognition(job));
    const std::vector<int> expected = {2, 2, 2, 2, 2, 2, 0, 0, 0, 0};
    EXPECT_EQ(KeysOf(document), expected);
}

TEST(KeysPage, AClefAfterTheKeyAtALineStartHoldsForTheLine) {
    // Per bar: the clef in force at its start and the first note's pitch.
    // The second line prints the treble clef, the key and then the bass
    // clef; the third the bass clef, the key and then the treble clef.
    RunDocument document;
    RecognisePageFixture(document, "keys", "clef-after-key.tif", WithoutText());
    ASSERT_EQ(document.score->GetPartCount(), 1);
    const std::vector<std::pair<int, int>> bars = ClefAndFirstPitchPerLine(document);
    const std::vector<std::pair<int, int>> expected = {{kClefTreble, 74}, {kClefTreble, 81}, {kClefBass, 50},
                                                       {kClefBass, 57},   {kClefTreble, 74}, {kClefTreble, 74}};
    EXPECT_EQ(bars, expected);
    EXPECT_EQ(KeysOf(document), std::vector<int>(6, 2));
}

TEST(KeysPage, OctaveClefsAndTheSeventhFlatPlaceTheirNotes) {
    // Per bar: the clef in force at its start and the first note's pitch, an
    // F flat wherever the clef lets it stand on the seventh flat's place
    // (the first space of the treble stave, the space under the bass stave).
    // The changes stand before the barlines of bars 3 and 5 and at the end of
    // the second line; bar 6's 8 stands under the bar number.
    RunDocument document;
    RecognisePageFixture(document, "keys", "octave-clefs.tif", WithoutText());
    ASSERT_EQ(document.score->GetPartCount(), 1);
    const std::vector<std::pair<int, int>> bars = ClefAndFirstPitchPerLine(document);
    const std::vector<std::pair<int, int>> expected = {{7, 52}, {7, 56}, {9, 28},         {9, 28},
                                                       {6, 76}, {8, 52}, {kClefBass, 40}, {kClefTreble, 64}};
    EXPECT_EQ(bars, expected);
    EXPECT_EQ(KeysOf(document), std::vector<int>(8, -7));
}

TEST(KeysPage, WornOctaveClefsKeepTheirEight) {
    // Every line in the treble clef with an 8 under it: per bar the clef in
    // force.
    const std::pair<const char*, int> cases[] = {{"worn-octave-clefs-degraded.tif", 4},
                                                 {"worn-octave-clefs-scanned.tif", 5},
                                                 {"worn-octave-clefs-200.tif", 2},
                                                 {"worn-octave-clefs-open.tif", 6},
                                                 {"worn-octave-clefs-stroke.tif", 17},
                                                 {"worn-octave-clefs-some-lines.tif", 4},
                                                 {"worn-octave-clef-touching.tif", 8}};
    for (const auto& [name, barCount] : cases) {
        SCOPED_TRACE(name);
        RunDocument document;
        RecognisePageFixture(document, "keys", name, WithoutText());
        ASSERT_EQ(document.score->GetPartCount(), 1);
        EXPECT_EQ(StartClefsOf(document), std::vector<int>(size_t(barCount), 7));
    }
}

TEST(KeysPage, AHandDrawnEightFarUnderTheTrebleClefMakesItAnOctaveClef) {
    // Treble over bass, two lines of one bar each, the treble staff's C D E F
    // an octave under where they stand. Its clef and first pitch per bar.
    RunDocument document;
    RecognisePageFixture(document, "keys", "jazz-octave-clefs.tif", WithoutText());
    ASSERT_EQ(document.score->GetPartCount(), 1);
    const std::vector<std::pair<int, int>> bars = ClefAndFirstPitchPerLine(document);
    EXPECT_EQ(bars, (std::vector<std::pair<int, int>>{{7, 60}, {7, 60}}));
}

TEST(KeysPage, AWornHandDrawnAltoClefIsNoTrebleClef) {
    // Two violins, a viola and a cello in a hand-drawn font, degraded: the
    // clef of each staff's first bar. The second viola clef fits the treble
    // search better than the first, but its ink stays within the stave.
    struct Case {
        const char* name;
        std::vector<int> clefs;
    };
    const Case cases[] = {{"jazz-worn-alto-clef.tif", {kClefTreble, kClefTreble, 4, kClefBass}},
                          {"jazz-worn-alto-clef-fair-treble.tif", {kClefTreble, kClefTreble, 4, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDocument document;
        RecognisePageFixture(document, "keys", c.name, WithoutText());
        ASSERT_EQ(document.score->GetPartCount(), 1);
        const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
        ASSERT_GT(grid.GetSystemCount(), 0);
        std::vector<int> clefs;
        for (int k = 0; k < grid.GetStaffCount(); ++k) {
            const CMeasure* measure = grid.GetSystem(0)->GetMeasure(k);
            const CClefChunk* clef = measure ? measure->GetClefAt(0) : nullptr;
            clefs.push_back(clef ? clef->GetKind() : -1);
        }
        EXPECT_EQ(clefs, c.clefs);
    }
}

TEST(KeysPage, AWornSmallBassClefBeforeABarlineChangesTheClef) {
    // A cello line in the tenor clef whose first bar ends with a small bass
    // clef: the clef at each bar's start.
    RunDocument document;
    RecognisePageFixture(document, "keys", "worn-clef-change-bass.tif", WithoutText());
    ASSERT_EQ(document.score->GetPartCount(), 1);
    EXPECT_EQ(StartClefsOf(document), (std::vector<int>{5, kClefBass}));
}

TEST(KeysPage, AKeyAfterABarlineWithoutNaturalsHoldsFromItsBar) {
    // Three flats to two, none to one flat, three sharps to two, each after the
    // line's first barline. The last line's third bar opens with a note's own
    // flat. Per bar the key and the first note's pitch, which the key alters.
    RunDocument document;
    RecognisePageFixture(document, "keys", "keys-no-naturals.tif", WithoutText());
    ASSERT_EQ(document.score->GetPartCount(), 1);
    const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
    std::vector<int> pitches;
    for (int s = 0; s < grid.GetSystemCount(); ++s) pitches.push_back(FirstPitchOf(grid.GetSystem(s)->GetMeasure(0)));
    EXPECT_EQ(KeysOf(document), (std::vector<int>{-3, -2, -2, -2, 0, -1, -1, -1, 3, 2, 2, 2}));
    EXPECT_EQ(pitches, (std::vector<int>{70, 77, 69, 70, 72, 70, 70, 65, 69, 67, 70, 67}));
}

TEST(KeysPage, ATimeSignaturesDigitPastTheFlatsIsNoSeventhFlat) {
    // A string quartet's system scanned: six flats, then 3/8 whose 8 has a
    // flat's upright and bowl in the first space; seven flats from bar 4.
    RunDocument document;
    RecognisePageFixture(document, "keys", "time-digit-past-flats-scanned.tif", WithoutText());
    for (int staff = 0; staff < 4; ++staff)
        EXPECT_EQ(KeysOf(document, staff), (std::vector<int>{-6, -6, -6, -7, -7})) << "staff " << staff;
}
