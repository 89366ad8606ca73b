// The NIFF import: limits, units, staves, barlines, fonts, events, signs
// and marks, and a whole two-page file saved and read again.

#include <gtest/gtest.h>

#include <memory>

#include "score/edit/ScoreDocModel.h"
#include "import/niff/NiffChordName.h"
#include "import/niff/NiffSamples.h"
#include "import/niff/NiffWriter.h"
#include "score/PageFormat.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"
#include "score/stream/EnfStream.h"
#include "score/EnfWriter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestSupport.h"

namespace {

// In the file's own units. The import multiplies them by the scale of the units code, so 2550 at
// scale 30 is 76500 in the score.
constexpr int kPageWidth = 2550, kPageHeight = 3300;

class NiffImport : public ::testing::Test {
protected:
    // Each test starts from an empty score. The document owns it; score is a plain pointer into
    // the document and is good only as long as that score stays set.
    void SetUp() override {
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        score = doc.GetScore();
    }

    // Every call overwrites the same in.nif and imports into the same score. Accepted files
    // therefore add up as further parts when a test loops over cases.
    bool Import(const Bytes& bytes) {
        path = folder.File("in.nif");
        WriteFileBytes(path, bytes);
        return score->ImportNiff(&doc, path);
    }

    // One page, one system, one staff holding the chunks.
    Bytes OneStaff(const std::vector<Bytes>& chunks) {
        // The staff is written with 1950 and 60, but the tests expect a width of 1949 and a staff
        // height of 59, one less each, before scaling.
        return w.Build({w.Page(kPageWidth, kPageHeight, {w.System({w.Staff(w.StaffHeader(300, 300, 1950, 60), chunks)})})});
    }

    // The part added last, which after an accepted import is the one just read. The score must
    // have a part: with none, the index would be -1.
    CPart* Part() const { return score->GetPart(score->GetPartCount() - 1); }
    CSystemManager& Manager() const { return Part()->GetSystemManager(); }
    // The score keeps one system per bar, so bar indexes systems and runs on through the whole
    // part: a file system split by one barline takes up two indexes.
    CMeasure* MeasureAt(int bar, int staff = 0) const { return Manager().GetSystem(bar)->GetMeasure(staff); }

    // Picks the chunks of one type from a bar, in the order the measure holds them. The pointers
    // stay owned by the measure.
    template <class T>
    std::vector<T*> Chunks(int bar, int staff = 0) const {
        std::vector<T*> out;
        for (CMeasureChunk* c : MeasureAt(bar, staff)->GetChunks())
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return out;
    }

    // Stems sit in the voice slots of an event, not in the measure's own list. The result runs
    // event by event and, within an event, from slot 0 to slot 3, so tests can tell simultaneous
    // stems apart by index.
    std::vector<CStemChunk*> Stems(int bar, int staff = 0) const {
        std::vector<CStemChunk*> out;
        for (CVerticalEventChunk* e : Chunks<CVerticalEventChunk>(bar, staff))
            for (int slot = 0; slot < 4; ++slot)
                if (auto* s = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot))) out.push_back(s);
        return out;
    }

    // Slurs, tuplets and crescendos belong to the staff, not to a bar, so this searches the whole
    // staff and takes no bar number. Ownership stays with the staff.
    template <class T>
    std::vector<T*> Spans(int staff = 0) const {
        std::vector<T*> out;
        for (const auto& d : Manager().GetStaff(staff)->GetLongChunkData())
            if (auto* t = dynamic_cast<T*>(d.get())) out.push_back(t);
        return out;
    }

    CScoreDocModel doc;
    CScore* score = nullptr;
    CScriptedMessages messages;
    CTempFolder folder;
    std::string path;
    NiffWriter w;
};

}  // namespace

// ---------------------------------------------------------------- driver

TEST_F(NiffImport, UnsupportedStructureIsRefusedAndLeavesTheScore) {
    // The extra tags go into the staff header, so each case can differ from a valid staff in a
    // single property.
    auto staff = [&](std::vector<Bytes> extra) {
        return w.Staff(w.StaffHeader(300, 300, 1950, 60, extra), {w.MeasureStart(0)});
    };
    std::vector<Bytes> many;
    for (int i = 0; i < 101; ++i) many.push_back(w.System({staff({})}));
    std::vector<Bytes> hundred(many.begin(), many.begin() + 100);
    struct Case {
        const char* what;
        Bytes file;
        bool refused;
    };
    // Staff ids are tested on both sides of the limit: 100 is refused and 99 is accepted. The 101
    // systems are each valid by themselves, so it is their number that is refused.
    const Case cases[] = {
        {"101 systems", w.Build({w.Page(kPageWidth, kPageHeight, many)}), true},
        {"4 lines", w.Build({w.Page(kPageWidth, kPageHeight, {w.System({staff({Tag8(29, {4})})})})}), true},
        {"no staff", w.Build({w.Page(kPageWidth, kPageHeight, {w.System({})})}), true},
        {"no page", w.Build({}), true},
        {"staff id 100", w.Build({w.Page(kPageWidth, kPageHeight, {w.System({staff({Tag16(18, {100})})})})}), true},
        {"staff id 99", w.Build({w.Page(kPageWidth, kPageHeight, {w.System({staff({Tag16(18, {99})})})})}), false},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because all cases share one score. A refused file may leave
        // behind neither a part nor an instrument entry.
        const int parts = score->GetPartCount();
        const int entries = score->GetInstrumentTable().GetCount();
        const bool imported = Import(c.file);
        EXPECT_EQ(imported, !c.refused) << c.what;
        if (c.refused) {
            EXPECT_EQ(score->GetPartCount(), parts) << c.what;
            EXPECT_EQ(score->GetInstrumentTable().GetCount(), entries) << c.what;
            ASSERT_FALSE(messages.Messages().empty()) << c.what;
            // Messages pile up over the cases, so the newest one is read. The check above keeps
            // back() from being called on an empty list.
            EXPECT_EQ(messages.Messages().back().id, 57368u) << c.what;
            EXPECT_EQ(messages.Messages().back().style, uint32_t(MB_OK | MB_ICONINFORMATION)) << c.what;
        }
    }
    // 99 is the last staff number a part holds.
    EXPECT_EQ(Manager().GetStaffCount(), 100);
}

TEST_F(NiffImport, UnitsGiveTheScale) {
    struct Case {
        int code;
        int scale;
    };
    for (const Case c : {Case{1, 30}, Case{2, 30}, Case{3, 127}}) {
        // The code must be set before OneStaff builds the file, as it goes into the bytes written
        // there.
        w.unitsCode = c.code;
        ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0)}))) << c.code;
        // Each round adds a part, and Part() finds the newest, so earlier scales do not show here.
        const CPageFormat& format = Part()->GetPageTemplates().PageFormats().at(0);
        EXPECT_EQ(format.paperWidth, kPageWidth * c.scale) << c.code;
        EXPECT_EQ(format.paperHeight, kPageHeight * c.scale) << c.code;
        // 1949 x 30 = 58470 for codes 1 and 2, and 1949 x 127 = 247523 for code 3.
        EXPECT_EQ(Manager().GetSystem(0)->GetWidth(), 1949 * c.scale) << c.code;
    }
}

TEST_F(NiffImport, StaffIdsNumberThePartStaves) {
    const Bytes a = w.Staff(w.StaffHeader(300, 300, 1950, 60), {w.MeasureStart(0)});
    // The first staff carries no id and becomes staff 0; this one asks for number 3. The part then
    // needs four staves, and 1 and 2 exist only to fill the gap.
    const Bytes b = w.Staff(w.StaffHeader(300, 500, 1950, 60, {Tag16(18, {3})}), {w.MeasureStart(0)});
    ASSERT_TRUE(Import(w.Build({w.Page(kPageWidth, kPageHeight, {w.System({a, b}), w.System({a})})})));
    ASSERT_EQ(Manager().GetStaffCount(), 4);
    ASSERT_EQ(Manager().GetSystemCount(), 2);
    // The second system of the file has only the staff without an id, so there just staff 0 is
    // shown, while all four staves still have a measure.
    const bool shown0[] = {true, false, false, true};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(MeasureAt(0, s)->IsShown(), shown0[s]) << s;
        EXPECT_EQ(MeasureAt(1, s)->IsShown(), s == 0) << s;
    }
    // Line distance: a quarter of the scaled staff height.
    EXPECT_EQ(MeasureAt(0, 0)->GetLineSpacing(), 59 * 30 / 4);
}

TEST_F(NiffImport, ATimeSliceWithoutPlacementStopsTheConversion) {
    // Ends with a tie that has no second note in its own system, so it could only be completed by
    // a later one.
    const Bytes good = w.Staff(w.StaffHeader(300, 300, 1950, 60),
                               {w.MeasureStart(0), w.Event(100), w.Stem(), w.Note(4, 0), w.C("tie ", {}, {NTag(28, {})})});
    const Bytes bad = w.Staff(w.StaffHeader(300, 300, 1950, 60),
                              {w.C("tmsl", {1}, {}), w.Event(100), w.Stem(), w.Note(4, 0)});
    // The import still succeeds: what was converted before the stop stays in the score, and the
    // user gets a message.
    ASSERT_TRUE(Import(w.Build({w.Page(kPageWidth, kPageHeight, {w.System({good}), w.System({bad}), w.System({good})})})));
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().back().id, 57364u);
    // The systems are all laid out, but events stop at the bad one. The third system repeats the
    // good staff and still stays empty.
    ASSERT_EQ(Manager().GetSystemCount(), 3);
    EXPECT_EQ(Stems(0).size(), 1u);
    EXPECT_TRUE(Stems(1).empty());
    EXPECT_TRUE(Stems(2).empty());
    // No tie is made after a stop.
    EXPECT_EQ(Stems(0)[0]->GetFirstNote()->GetTieOut(), nullptr);
}

TEST_F(NiffImport, BarlineKindsFromTheirLines) {
    // The marks are written in this order at one time slice. The order matters for the dots:
    // before the lines they give kind 5, after them kind 4.
    struct Case {
        const char* what;
        std::vector<int> marks;  // 1 thin, 2 thick, 10 repeat dots
        int kind;
    };
    const Case cases[] = {{"thin thin", {1, 1}, 2},
                          {"thin thick", {1, 2}, 3},
                          {"dots thin thick", {10, 1, 2}, 5},
                          {"thick thin dots", {2, 1, 10}, 4},
                          {"thin", {1}, 1}};
    for (const Case& c : cases) {
        // The barline slice lies at 975 in a staff 1949 wide, far from both edges, so it must
        // split the system. One note on each side shows that events land in the right bar.
        std::vector<Bytes> chunks{w.MeasureStart(0), w.Event(100), w.Stem(), w.Note(4, 0), w.Event(975)};
        for (int m : c.marks) chunks.push_back(m == 10 ? w.S16Chunk("rept", 10) : w.Barline(m));
        chunks.push_back(w.MeasureStart(975));
        chunks.push_back(w.Event(100));
        chunks.push_back(w.Stem());
        chunks.push_back(w.Note(4, 0));
        ASSERT_TRUE(Import(OneStaff(chunks))) << c.what;
        ASSERT_EQ(Manager().GetSystemCount(), 2) << c.what;
        // 975 x 30 = 29250: the first bar ends exactly where the barline stands.
        EXPECT_EQ(Manager().GetSystem(0)->GetWidth(), 975 * 30) << c.what;
        EXPECT_EQ(Manager().GetSystem(0)->GetEndBarline()->GetParam(0), c.kind) << c.what;
        EXPECT_EQ(Stems(0).size(), 1u) << c.what;
        EXPECT_EQ(Stems(1).size(), 1u) << c.what;
    }
}

TEST_F(NiffImport, BarlinePositionsAreFixedBetweenTheStaves) {
    // The first staff's event at x 0 after its measure start asks for the fix; the
    // second staff has more measure starts than there are barlines: they are ignored.
    const Bytes upper = w.Staff(w.StaffHeader(300, 300, 1950, 60),
                                {w.MeasureStart(0), w.Event(0), w.Stem(), w.Note(4, 0), w.Event(975), w.Barline(),
                                 w.MeasureStart(975), w.Event(100), w.Stem(), w.Note(4, 0), w.Event(974), w.Barline()});
    const Bytes lower = w.Staff(w.StaffHeader(300, 500, 1950, 60),
                                {w.MeasureStart(0), w.Event(100), w.Stem(), w.Note(4, 0), w.MeasureStart(900),
                                 w.Event(100), w.Rest(4), w.MeasureStart(500), w.MeasureStart(300), w.MeasureStart(10)});
    ASSERT_TRUE(Import(w.Build({w.Page(kPageWidth, kPageHeight, {w.System({upper, lower})})})));
    ASSERT_EQ(Manager().GetSystemCount(), 2);
    // Between the last event before the barline (100) and the next measure start (900).
    EXPECT_EQ(Manager().GetSystem(0)->GetWidth(), 500 * 30);
}

TEST_F(NiffImport, BarlinesWithinTheToleranceOfABarEdgeSplitNothing) {
    // Bar width 58470, line distance 442: tolerance 442 x 9/8 / 58470 x 32768 = 278 units, 9.3 NIFF units.
    struct Case {
        int x;
        int bars;
    };
    // Measured from the edges at 0 and 1949: a distance of 9 (x 9 or 1940) is within the
    // tolerance, a distance of 10 (x 10 or 1939) makes a second bar.
    for (const Case c : {Case{1940, 1}, Case{1939, 2}, Case{9, 1}, Case{10, 2}}) {
        ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(c.x), w.Barline()}))) << c.x;
        EXPECT_EQ(Manager().GetSystemCount(), c.bars) << c.x;
    }
}

TEST_F(NiffImport, FontsBecomeTextStylesAndEqualFontsShareOne) {
    // The first two are equal and share one style; the third differs in its last value only and
    // gets its own. Three fonts thus add two styles.
    w.fonts = {{"Garamond", 240, 1}, {"Garamond", 240, 1}, {"Garamond", 240, 2}};
    const int before = score->GetTextStyles().GetSize();
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.TextChunk("text", "dolce", {Place(0, -20), Tag16(13, {2})})})));
    ASSERT_EQ(score->GetTextStyles().GetSize(), before + 2);
    const tagETextStyle& style = score->GetTextStyles().GetAt(before);
    EXPECT_EQ(style.name, "Garamond");
    // A negative lfHeight is the Windows way to ask for a character height instead of a cell
    // height. Weight 700 is bold.
    EXPECT_EQ(style.font.lfHeight, -12);
    EXPECT_EQ(style.font.lfWeight, 700);
    EXPECT_EQ(style.font.lfCharSet, 1);
    const auto texts = Chunks<CTextChunk>(0);
    ASSERT_EQ(texts.size(), 1u);
    // The text names font 2, the third in the list. Its style is the second one added, so the font
    // number cannot be used as an offset into the styles.
    EXPECT_EQ(texts[0]->GetContent().GetStyle(), before + 1);
}

// ---------------------------------------------------------------- events

TEST_F(NiffImport, DurationCodesFromHeadsFlagsAndBeams) {
    // Two beams and two flags must give the same code, 6. Seven flags do not go beyond 9, and a
    // head value of 9 falls back to 4.
    struct Case {
        const char* what;
        std::vector<Bytes> before;  // between the stem and its note
        std::vector<Bytes> stemTags;
        int head;
        int code;
    };
    const Case cases[] = {
        {"beam 2 left", {w.C("beam", {2, 0})}, {}, 4, 6},
        {"two flags", {}, {Tag8(27, {2})}, 4, 6},
        {"seven flags", {}, {Tag8(27, {7})}, 4, 9},
        {"half head", {}, {}, 3, 3},
        {"odd head", {}, {}, 9, 4},
    };
    for (const Case& c : cases) {
        // Beams are placed after the stem and before its note, while flags are a tag on the stem
        // itself, so the two lists go in at different places.
        std::vector<Bytes> chunks{w.MeasureStart(0), w.Event(100), w.Stem(c.stemTags)};
        chunks.insert(chunks.end(), c.before.begin(), c.before.end());
        chunks.push_back(w.Note(c.head, 0));
        ASSERT_TRUE(Import(OneStaff(chunks))) << c.what;
        const auto stems = Stems(0);
        ASSERT_EQ(stems.size(), 1u) << c.what;
        EXPECT_EQ(stems[0]->GetDurationCode(), c.code) << c.what;
    }
}

TEST_F(NiffImport, StemsOfOneTimeSliceShareTheirEvent) {
    // Both stems belong to the slice at 100 and differ in their voice tag, 0 and 1. The second is
    // a chord of three heads, each followed by its own augd chunk.
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.Stem({Tag16(47, {0})}), w.Note(4, 2),
                                 w.Stem({Tag16(47, {1})}), w.Note(4, -4), w.C("augd", {}), w.Note(4, -2),
                                 w.C("augd", {}), w.Note(4, -6), w.C("augd", {})})));
    const auto events = Chunks<CVerticalEventChunk>(0);
    ASSERT_EQ(events.size(), 1u);
    const auto stems = Stems(0);
    ASSERT_EQ(stems.size(), 2u);
    // With two voices in one event, the stem of voice 0 points up and that of voice 1 down.
    EXPECT_FALSE(stems[0]->IsStemDown());
    EXPECT_TRUE(stems[1]->IsStemDown());
    EXPECT_EQ(stems[1]->GetHeads().size(), 3u);
    // A chord's later heads add no dot.
    EXPECT_EQ(stems[1]->GetDots(), 1);
    // The mask looks at the low 16 bits only: the 2 written for the note, with the top bit set.
    EXPECT_EQ(stems[0]->GetFirstNote()->GetPitchWord() & 0xFFFF, 0x8002);
}

TEST_F(NiffImport, AccidentalsArticulationsAndFermatas) {
    // The order of the chunks decides what they apply to: the first artc stands between stem and
    // note, the next one after the note, and the last one follows a rest.
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.Stem({Tag8(22, {0, 1})}),
                                 w.S16Chunk("artc", 4), w.Note(4, 0), w.ByteChunk("acdl", 4), w.ByteChunk("pren", 7),
                                 w.S16Chunk("artc", 8, {Tag8(22, {0, 2})}), w.Event(300), w.Rest(4),
                                 w.S16Chunk("artc", 8)})));
    const auto stems = Stems(0);
    ASSERT_EQ(stems.size(), 1u);
    EXPECT_EQ(stems[0]->GetFirstNote()->GetAccidental(), 0x84);
    EXPECT_EQ(stems[0]->GetArticulations()[CStemArticulations::kStaccato], 1);  // up stem: below
    // The fermata on the stem has a placement tag and gives 1; the one on the rest below has none
    // and gives -1.
    EXPECT_EQ(stems[0]->GetFermata(), 1);
    // Does for rests what Stems does for stems: they too are found in the four voice slots of an
    // event.
    const auto rests = [&] {
        std::vector<CRestChunk*> out;
        for (CVerticalEventChunk* e : Chunks<CVerticalEventChunk>(0))
            for (int s = 0; s < 4; ++s)
                if (auto* r = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(s))) out.push_back(r);
        return out;
    }();
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0]->GetFermata(), -1);
}

TEST_F(NiffImport, LyricSyllablesFromOneStoredText) {
    std::vector<Bytes> chunks{w.MeasureStart(0)};
    // The whole word is stored with the first lyric, with a backslash and hyphen between
    // syllables. The two lyrics after it are empty but share its id 7, and each takes the next
    // syllable in turn.
    const std::string texts[] = {"Hal\\-le\\-lu", "", ""};
    for (int i = 0; i < 3; ++i) {
        chunks.push_back(w.Event(100 + 300 * i));
        chunks.push_back(w.Lyric(texts[i], 1, {Tag16(18, {7})}));
        chunks.push_back(w.Stem());
        chunks.push_back(w.Note(4, 0));
    }
    ASSERT_TRUE(Import(OneStaff(chunks)));
    const auto events = Chunks<CVerticalEventChunk>(0);
    ASSERT_EQ(events.size(), 3u);
    const char* syllables[] = {"Hal", "le", "lu"};
    // The separator is the one that follows the syllable, so the last syllable has a blank instead
    // of a hyphen.
    const uint8_t separators[] = {'-', '-', ' '};
    for (int i = 0; i < 3; ++i) {
        const CLyricRecord record = events[size_t(i)]->GetLyric(1);
        EXPECT_EQ(record.text, syllables[i]) << i;
        EXPECT_EQ(record.separator, separators[i]) << i;
    }
}

TEST_F(NiffImport, TupletNodesExtendOneTuplet) {
    std::vector<Bytes> chunks{w.MeasureStart(0)};
    for (int i = 0; i < 4; ++i) {
        chunks.push_back(w.Event(100 + 200 * i));
        // All four nodes carry id 5 and so point at the same tuplet. Only the first has the count
        // of 3 and the ratio 3, 8, 2, 8, read as three in the time of two.
        std::vector<Bytes> tags{Tag16(18, {5})};
        if (i == 0) {
            tags.push_back(Tag16(28, {3}));
            tags.push_back(Tag16(45, {3, 8, 2, 8}));
        }
        chunks.push_back(w.C("tupl", {}, tags));
        chunks.push_back(w.Stem({Tag8(27, {1})}));
        chunks.push_back(w.Note(4, 0));
    }
    ASSERT_TRUE(Import(OneStaff(chunks)));
    const auto tuplets = Spans<CTupletChunkData>();
    ASSERT_EQ(tuplets.size(), 1u);
    EXPECT_EQ(tuplets[0]->GetActualCount(), 3);
    EXPECT_EQ(tuplets[0]->GetNormalCount(), 2);
    const auto events = Chunks<CVerticalEventChunk>(0);
    ASSERT_EQ(events.size(), 4u);
    // Three nodes: the fourth stem is outside.
    EXPECT_LT(tuplets[0]->GetEnd()->GetXPosition(), events[3]->GetXPosition());
    // The events stand at 100, 300, 500 and 700, so the end must fall after the third and before
    // the fourth, though the fourth stem has a node with the same id.
    EXPECT_GT(tuplets[0]->GetEnd()->GetXPosition(), events[2]->GetXPosition());
}

TEST_F(NiffImport, GraceStemsComeAfterTheNormalOnes) {
    // Two grace stems share the slice at 300 and a normal stem follows at 400.
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(300), w.Stem({NTag(14, {})}), w.Note(4, 1),
                                 w.Stem({NTag(14, {})}), w.Note(4, 2), w.Event(400), w.Stem(), w.Note(4, 0)})));
    const auto events = Chunks<CVerticalEventChunk>(0);
    int grace = 0;
    for (CVerticalEventChunk* e : events) grace += e->IsGrace();
    // Each grace stem has its own event.
    EXPECT_EQ(grace, 2);
    // Two grace events and one normal event: grace stems are not merged as normal stems of one
    // slice are.
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(NiffImport, VoiceOfANegativeTagIsNoVoice) {
    // The stem tagged -3 must still be imported, since two stems are expected. The tag of 6 is
    // beyond the four voice slots and ends up as voice 2.
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.Stem({Tag16(47, {-3})}), w.Note(4, 0),
                                 w.Event(300), w.Stem({Tag16(47, {6})}), w.Note(4, 0)})));
    const auto stems = Stems(0);
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_EQ(stems[1]->GetVoice(), 2);
}

TEST_F(NiffImport, MultiMeasureRestCountsItsBar) {
    // The count of 8 goes to the system as its number of rest bars. No rest is placed in the
    // measure, so the bar has no events.
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.Rest(12, {Tag16(35, {8})})})));
    EXPECT_EQ(Manager().GetSystem(0)->GetMultiRest(), 8);
    EXPECT_TRUE(Chunks<CVerticalEventChunk>(0).empty());
}

// ---------------------------------------------------------------- signs and marks

TEST(NiffChordName, ParsesRootQualityExtensionAlterationAndBass) {
    // Root and bass number the letters from C = 1 to B = 7, with 0x40 added for a sharp and 0x80
    // for a flat; 0 means none. F# is thus 4 + 0x40 and Bb is 7 + 0x80.
    struct Case {
        const char* text;
        uint8_t root, bass;
        const char *quality, *extension, *alteration;
    };
    // Blanks at the ends are dropped, @ counts as a flat, and small letters work as root and bass.
    // When the root is not known, as in H7, the whole text is kept as the alteration so that
    // nothing is lost.
    const Case cases[] = {
        {"F#m7b5/E", 4 + 0x40, 3, "m", "7", "b5"},
        {"Bbmaj7", 7 + 0x80, 0, "maj", "7", ""},
        {"  E@Sus4 ", 3 + 0x80, 0, "", "Sus", "4"},
        {"cMI9/g#", 1, 5 + 0x40, "MI", "9", ""},
        {"H7", 0, 0, "", "", "H7"},
        {"", 0, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        const CChordNameParser p(c.text);
        EXPECT_EQ(p.root, c.root) << c.text;
        EXPECT_EQ(p.bass, c.bass) << c.text;
        EXPECT_EQ(p.quality, c.quality) << c.text;
        EXPECT_EQ(p.extension, c.extension) << c.text;
        EXPECT_EQ(p.alteration, c.alteration) << c.text;
    }
}

TEST_F(NiffImport, KeysTimesAndClefs) {
    // Two time signatures stand at the start of the bar. The result of 4 over 0 comes from the
    // first; the 3/4 after it does not replace it.
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Clef(2, 0, 0), w.Key(10), w.Time(255, 0), w.Time(3, 4),
                                 w.Event(100), w.Stem(), w.Note(4, 0)})));
    const CKeySignatureChunk* key = MeasureAt(0)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    // Key value 10 is stored as kind 32 with a count of 3, so the value is split and not copied.
    EXPECT_EQ(key->GetKind(), 32);
    EXPECT_EQ(key->GetCount(), 3);
    const CTimeSignatureChunk* time = Manager().GetSystem(0)->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetNumerator(), 4);
    EXPECT_EQ(time->GetDenominator(), 0);
    // The clef at the staff's start opens the bar and reserves three line distances.
    EXPECT_GE(Manager().GetSystem(0)->GetContentLeft(), 3 * MeasureAt(0)->GetLineSpacing());
}

TEST_F(NiffImport, RepeatsDynamicsAndTempos) {
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.S16Chunk("rept", 20, {Place(0, -30)}),
                                 w.S16Chunk("rept", 7, {Place(0, -30)}), w.ByteChunk("dynm", 17),
                                 w.ByteChunk("dynm", 11), w.ByteChunk("dynm", 5),
                                 w.Tempo(" allegro ", 0, 0, 0), w.Tempo("", 3, 8, 60), w.Tempo("", 1, 4, 250),
                                 w.Stem(), w.Note(4, 0)})));
    // The two rept chunks end up in different places: one as a jump on the barline that starts the
    // bar, the other as a flag on the measure.
    CBarlineChunk* start = Manager().GetSystem(0)->GetStartBarline();
    EXPECT_TRUE(start->HasJump(1));
    EXPECT_TRUE(MeasureAt(0)->IsRepeatLast());
    // Three dynm chunks leave one crescendo on the staff and one symbol in the bar.
    EXPECT_EQ(Spans<CCrescendoChunkData>().size(), 1u);
    const auto dynamics = Chunks<CDynaSymbolChunk>(0);
    ASSERT_EQ(dynamics.size(), 1u);
    EXPECT_EQ(dynamics[0]->GetKind(), 6);
    // The word is recognized despite the blanks around it and becomes a symbol of its own kind,
    // not a metronome mark.
    const auto words = Chunks<CTempoSymbolChunk>(0);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->GetKind(), 5);
    const auto marks = Chunks<CTempoMarkChunk>(0);
    // Only the tempo of 60 leaves a mark; the one of 250 leaves none. A beat of 3/8 is a dotted
    // quarter, hence the one dot.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->GetDots(), 1);
    EXPECT_EQ(marks[0]->GetBeatsPerMinute(), 60);
}

TEST_F(NiffImport, GuitarGridAndItsChordName) {
    // The chord name refers to the grid by its id tag, so both end up in a single guitar chord.
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.Grid(5, 6, "032010", {Place(0, -40)}),
                                 w.TextChunk("chrd", "Cmaj7", {TagId(3, "gtgr")}), w.Stem(), w.Note(4, 0)})));
    const auto chords = Chunks<CGuitarChordChunk>(0);
    ASSERT_EQ(chords.size(), 1u);
    const CGuitarChunkData& data = chords[0]->GetData();
    EXPECT_EQ(data.StringCount(), 6);
    EXPECT_EQ(data.RowCount(), 5);
    // A fretted string is stored as 0x10 plus its digit, so 3 becomes 0x13; the digit 0 stays 0.
    // The order is that of the digits in 032010.
    const uint16_t expected[] = {0, 0x13, 0x12, 0, 0x11, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(data.strings[size_t(i)], expected[i]) << i;
    EXPECT_EQ(data.root, 1);
    EXPECT_STREQ(data.quality.data(), "maj");
}

TEST_F(NiffImport, SixteenStringsDoNotWrapTheGrid) {
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.Event(100), w.Grid(20, 16, "1111111111111111", {Place(0, -40)}),
                                 w.Stem(), w.Note(4, 0)})));
    const auto chords = Chunks<CGuitarChordChunk>(0);
    ASSERT_EQ(chords.size(), 1u);
    // Both counts stop at 15. Taken modulo 16 instead, 16 strings would become 0 and 20 rows would
    // become 4.
    EXPECT_EQ(chords[0]->GetData().StringCount(), 15);
    EXPECT_EQ(chords[0]->GetData().RowCount(), 15);
}

TEST_F(NiffImport, StaffNameSelectsAnInstrumentOfThatName) {
    // Put in the file as a part, so that the import can enter Flute in the instrument table before
    // the staff name is matched.
    w.parts = {{"Flute", "Fl.", 0}};
    ASSERT_TRUE(Import(OneStaff({w.MeasureStart(0), w.TextChunk("text", "Flute", {NTag(41, {})})})));
    const int entry = score->GetInstrumentTable().FindByName("Flute");
    // The lookup result is used as an entry number below, so a name that was not found has to stop
    // the test.
    ASSERT_GE(entry, 0);
    EXPECT_EQ(Manager().GetStaff(0)->GetTemplateNumber(), entry);
    // The text was used up as the staff's name and must not appear in the bar as well.
    EXPECT_TRUE(Chunks<CTextChunk>(0).empty());
}

// ---------------------------------------------------------------- a whole file

TEST_F(NiffImport, TwoPageFileImportsAsOnePartAndSavesStably) {
    // Both names are longer than an instrument entry keeps. They are cut to 25 and 11 characters,
    // giving "Grand Piano with a very l" and "Piano abbre".
    w.parts = {{"Grand Piano with a very long name", "Piano abbreviated", 0}};
    w.fonts = {{"Serif", 200, 2}};
    w.info = {{"INAM", "Sonatina"}, {"IART", "A. Composer"}};
    // Every staff holds two bars, split at 900, with a chord in the first and a single note in the
    // second. Slur, lyric text and the word dolce are on the upper staff only; the clef is written
    // just for the first system of the file.
    auto staff = [&](int y, bool upper, bool first) {
        std::vector<Bytes> c{w.MeasureStart(0)};
        if (first) c.push_back(w.Clef(upper ? 1 : 2, 0, 0));
        c.push_back(w.Event(200));
        c.push_back(w.Stem({Tag16(47, {0})}));
        c.push_back(w.Note(4, upper ? 0 : -6));
        c.push_back(w.Note(4, upper ? 4 : -2));
        if (upper) c.push_back(w.C("slur", {}, {Tag16(18, {1}), NTag(28, {})}));
        c.push_back(w.Lyric(upper ? "la" : "", 1));
        c.push_back(w.Event(900));
        c.push_back(w.Barline());
        c.push_back(w.MeasureStart(900));
        c.push_back(w.Event(300));
        c.push_back(w.Stem({Tag16(47, {0})}));
        // Same id as the slur begun in the first bar but without the start tag, so this is its
        // end. Each system uses id 1 again, and the slurs must still stay separate.
        if (upper) c.push_back(w.C("slur", {}, {Tag16(18, {1})}));
        c.push_back(w.Note(4, upper ? 0 : -6));
        // Starts a tie on the last note of the staff. Its partner is the note of the same pitch in
        // the next system, 0 on the upper staff and -6 on the lower.
        c.push_back(w.C("tie ", {}, {NTag(28, {})}));
        if (upper) c.push_back(w.TextChunk("text", "dolce", {Place(0, -40), Tag16(13, {0})}));
        return w.Staff(w.StaffHeader(300, y, 1950, 60), c);
    };
    auto system = [&](int y, bool first) { return w.System({staff(y, true, first), staff(y + 200, false, first)}); };
    const Bytes file = w.Build({w.Page(kPageWidth, kPageHeight, {system(300, true), system(800, false)}),
                                w.Page(kPageWidth, kPageHeight, {system(300, false)})});
    const int partsBefore = score->GetPartCount();
    ASSERT_TRUE(Import(file));
    EXPECT_TRUE(messages.Messages().empty());
    ASSERT_EQ(score->GetPartCount(), partsBefore + 1);
    EXPECT_EQ(score->GetTitle(), "Sonatina");
    EXPECT_EQ(score->GetComposer(), "A. Composer");
    const CInstrumentTable& table = score->GetInstrumentTable();
    const InstrumentTableEntry& entry = table.Entry(table.GetCount() - 1);
    EXPECT_EQ(entry.name, std::string("Grand Piano with a very long name").substr(0, 25));
    EXPECT_EQ(entry.abbreviation, std::string("Piano abbreviated").substr(0, 11));
    const auto& pages = Part()->GetPageTemplates().PageFormats();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].name, "Recognized page 1");
    EXPECT_EQ(pages[1].name, "Recognized page 2");
    EXPECT_EQ(Manager().GetStaffCount(), 2);
    // Three systems in the file, two on page one and one on page two, with two bars each, make
    // six.
    EXPECT_EQ(Manager().GetSystemCount(), 6);
    EXPECT_EQ(Stems(0, 0).size(), 1u);
    EXPECT_EQ(Stems(0, 0)[0]->GetHeads().size(), 2u);
    // One slur for each of the three systems of the file, all on staff 0.
    EXPECT_EQ(Spans<CSlurChunkData>(0).size(), 3u);
    // The tie of the system's last note reaches the next system's first.
    EXPECT_NE(Stems(1, 0)[0]->GetFirstNote()->GetTieOut(), nullptr);
    EXPECT_EQ(Chunks<CVerticalEventChunk>(0, 0)[0]->GetLyric(1).text, "la");
    ASSERT_EQ(Chunks<CTextChunk>(1, 0).size(), 1u);

    // Save, then read and save again: the first reading adds each staff's
    // track-name event, so the saves settle from the second reading on.
    std::vector<Bytes> saves;
    // Written from the imported score itself; each later save comes from a score that was read
    // from the save before it.
    std::string previous = folder.File("save0.enf");
    ASSERT_TRUE(SaveEnf(*score, previous));
    for (int round = 1; round <= 3; ++round) {
        CScoreDocModel model;
        model.SetScore(std::make_unique<CScore>(0, &model));
        // The stream takes the old path here; previous gets its new name only once the score has
        // been read. LoadFile has to come before LoadEnf, which reads from the loaded stream.
        CEnfReadStream stream(previous, &model);
        ASSERT_TRUE(stream.LoadFile());
        ASSERT_TRUE(model.GetScore()->LoadEnf(&model, stream));
        EXPECT_EQ(model.GetScore()->GetPartCount(), score->GetPartCount());
        previous = folder.File("save" + std::to_string(round) + ".enf");
        ASSERT_TRUE(SaveEnf(*model.GetScore(), previous));
        saves.push_back(ReadFileBytes(previous));
    }
    // The vector starts with save1, so this compares save2 with save3. A plain truth check keeps a
    // mismatch from printing both files in full.
    EXPECT_TRUE(saves[1] == saves[2]);
}

TEST_F(NiffImport, AFileThatCannotBeOpenedGivesOurMessage) {
    // Calls the import directly, because the Import helper would create the file first.
    EXPECT_FALSE(score->ImportNiff(&doc, folder.File("missing.nif")));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 93200u);
    EXPECT_EQ(score->GetPartCount(), 0);
}

TEST_F(NiffImport, EveryChunkKindImportsInEveryFileForm) {
    // Three switches give eight files, all read into the same score. The messages are never
    // cleared, so a message from one file would also fail the rounds after it.
    for (const bool wide : {false, true})
        for (const bool headers : {false, true})
            for (const bool twoPages : {false, true}) {
                const int parts = score->GetPartCount();
                EXPECT_TRUE(Import(NiffSample(wide, headers, twoPages))) << wide << headers << twoPages;
                EXPECT_EQ(score->GetPartCount(), parts + 1);
                EXPECT_TRUE(messages.Messages().empty());
                EXPECT_EQ(Manager().GetStaffCount(), 2);
                EXPECT_FALSE(Stems(0).empty());
            }
}
