// Property clicks: which dialog a click opens, what each dialog is given, and
// what OK changes as one undo step (Cancel none), with the settings written.

#include "ClickFixtures.h"

#include <map>

#include "dialogs/palettes/PropertyDialogs.h"
#include "score/edit/ScoreDocModel.h"
#include "score/Part.h"
#include "score/SystemManager.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Tablature.h"
#include "score/stream/EnfStream.h"
#include "support/CountingProgress.h"

namespace {

// The application settings the dialogs read and write, at their registered defaults.
struct AppSettings {
    // Hooks a settings owner into the document for the life of this object. The defaults are asked
    // for without an owner, so they are the registered ones; 1063 is the one setting here that is
    // a bool.
    explicit AppSettings(CScoreDocModel& document) : doc(document)
    {
        owner.BeginSettingSet(false);
        for (uint32_t id = 1023; id <= 1068; ++id)
            if (id == 1063)
                owner.DefineBool(id, false, true);
            else
                owner.DefineInt(id, false, CScoreDocModel::ModelSettingOf(nullptr, id));
        doc.SetApplicationSettings(&owner);
    }
    // The owner is a member and goes away with this object, so the document has to let go of it
    // first.
    ~AppSettings() { doc.SetApplicationSettings(nullptr); }
    // Reads through the document and not from the owner, so a check sees the value the controller
    // would get.
    int32_t operator[](uint32_t id) const { return doc.GetModelSetting(id); }
    CScoreDocModel& doc;
    IPropertiesOwner owner;
};

// Scripted property dialogs; each records its name and runs the answer given for it (Cancel without one).
struct ScriptedDialogs {
    // Replaces the property dialogs for the whole process and keeps the former set for the
    // destructor. The functions hold this object's address, so it must stay where it is while they
    // are installed.
    ScriptedDialogs()
    {
        CPropertyDialogs d;
        d.twoSlider = [this](CDynaChunkProp& v) { return Run("twoSlider", twoSlider, v); };
        d.arpeggio = [this](CArpeggioPropValues& v) { return Run("arpeggio", arpeggio, v); };
        d.barline = [this](CBarlinePropValues& v) { return Run("barline", barline, v); };
        d.keySignature = [this](CKeySignaturePropValues& v) { return Run("key", key, v); };
        d.timeSignature = [this](CTimeSignaturePropValues& v) { return Run("time", time, v); };
        d.trill = [this](CTrillPropValues& v) { return Run("trill", trill, v); };
        d.tuplet = [this](CTupletPropValues& v) { return Run("tuplet", tuplet, v); };
        d.note = [this](CStemProp& v) { return Run("note", note, v); };
        d.staff = [this](CStaffProp& v) { return Run("staff", staff, v); };
        // The line count goes into the recorded name, so a test can check it together with the
        // call.
        d.percussionMap = [this](CDrumMapSet& maps, int lines) {
            ran.push_back("percussionMap " + std::to_string(lines));
            return percussionMap ? percussionMap(maps) : 2;
        };
        previous = SetPropertyDialogs(std::move(d));
        // The custom dialog has another shape: false means cancelled, and on true the first of
        // five values carries the answer. A multiRest of 0 stands for Cancel.
        CPaletteSet::Get().SetCustomDialog([this](int command, std::array<uint16_t, 5>& values) {
            ran.push_back("custom " + std::to_string(command));
            if (!multiRest)
                return false;
            values[0] = static_cast<uint16_t>(multiRest);
            return true;
        });
    }
    ~ScriptedDialogs()
    {
        SetPropertyDialogs(std::move(previous));
        CPaletteSet::Get().SetCustomDialog(nullptr);
    }
    template <typename T>
    int Run(const std::string& name, const std::function<int(T&)>& answer, T& values)
    {
        ran.push_back(name);
        return answer ? answer(values) : 2;
    }
    std::string Last() const { return ran.empty() ? std::string() : ran.back(); }

    std::function<int(CDynaChunkProp&)> twoSlider;
    std::function<int(CArpeggioPropValues&)> arpeggio;
    std::function<int(CBarlinePropValues&)> barline;
    std::function<int(CKeySignaturePropValues&)> key;
    std::function<int(CTimeSignaturePropValues&)> time;
    std::function<int(CTrillPropValues&)> trill;
    std::function<int(CTupletPropValues&)> tuplet;
    std::function<int(CStemProp&)> note;
    std::function<int(CStaffProp&)> staff;
    std::function<int(CDrumMapSet&)> percussionMap;
    int multiRest = 0;
    // Names in the order the dialogs ran. Tests clear it when they must show that nothing opened.
    std::vector<std::string> ran;
    CPropertyDialogs previous;
};

// Puts the span tests' score into properties mode, with scripted dialogs in place of the real
// ones.
struct PropertiesFixture : SpanFixture {
    PropertiesFixture() { CPaletteSet::Get().SetModeBits(kGroup, kProperties); }

    // The first chunk of the tag in bar 0 of the staff.
    CChunk* Find(Tag tag, int bar = 0)
    {
        // Looks only at the chunks the measure of the first staff holds itself, and returns null
        // when the tag is not among them.
        for (CMeasureChunk* chunk : s.Measure(bar, 0)->GetChunks())
            if (chunk->GetTag() == tag)
                return chunk;
        return nullptr;
    }
    // The symbol's chunk hovered and clicked in properties mode.
    bool Click(CChunk* chunk)
    {
        // Hovering makes the symbol the hot item. The point passed below is the same for every
        // symbol, so it is the hot item that decides which dialog opens.
        EXPECT_NE(Hover(chunk), nullptr);
        return controller->Properties(controller->MakePoint(XAt(0, 4000), YOfStep(0x8004)));
    }
    CNoteChunk* Note(int index) { return stems[static_cast<std::size_t>(index)]->GetHeads().front().get(); }
    static CLongChunkData* DataOfPiece(CChunk* chunk)
    {
        // Null for a chunk that is no piece of a long symbol, and for a null chunk, because
        // dynamic_cast passes null on.
        auto* piece = dynamic_cast<CLongChunk*>(chunk);
        return piece ? piece->GetData() : nullptr;
    }
    // The hairpin dialog on the first piece of the data.
    bool EditHairpinOf(CLongChunkData* data)
    {
        // The dialog is opened on a drawn piece while the tests hold the data behind it, so the
        // first two bars are searched for a piece with that data. If there is none the test fails,
        // but it runs on with false.
        for (int bar = 0; bar < 2; ++bar)
            for (CMeasureChunk* chunk : s.Measure(bar, 0)->GetChunks())
                if (chunk->GetTag() == MakeTag("dyn~") && DataOfPiece(chunk) == data)
                    return controller->EditHairpin(chunk);
        ADD_FAILURE() << "no piece";
        return false;
    }

    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(PropertiesFixture, AClickOpensTheDialogOfTheSymbolsTag)
{
    // make puts the symbol into the score and returns its chunk; dialog is the name the scripted
    // dialog records.
    struct Case {
        const char* name;
        std::function<CChunk*()> make;
        std::string dialog;
        bool answer;
    };
    // Each answer is true although each dialog is cancelled: Properties reports that the click was
    // used, not that something changed.
    const Case cases[] = {
        {"hairpin", [&] { controller->InsertSpanLine(Of({0, 1}), 16504, false, false); return Find(MakeTag("dyn~")); },
         "twoSlider", true},
        {"crescendo words", [&] { controller->InsertSpanLine(Of({0, 1}), 16506, false, false); return Find(MakeTag("cre~")); },
         "twoSlider", true},
        {"accelerando", [&] { controller->InsertSpanLine(Of({0, 1}), 16527, false, false); return Find(MakeTag("acc~")); },
         "twoSlider", true},
        {"trill", [&] { controller->InsertSpanLine(Of({0, 1}), 16440, false, false); return Find(MakeTag("tri~")); },
         "trill", true},
        {"slur", [&] { controller->InsertSlur(Of({0, 1}), false, false); return Find(MakeTag("slu~")); }, "twoSlider",
         true},
        {"tuplet", [&] { controller->InsertTuplet(Of({0, 1, 2}), 16499, 3, 2, false); return Find(MakeTag("tup~")); },
         "tuplet", true},
        {"dynamic", [&] { controller->InsertSymbol(16510, XAt(0, 8000), 0x87FFC00, false, nullptr); return Find(MakeTag("dyns")); },
         "twoSlider", true},
        {"tempo word", [&] { controller->InsertSymbol(16521, XAt(0, 8000), 0x8800E00, false, nullptr); return Find(MakeTag("temp")); },
         "twoSlider", true},
        {"note", [&] { return static_cast<CChunk*>(Note(0)); }, "note", true},
        {"barline", [&] { return static_cast<CChunk*>(s.System(0)->GetEndBarline()); }, "barline", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChunk* chunk = c.make();
        ASSERT_NE(chunk, nullptr);
        // Lays the part out with the new symbol and makes that the starting point, so Steps and
        // saved below count from after the insertion.
        Relaid();
        // The note is looked up again after the layout; the other chunks are used as they were
        // returned.
        chunk = c.dialog == "note" ? Note(0) : chunk;
        dialogs.ran.clear();
        EXPECT_EQ(Click(chunk), c.answer);
        EXPECT_EQ(dialogs.Last(), c.dialog);
        EXPECT_EQ(Steps(), 0u) << "Cancel makes no step";
        EXPECT_EQ(Bytes(s.Score()), saved);
    }
    // Print preview answers true and opens nothing.
    dialogs.ran.clear();
    // Clicks at the point that has just opened a dialog, so only the preview can keep it shut.
    controller->SetPrintPreview(true);
    EXPECT_TRUE(controller->Properties(controller->MakePoint(XAt(0, 4000), YOfStep(0x8004))));
    controller->SetPrintPreview(false);
    EXPECT_TRUE(dialogs.ran.empty());
}

TEST_F(PropertiesFixture, TheNameAreaOpensTheStaffDialogAndAMultiRestBandItsDialog)
{
    // With no hot item the place decides: 200 to the left of the row's start is the name area.
    controller->SetHotItem(nullptr);
    EXPECT_TRUE(controller->Properties(controller->MakePoint(Row()->GetXStart() - 200, YOfStep(0x8004))));
    EXPECT_EQ(dialogs.Last(), "staff");

    // Bar 1 shows a rest of 4 bars. The scripted answer 7 differs from it, so the new value can
    // only come from the dialog.
    s.System(1)->SetMultiRest(4);
    Relaid();
    controller->SetHotItem(nullptr);
    dialogs.multiRest = 7;
    EXPECT_TRUE(controller->Properties(controller->MakePoint(XIn(1), YOfStep(0x8004))));
    EXPECT_EQ(dialogs.Last(), "custom 16431");
    EXPECT_EQ(s.System(1)->GetMultiRest(), 7);
    ExpectOneStepBackTo(saved, "Properties");
    // Far above the staff band: nothing.
    controller->SetHotItem(nullptr);
    dialogs.ran.clear();
    EXPECT_FALSE(controller->Properties(controller->MakePoint(XIn(1), YOfStep(0x8020))));
    EXPECT_TRUE(dialogs.ran.empty());
}

TEST_F(PropertiesFixture, HairpinOkIsOneStepAndWritesItsSettings)
{
    AppSettings settings(s.doc);
    ASSERT_TRUE(controller->InsertSpanLine(Of({0, 1}), 16504, false, false));
    ASSERT_TRUE(controller->InsertSpanLine(Of({2, 3}), 16504, false, false));
    Relaid();
    std::vector<CLongChunkData*> hairpins = Spans(CHairpinChunkData::kTag);
    ASSERT_EQ(hairpins.size(), 2u);
    auto* first = static_cast<CDynamicsChunkData*>(hairpins[0]);
    auto* second = static_cast<CDynamicsChunkData*>(hairpins[1]);
    // The dialog opens with the pair a new hairpin has, 40 and 110. Ticking futureFiles sends the
    // new pair to settings 1025 and 1026 as well, while the other hairpin keeps its 40.
    dialogs.twoSlider = [](CDynaChunkProp& p) {
        EXPECT_EQ(p.captionId, 61450);
        EXPECT_EQ(p.start, 40);
        EXPECT_EQ(p.end, 110);
        p.MoveStart(50);
        p.MoveEnd(100);
        p.futureFiles = true;
        return 1;
    };
    EXPECT_TRUE(EditHairpinOf(first));
    EXPECT_EQ(first->GetBeginValue(), 50);
    EXPECT_EQ(first->GetEndValue(), 100);
    EXPECT_EQ(second->GetBeginValue(), 40) << "only this one";
    EXPECT_EQ(settings[1025], 50);
    EXPECT_EQ(settings[1026], 100);
    ExpectOneStepBackTo(saved, "Dynamics properties");

    // Apply to all reaches every hairpin of the kind; Reset Defaults writes the factory pair.
    first = static_cast<CDynamicsChunkData*>(Spans(CHairpinChunkData::kTag)[0]);
    second = static_cast<CDynamicsChunkData*>(Spans(CHairpinChunkData::kTag)[1]);
    // ResetDefaults writes 40 and 110 to the settings and leaves the values already chosen in the
    // dialog alone. So the hairpins get 60 and 90 while the settings hold the factory pair,
    // although futureFiles is not ticked.
    dialogs.twoSlider = [](CDynaChunkProp& p) {
        p.MoveStart(60);
        p.MoveEnd(90);
        p.applyAll = true;
        p.ResetDefaults();
        return 1;
    };
    EXPECT_TRUE(EditHairpinOf(first));
    EXPECT_EQ(second->GetBeginValue(), 60);
    EXPECT_EQ(second->GetEndValue(), 90);
    EXPECT_EQ(settings[1025], 40);
    EXPECT_EQ(settings[1026], 110);
    ExpectOneStepBackTo(saved, "Dynamics properties");
}

TEST_F(PropertiesFixture, ResetDefaultsOfTheTempoLinesStoreTheirFactoryPairs)
{
    // setting is the id of the start value; the end value has the id after it.
    struct Case {
        int tool;
        uint32_t setting;
        int32_t start, end;
    };
    for (const Case& c : {Case{16526, 1051, 100, 50}, Case{16552, 1049, 100, 35}, Case{16527, 1047, 100, 150}}) {
        AppSettings settings(s.doc);
        // Overwrites both settings first, so finding the factory pair afterwards shows that the
        // reset wrote it.
        settings.owner.SetSettingInt(c.setting, 77);
        settings.owner.SetSettingInt(c.setting + 1, 66);
        ASSERT_TRUE(controller->InsertSpanLine(Of({0, 1}), c.tool, false, false));
        Relaid();
        dialogs.twoSlider = [](CDynaChunkProp& p) {
            p.ResetDefaults();
            // The spaces around the name must be gone in the stored text.
            p.name = " rit. ";
            return 1;
        };
        ASSERT_TRUE(controller->EditTempoLine(Find(MakeTag("acc~"))));
        EXPECT_EQ(settings[c.setting], c.start) << c.tool;
        EXPECT_EQ(settings[c.setting + 1], c.end) << c.tool;
        EXPECT_EQ(Spans(CAccelerandoChunkData::kTag).front()->GetText(), "rit.");
        ExpectOneStepBackTo(saved, "Accelerando/descelerando properties");
        // Takes back the insertion too. The three tools all make a chunk with the same tag, so a
        // line left in the score would be found in place of the next one.
        s.doc.GetHistory().Undo();
        s.doc.GetHistory().TruncateRedo();
        Relaid();
    }
}

TEST_F(PropertiesFixture, TempoWordNoneStoresZeroAndFutureFilesItsDefault)
{
    AppSettings settings(s.doc);
    controller->InsertSymbol(16521, XAt(0, 8000), 0x8800E00, false, nullptr); // Andante, kind 4
    Relaid();
    auto* word = static_cast<CTempoSymbolChunk*>(Find(MakeTag("temp")));
    ASSERT_NE(word, nullptr);
    int unit = 4, dots = 0, scoreTempo = 0;
    // The tempo the dialog is expected to show later, when the word has no value of its own.
    s.Score().GetDefaultTempo(unit, dots, scoreTempo);
    dialogs.twoSlider = [&](CDynaChunkProp& p) {
        EXPECT_EQ(p.defaultEnd, 120);
        // None is switched off before the value is moved, since None stands for a stored 0.
        p.ClickNone(false);
        p.MoveEnd(90);
        p.applyAll = false;
        return 1;
    };
    ASSERT_TRUE(controller->EditTempoWord(word));
    EXPECT_EQ(word->GetTempoValue(), 90);
    // A second reference point: each of the two OKs is a step of its own, so they are undone one
    // after the other, first to these bytes and then to the start.
    const std::vector<uint8_t> ninety = Bytes(s.Score());
    dialogs.twoSlider = [&](CDynaChunkProp& p) {
        EXPECT_FALSE(p.none);
        EXPECT_EQ(p.end, 90);
        p.ClickNone(true);
        // With None ticked, futureFiles stores 0 as the default for this kind of word. That is why
        // noneDefault is true the next time the dialog opens.
        p.futureFiles = true;
        return 1;
    };
    ASSERT_TRUE(controller->EditTempoWord(word));
    EXPECT_EQ(word->GetTempoValue(), 0);
    EXPECT_EQ(settings[1056], 0);
    EXPECT_EQ(controller->GetTempoWordDefault(4), 0);
    // Stored 0 shows as the score's tempo with "None" ticked.
    dialogs.twoSlider = [&](CDynaChunkProp& p) {
        EXPECT_TRUE(p.none);
        EXPECT_EQ(p.end, scoreTempo);
        EXPECT_TRUE(p.noneDefault);
        return 2;
    };
    EXPECT_FALSE(controller->EditTempoWord(word));
    ExpectOneStepBackTo(ninety, "Tempo properties");
    ExpectOneStepBackTo(saved, "Tempo properties");

    // The setting of a kind is not always found by counting on: kinds 2 and 4 are at 1054 and
    // 1056, but kind 9 reads 1067.
    settings.owner.SetSettingInt(1067, 55);
    EXPECT_EQ(controller->GetTempoWordDefault(9), 55);
    EXPECT_EQ(controller->GetTempoWordDefault(1), 30);
    EXPECT_EQ(controller->GetTempoWordDefault(0), 120);
    controller->SetTempoWordDefault(2, 66);
    EXPECT_EQ(settings[1054], 66);
}

TEST_F(PropertiesFixture, AValueEditKeepsTheLayoutAndTheTempoGraphReadsTheNewValue)
{
    controller->InsertSymbol(16521, XAt(0, 8000), 0x8800E00, false, nullptr); // Andante
    Relaid();
    auto* word = static_cast<CTempoSymbolChunk*>(Find(MakeTag("temp")));
    ASSERT_NE(word, nullptr);
    CLineStaff* row = controller->GetCurrentStaffRow();
    ASSERT_NE(row, nullptr);
    // Builds the graph's items before the edit, so the later check for an empty list shows that
    // the edit dropped them.
    row->BuildTempoItems();
    ASSERT_EQ(row->GetTempoItems().size(), 1u);
    // The counter moves when the part is laid out again, so comparing it tells a plain value edit
    // from one that changes the drawing.
    const int32_t laidOut = s.Score().GetChangeCounter();

    dialogs.twoSlider = [](CDynaChunkProp& p) {
        p.ClickNone(false);
        p.MoveEnd(90);
        p.applyAll = true;
        return 1;
    };
    ASSERT_TRUE(controller->EditTempoWord(word));
    EXPECT_EQ(s.Score().GetChangeCounter(), laidOut) << "a value alone lays nothing out again";
    // The same row object is still in use, which would not be certain after a new layout.
    EXPECT_EQ(controller->GetCurrentStaffRow(), row);
    EXPECT_TRUE(row->GetTempoItems().empty()) << "the graph is built again when drawn";
    row->BuildTempoItems();
    ASSERT_EQ(row->GetTempoItems().size(), 1u);
    // The graph starts at tempo 30 with 33 units for each step, so 90 stands (90 - 30) * 33 = 1980
    // above the base.
    EXPECT_EQ((*row->GetTempoPool())[row->GetTempoItems().front()].TopWord(), CLineStaff::kGraphBase + (90 - 30) * 33);

    // A new name changes what is drawn: the part is laid out again.
    dialogs.twoSlider = [](CDynaChunkProp& p) {
        p.name = "Andante con moto";
        return 1;
    };
    ASSERT_TRUE(controller->EditTempoWord(word));
    // Only the name was changed this time, so the new layout comes from the text and not from a
    // tempo value.
    EXPECT_NE(s.Score().GetChangeCounter(), laidOut);
}

TEST_F(PropertiesFixture, ArpeggioOpensAtItsPositionAndStoresTheValue)
{
    AppSettings settings(s.doc);
    CArpeggioChunk* arpeggio = nullptr;
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        arpeggio = InsertArpeggioUndoable(&direct, s.Measure(0, 0)->GetVerticalEvents().front(), 0);
        ASSERT_NE(arpeggio, nullptr);
        // 50 is not one of the values the dialog stores itself. It opens at position 2, and OK on
        // that position stores 64, so the spread changes although the position was not touched.
        arpeggio->ChangePropertyUndoable(&direct, 50);
    }
    Relaid();
    dialogs.arpeggio = [](CArpeggioPropValues& v) {
        EXPECT_EQ(v.position, 2);
        v.futureFiles = true;
        // This 40 goes to the setting first. OK with futureFiles then stores the chosen value over
        // it, which is why 1062 ends at 64.
        v.writeDefault(40); // "Reset Defaults" writes at once
        return 1;
    };
    ASSERT_TRUE(controller->EditArpeggio(arpeggio));
    EXPECT_EQ(arpeggio->GetSpread(), 64);
    EXPECT_EQ(settings[1062], 64);
    ExpectOneStepBackTo(saved, "Arpeggio properties");
}

TEST_F(PropertiesFixture, KeyAndTimeSignatureDialogs)
{
    controller->InsertKeySignature(XAt(1, 8000), 16492, false); // three flats
    Relaid();
    controller->InsertTimeSignature(XAt(1, 8000), 16476, 0, 0, false);
    Relaid();
    CKeySignatureChunk* key = s.Measure(1, 0)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->GetKind(), 32);
    // The list runs from seven flats at index 0 over no accidentals at 7 to sharps after it, so
    // the count is the distance from 7. Three flats are index 4, 9 means two sharps, and 0 means
    // seven flats. Kind 32 is flats and 128 is the other one, also used for a count of 0.
    struct KeyCase {
        int index;
        int count, kind;
    };
    for (const KeyCase& c : {KeyCase{9, 2, 128}, KeyCase{7, 0, 128}, KeyCase{0, 7, 32}}) {
        dialogs.key = [&](CKeySignaturePropValues& v) {
            EXPECT_EQ(v.index, 4);
            v.index = c.index;
            return 1;
        };
        ASSERT_TRUE(controller->EditKeySignature(key));
        // Read from the measure again after the edit, and once more after the undo, since the
        // signature may have been replaced.
        key = s.Measure(1, 0)->GetKeySignature();
        EXPECT_EQ(key->GetCount(), c.count);
        EXPECT_EQ(key->GetKind(), c.kind);
        ExpectOneStepBackTo(saved, "Properties");
        key = s.Measure(1, 0)->GetKeySignature();
    }

    // The key is taken from one staff's measure, but the time signature belongs to the system.
    CTimeSignatureChunk* time = s.System(1)->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    // The values a text that cannot be used must leave in place.
    const int32_t numerator = time->GetNumerator(), denominator = time->GetDenominator();
    struct TimeCase {
        const char* text;
        int32_t numerator, denominator;
    };
    // Spaces are ignored, "c|" is stored as 2 over 0, and a lone 4 means 4/4. "7/6" and a lone 3
    // are not accepted and keep the old values. The edit still succeeds for them, because
    // hideChange is applied in the same step.
    for (const TimeCase& c : {TimeCase{" 6/8 ", 6, 8}, TimeCase{"c|", 2, 0}, TimeCase{"4", 4, 4},
                              TimeCase{"7/6", numerator, denominator}, TimeCase{"3", numerator, denominator}}) {
        dialogs.time = [&](CTimeSignaturePropValues& v) {
            v.text = c.text;
            v.hideChange = true;
            return 1;
        };
        ASSERT_TRUE(controller->EditTimeSignature(time));
        EXPECT_EQ(time->GetNumerator(), c.numerator) << c.text;
        EXPECT_EQ(time->GetDenominator(), c.denominator) << c.text;
        EXPECT_FALSE(time->GetShowChange());
        ExpectOneStepBackTo(saved, "Properties");
    }
}

TEST_F(PropertiesFixture, TupletLabelsCountsAndAllSymbols)
{
    ASSERT_TRUE(controller->InsertTuplet(Of({0, 1, 2}), 16499, 3, 2, false));
    Relaid();
    auto* data = static_cast<CTupletChunkData*>(DataOfPiece(Find(MakeTag("tup~"))));
    ASSERT_NE(data, nullptr);
    // label is the text the tuplet ends up with; the want fields are the counts that are stored.
    struct Case {
        int actual, normal;
        bool numberOnly;
        std::string label;
        int wantActual, wantNormal;
    };
    // With numberOnly the label is the first count alone, otherwise both with a colon. Counts
    // below 1 are raised, so 0 and -1 end as 1:1.
    for (const Case& c : {Case{5, 4, true, "5", 5, 4}, Case{3, 2, false, "3:2", 3, 2}, Case{0, -1, false, "1:1", 1, 1}}) {
        dialogs.tuplet = [&](CTupletPropValues& v) {
            v.actual = c.actual;
            v.normal = c.normal;
            v.numberOnly = c.numberOnly;
            v.Accept();
            return 1;
        };
        ASSERT_TRUE(controller->EditTuplet(Find(MakeTag("tup~"))));
        // The undo at the end of each round goes over the tuplet, so its data is taken from a
        // freshly found piece.
        data = static_cast<CTupletChunkData*>(DataOfPiece(Find(MakeTag("tup~"))));
        EXPECT_EQ(data->GetLabel(), c.label);
        EXPECT_EQ(data->GetActualCount(), c.wantActual);
        EXPECT_EQ(data->GetNormalCount(), c.wantNormal);
        ExpectOneStepBackTo(saved, "Properties");
    }
}

TEST_F(PropertiesFixture, TrillValueAndBarlineFields)
{
    ASSERT_TRUE(controller->InsertSpanLine(Of({0, 1}), 16440, false, false));
    Relaid();
    auto* trill = static_cast<CTrillChunkData*>(DataOfPiece(Find(MakeTag("tri~"))));
    ASSERT_NE(trill, nullptr);
    dialogs.trill = [](CTrillPropValues& v) {
        v.value = 5;
        return 1;
    };
    ASSERT_TRUE(controller->EditTrill(Find(MakeTag("tri~"))));
    EXPECT_EQ(trill->GetValue(), 5);
    ExpectOneStepBackTo(saved, "Trill properties");

    // The barline between the bars: its page-layout, hidden and playback fields.
    CBarlineChunk* barline = s.System(0)->GetEndBarline();
    // EditBarline takes the laid out rectangle and not the chunk, and hovering is the way to get
    // it.
    CChunkRect* item = Hover(barline);
    ASSERT_NE(item, nullptr);
    // The incoming values are checked before they are changed: a plain barline offers playback but
    // no repeat.
    dialogs.barline = [](CBarlinePropValues& v) {
        EXPECT_TRUE(v.playbackEnabled);
        EXPECT_FALSE(v.repeatEnabled) << "a plain barline";
        EXPECT_EQ(v.repeatIndex, 0);
        v.pageLayout = 2;
        v.hidden = true;
        v.playback = 1;
        return 1;
    };
    ASSERT_TRUE(controller->EditBarline(item));
    EXPECT_EQ(barline->GetParam(CBarlineChunk::kParamLineBreak), 2);
    EXPECT_EQ(barline->GetParam(CBarlineChunk::kParamHidden), 1);
    // The playback choice is checked on the system and not on the barline; choice 1 reads back
    // there as 0.
    EXPECT_EQ(s.System(0)->GetParam(5), 0);
    ExpectOneStepBackTo(saved, "Properties");
}

TEST_F(PropertiesFixture, NoteDialogValuesAndTheirStemParameters)
{
    AppSettings settings(s.doc);
    CStemChunk* stem = stems[0];
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        CStemArticulations record = stem->GetArticulations();
        // Gives the stem a tenuto and a fermata, so that the dialog has an articulation to open
        // at. The first tab shown must be the tenuto.
        record.SetSigned(CStemArticulations::kTenuto, -1);
        stem->ChangeArticulationsUndoable(&direct, record);
        stem->ChangeFermataUndoable(&direct, 1);
    }
    Relaid();
    // The dialog's duration is one less than the stem's code: it shows 3 for code 4, and the 4
    // chosen here is stored as 5.
    dialogs.note = [](CStemProp& p) {
        EXPECT_TRUE(p.hasHead);
        EXPECT_TRUE(p.hasStem);
        EXPECT_EQ(p.duration, 3);
        EXPECT_EQ(p.tabs.size(), 4u);
        EXPECT_EQ(p.tabs[static_cast<std::size_t>(p.FirstShownTab())].kind, CStemProp::kTenuto);
        p.FindTab(CStemProp::kTenuto)->percent = 130;
        p.FindTab(CStemProp::kTenuto)->futureFiles = true;
        p.FindTab(CStemProp::kStaccato)->percent = 40;
        p.FindTab(CStemProp::kAccents)->percent = 150;
        p.FindTab(CStemProp::kFermata)->percent = 70;
        p.FindTab(CStemProp::kFermata)->dontUse = true;
        p.head = 3;
        p.duration = 4; // an eighth
        p.dots = 1;
        return 1;
    };
    ASSERT_TRUE(controller->EditStemOrRest(Note(0)));
    // Tenuto and accents are stored as the difference from 100, so 130 gives 30 and 150 gives 50.
    // Staccato is stored as it is, 40. The fermata keeps its 70, and dontUse adds 128 to it. The
    // setting 1064 uses the same form as the tenuto.
    EXPECT_EQ(stem->GetParam(7), 30);
    EXPECT_EQ(stem->GetParam(6), 40);
    EXPECT_EQ(stem->GetParam(8), 50);
    EXPECT_EQ(stem->GetParam(4), 70 + 128);
    EXPECT_EQ(settings[1064], 30);
    EXPECT_EQ(Note(0)->GetHeadKind(), 3);
    EXPECT_EQ(stem->GetDurationCode(), 5);
    EXPECT_EQ(stem->GetDots(), 1);
    ExpectOneStepBackTo(saved, "Properties");

    // A whole note has no head controls.
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        // Code 2 is the whole note; the quarters of this score have 4.
        stems[1]->ChangeDurationCodeUndoable(&direct, 2);
    }
    Relaid();
    // The checks inside the script would pass unseen if the dialog never opened, so the flag makes
    // sure it did.
    bool ran = false;
    dialogs.note = [&](CStemProp& p) {
        ran = true;
        EXPECT_FALSE(p.hasHead);
        EXPECT_FALSE(p.halfBeamShown);
        return 2;
    };
    // Called directly, the edit returns false on Cancel, while a click through Properties returns
    // true.
    EXPECT_FALSE(controller->EditStemOrRest(Note(1)));
    EXPECT_TRUE(ran);
    EXPECT_EQ(Steps(), 0u);
}

namespace {
// Starts from the plain click fixture, because the rest is put in with a real click of the insert
// tool and not in properties mode.
struct RestFixture : ClickFixture {};
} // namespace

TEST_F(RestFixture, ARestOpensTheNoteDialogWithoutHeadOrStemTabs)
{
    CPaletteSet::Get().SelectTool(16425); // quarter rest
    LeftClick(XAt(0, 8000), YOfStep(0x8004));
    CChunk* rest = nullptr;
    // Voice 0 may hold a stem or a rest in a column, so the tag is compared to pick out the rest
    // just inserted.
    for (CVerticalEventChunk* column : Columns(0))
        if (CDurationChunk* chunk = column->GetVoiceChunk(0); chunk && chunk->GetTag() == CRestChunk::kTag)
            rest = chunk;
    ASSERT_NE(rest, nullptr);
    Relaid();
    ScriptedDialogs dialogs;
    dialogs.note = [](CStemProp& p) {
        EXPECT_FALSE(p.hasHead);
        EXPECT_FALSE(p.hasStem);
        EXPECT_FALSE(p.halfBeamShown);
        EXPECT_EQ(p.ornament, CStemProp::kNoOrnament);
        // Only the fermata makes sense without a note, so the tabs for tenuto, staccato and
        // accents are missing.
        EXPECT_EQ(p.tabs.size(), 1u);
        EXPECT_EQ(p.tabs[0].kind, CStemProp::kFermata);
        p.duration = 4;
        return 1;
    };
    ASSERT_TRUE(controller->EditStemOrRest(rest));
    // The dialog's 4 is code 5 for a rest as well, the same shift by one as for notes.
    EXPECT_EQ(static_cast<CDurationChunk*>(rest)->GetDurationCode(), 5);
    ExpectOneStepBackTo(saved, "Properties");
}

// ------------------------------------------------------------ the staff dialog

namespace {

struct StaffFixture : ClickFixture {
    // Saved as the controller lays the part out, which the staff job does again.
    StaffFixture() : ClickFixture(2, 4)
    {
        // Laid out by the controller before the bytes are saved. A state saved earlier would
        // differ after an undo, just because of the layout.
        controller->RefreshCurrentPart();
        Draw();
        saved = Bytes(s.Score());
    }
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(StaffFixture, TabOpensPresetAndMakesATablatureStaffThatNormalUndoes)
{
    // This pointer is used again after the conversion and its undo: the staff object stays and its
    // measures change.
    CStaff* staff = Row()->GetStaff();
    const int32_t spacing = staff->GetMeasure(1)->GetLineSpacing();
    // The layout the job ends with is stored too, so undo is checked on the staff itself.
    const auto undoOneStep = [&] {
        ASSERT_FALSE(UndoLabels().empty());
        EXPECT_EQ(UndoLabels().front(), "Staff properties");
        EXPECT_EQ(Steps(), 1u);
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        s.doc.GetHistory().TruncateRedo();
        Relaid();
    };
    // Opened with true, the dialog starts with the type ticked and the guitar tablature chosen, so
    // a plain OK converts the staff.
    dialogs.staff = [](CStaffProp& p) {
        EXPECT_TRUE(p.applyType);
        EXPECT_EQ(p.type, CStaffProp::kGuitarTab);
        EXPECT_FALSE(p.wasTablature);
        return 1;
    };
    EXPECT_EQ(controller->EditStaffProperties(Row(), true), 1);
    ASSERT_TRUE(staff->IsTablatureStaff());
    EXPECT_EQ(staff->GetMeasure(0)->GetLineCount(), 6);
    // Twice the spacing of 457 that a normal staff gets below. It is checked in the first and the
    // last bar, since the whole staff is converted.
    EXPECT_EQ(staff->GetMeasure(0)->GetLineSpacing(), 914);
    EXPECT_EQ(staff->GetMeasure(3)->GetLineSpacing(), 914);
    undoOneStep();
    EXPECT_FALSE(staff->IsTablatureStaff());
    EXPECT_EQ(staff->GetMeasure(1)->GetLineSpacing(), spacing);

    // A tablature staff made normal takes the line spacing 457.
    dialogs.staff = [](CStaffProp& p) {
        p.applyType = true;
        p.type = 1;
        return 1;
    };
    controller->EditStaffProperties(Row(), false);
    // Starts counting again here, so that undoOneStep takes back only the second conversion and
    // the staff is a tablature again.
    Relaid();
    dialogs.staff = [](CStaffProp& p) {
        EXPECT_TRUE(p.wasTablature);
        EXPECT_EQ(p.type, CStaffProp::kGuitarTab);
        p.applyType = true;
        p.type = 0;
        return 1;
    };
    // Given a normal type, the staff takes the fixed 457 and not the spacing it had before it
    // became a tablature.
    controller->EditStaffProperties(Row(), false);
    EXPECT_FALSE(Row()->GetStaff()->IsTablatureStaff());
    EXPECT_EQ(Row()->GetStaff()->GetMeasure(1)->GetLineSpacing(), 457);
    undoOneStep();
    EXPECT_TRUE(Row()->GetStaff()->IsTablatureStaff());
    // Cancel makes no step.
    dialogs.staff = [](CStaffProp&) { return 2; };
    controller->EditStaffProperties(Row(), false);
    EXPECT_EQ(Steps(), 0u);
}

// Made tablature again, a tablature staff keeps the strings its notes are
// played on unless "Convert fingerings" asks for them to be found again.
TEST_F(StaffFixture, ConvertFingeringsDecidesWhetherTabNotesKeepTheirStrings)
{
    CStaff* staff = Row()->GetStaff();
    // Finds the first note of voice 0 in bar 0 as it is now, or null if there is no tablature
    // stem. Conversions and undo can replace the note, so it is looked up each time and not kept.
    const auto tabNote = [&]() -> CTabulatureNoteChunk* {
        const std::vector<CVerticalEventChunk*> columns = s.Measure(0, 0)->GetVerticalEvents();
        auto* stem = columns.empty() ? nullptr : dynamic_cast<CTabulatureStemChunk*>(columns[0]->GetVoiceChunk(0));
        return stem && !stem->GetNotes().empty() ? stem->GetNotes().front().get() : nullptr;
    };
    int found = -1, moved = -1;
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        CVerticalEventChunk* column = InsertVerticalEventUndoable(&direct, s.Measure(0, 0), 8000);
        InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, column, 0, 4), 0x88008);
        const int tunings[] = {64, 59, 55, 50, 45, 40};
        ASSERT_TRUE(staff->ConvertToTablatureUndoable(&direct, 6, tunings, true, nullptr));
        CTabulatureNoteChunk* note = tabNote();
        ASSERT_NE(note, nullptr);
        // The string the conversion picks by itself, which is what a new conversion of the
        // fingerings must come back to.
        found = note->GetString();
        // The same pitch on the next string.
        const CMeasure& measure = *s.Measure(0, 0);
        const int pitch = measure.GetStringPitch(found, note->GetFret());
        // Goes up the frets and tries the neighbouring strings, inside the six there are, until
        // one gives the same pitch. Setting moved also ends the outer loop, since the break leaves
        // only the inner one.
        for (int fret = 0; fret <= kMaxTabFret && moved < 0; ++fret)
            for (int string : {found + 1, found - 1})
                if (string >= 0 && string < 6 && measure.GetStringPitch(string, fret) == pitch) {
                    // String and fret have to change together, or the note would sound at another
                    // pitch.
                    note->SetParam(CTabulatureNoteChunk::kParamString, string);
                    note->SetParam(CTabulatureNoteChunk::kParamFret, fret);
                    moved = string;
                    break;
                }
    }
    // If no neighbour could play the pitch, both rounds below would have nothing to tell apart.
    ASSERT_GE(moved, 0);
    controller->RefreshCurrentPart();
    Relaid();

    for (const bool convert : {false, true}) {
        dialogs.staff = [convert](CStaffProp& p) {
            EXPECT_TRUE(p.wasTablature);
            p.applyType = true;
            p.type = CStaffProp::kGuitarTab;
            p.convertFingerings = convert;
            return 1;
        };
        ASSERT_EQ(controller->EditStaffProperties(Row(), false), 1);
        ASSERT_TRUE(staff->IsTablatureStaff());
        ASSERT_NE(tabNote(), nullptr);
        // Without the conversion the string set by hand stays; with it the search runs again and
        // gives the first string found.
        EXPECT_EQ(tabNote()->GetString(), convert ? found : moved) << convert;
        // Brings back the string set by hand, so the second round starts like the first.
        ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
        s.doc.GetHistory().TruncateRedo();
        Relaid();
        ASSERT_NE(tabNote(), nullptr);
        EXPECT_EQ(tabNote()->GetString(), moved);
    }
}

TEST_F(StaffFixture, TheStaffJobRunsSixStepsUnderItsText)
{
    CountingProgress progress;
    // Runs the job at once on the calling thread, with a progress object that only counts.
    controller->SetJobRunner([&progress](const std::function<void(IProgressJob*)>& job) { job(&progress); });
    dialogs.staff = [](CStaffProp& p) {
        p.applyType = true;
        p.type = CStaffProp::kGuitarTab;
        return 1;
    };
    ASSERT_EQ(controller->EditStaffProperties(Row(), false), 1);
    EXPECT_EQ(progress.outerSteps, 6);
    // Every nested progress that was opened has been closed again.
    EXPECT_EQ(progress.depth, 0);
    EXPECT_EQ(progress.text, LoadResString(268));
    // Six steps of progress are still a single step in the history.
    EXPECT_EQ(Steps(), 1u);
}

TEST_F(StaffFixture, HidingCoversTheScopesSystemsAndStaves)
{
    // On the second line when there is one: scope 1 hides the whole staff,
    // 2 from the line's first system on, 3 the line's systems only.
    if (controller->CanGoToNextLine()) {
        controller->NextLine();
        Relaid();
    }
    CPageLine* line = controller->GetCurrentLine();
    ASSERT_NE(line, nullptr);
    // The line's systems as indices in the whole part, to compare with the bar numbers below.
    const int first = s.Grid().GetSystemIndex(line->FirstSystem());
    const int last = s.Grid().GetSystemIndex(line->LastSystem());
    // The row may show either staff; the other one is 1 - staff and must stay visible throughout.
    const int staff = Row()->GetStaff() == s.Measure(0, 0)->GetStaff() ? 0 : 1;
    for (int scope : {1, 2, 3}) {
        dialogs.staff = [&](CStaffProp& p) {
            // Marks visibility as something to apply; show says which way.
            p.SetVisibility(true);
            p.SetScope(scope);
            p.show = false;
            return 1;
        };
        ASSERT_EQ(controller->EditStaffProperties(Row(), false), 1);
        for (int bar = 0; bar < 4; ++bar) {
            // For a line holding systems 1 and 2 of four, scope 1 hides bars 0 to 3, scope 2 bars
            // 1 to 3, and scope 3 bars 1 and 2.
            const bool hidden = scope == 1 || (bar >= first && (scope == 2 || bar <= last));
            EXPECT_EQ(s.Measure(bar, staff)->IsShown(), !hidden) << scope << " " << bar;
            EXPECT_TRUE(s.Measure(bar, 1 - staff)->IsShown()) << scope << " " << bar;
        }
        // Each scope is undone before the next, so one cannot hide what another failed to.
        ExpectOneStepBackTo(saved, "Staff properties");
    }
    // Showing with scope 0 reaches every staff.
    {
        CEditTransaction direct(&s.doc, nullptr, s.doc.GetIdCounter());
        // One bar is hidden in each staff, so that showing only the current staff would leave one
        // of them hidden.
        s.Measure(2, 1)->SetVisibleUndoable(&direct, false);
        s.Measure(3, 0)->SetVisibleUndoable(&direct, false);
    }
    Relaid();
    // show is left as the dialog gives it, so the hidden bars are shown.
    dialogs.staff = [](CStaffProp& p) {
        p.SetVisibility(true);
        p.SetScope(0);
        return 1;
    };
    controller->EditStaffProperties(Row(), false);
    EXPECT_TRUE(s.Measure(2, 1)->IsShown());
    EXPECT_TRUE(s.Measure(3, 0)->IsShown());
    ExpectOneStepBackTo(saved, "Staff properties");
}

TEST_F(StaffFixture, SpacingResultPostsTheStaffSpacingCommandAndHidingAsks)
{
    std::vector<int> posted;
    controller->SetCommandSink([&](int command) { posted.push_back(command); });
    // 2014 is neither OK nor Cancel. The controller posts command 35025 for it, hands the result
    // back unchanged and makes no step.
    dialogs.staff = [](CStaffProp&) { return 2014; };
    EXPECT_EQ(controller->EditStaffProperties(Row(), false), 2014);
    EXPECT_EQ(posted, std::vector<int>{35025});
    EXPECT_EQ(Steps(), 0u);

    // While setting 1063 is on, hiding asks 52037; a ticked box turns 1063 off; No answers false.
    AppSettings settings(s.doc);
    CScriptedMessages messages;
    // The answer is No but the box is ticked, which shows that the box is obeyed whatever the
    // answer is.
    messages.Answer(IDNO);
    messages.AnswerCheck(1);
    bool answer = true;
    dialogs.staff = [&](CStaffProp& p) {
        // The question is put from inside the dialog through a function the controller supplies;
        // the dialog itself is then cancelled.
        answer = p.confirmHide();
        return 2;
    };
    controller->EditStaffProperties(Row(), false);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(messages.Shown(52037));
    EXPECT_EQ(settings[1063], 0);
    dialogs.staff = [&](CStaffProp& p) {
        answer = p.confirmHide();
        return 2;
    };
    controller->EditStaffProperties(Row(), false);
    EXPECT_TRUE(answer) << "not asked again";
    // Still the one message from the first time: with 1063 off, the second call says yes by
    // itself.
    EXPECT_EQ(messages.Messages().size(), 1u);
}


TEST_F(StaffFixture, PercussionMapGoesToEveryPercussionStaffInOneStep)
{
    // Without a percussion staff nothing opens.
    EXPECT_FALSE(controller->HasPercussionStaff());
    // 2 is the value of Cancel, given here without a dialog having run.
    EXPECT_EQ(controller->EditPercussionMap(), 2);
    EXPECT_TRUE(dialogs.ran.empty());

    dialogs.staff = [](CStaffProp& p) {
        p.applyType = true;
        p.type = 6; // 2-line percussion
        // Scope 0 reaches all staves, so there is more than one percussion staff to receive the
        // map.
        p.scope = 0;
        return 1;
    };
    ASSERT_EQ(controller->EditStaffProperties(Row(), false), 1);
    Relaid();
    ASSERT_TRUE(controller->HasPercussionStaff());
    const std::size_t steps = s.doc.GetHistory().Size();
    CSystemManager& manager = controller->GetCurrentPart()->GetSystemManager();
    // A copy taken before the edit, because the staff's own maps are about to change.
    const CDrumMapSet before = manager.GetStaff(0)->GetDrumMaps();
    CDrumMapSet edited;
    edited.PlaceKey(5, 0, 56);
    dialogs.percussionMap = [&](CDrumMapSet& maps) {
        maps = edited;
        return 1;
    };
    ASSERT_EQ(controller->EditPercussionMap(), 1);
    // The 2 is the line count handed to the dialog, matching the two-line staves made above.
    EXPECT_EQ(dialogs.Last(), "percussionMap 2");
    for (int n = 0; n < manager.GetStaffCount(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(manager.GetStaff(n)->GetDrumMaps(), edited);
    }
    // All staves are changed in one entry of the history, so a single undo brings the old maps
    // back.
    EXPECT_EQ(s.doc.GetHistory().Size(), steps + 1);
    EXPECT_EQ(UndoLabels().front(), "Staff properties");
    ASSERT_EQ(s.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(manager.GetStaff(0)->GetDrumMaps(), before);
}
