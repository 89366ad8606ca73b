/*
 * Reads a partwise MusicXML tree into one new part of a score. Read and ReadBytes parse the input;
 * Build then creates the part, walks the root's children and takes the part and its instruments
 * out again on failure. The part list has to come before the parts, because ReadScorePart makes
 * the records that ReadPart looks up by id. Inside a measure a cursor p, counted in divisions,
 * runs along the elements, and Units turns it into horizontal positions by the ratio that
 * SetTiming keeps. Staff lines and the print flag are held in the importer and last until a later
 * element changes them or the next part begins.
 */
#include "import/musicxml/MusicXmlImporter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "import/musicxml/MusicXmlReading.h"
#include "import/musicxml/XmlTree.h"
#include "midi/MidiInstrument.h"
#include "score/Measure.h"
#include "score/MeasureTimingBatch.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

using namespace musicxml;

namespace musicxml {

std::string Trimmed(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    // The cast matters: isspace is undefined for negative values, which bytes of UTF-8 text above
    // 127 become where char is signed.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace musicxml

namespace {

// The last child of that name counts when there are several. The fallback stands in for a missing
// child, not for an empty one, which ParseInt reads as 0.
int32_t ChildInt(const CMVXmlElement* element, const char* name, int32_t fallback)
{
    const CMVXmlElement* child = LastChild(element, name);
    return child ? CMusicXmlImporter::ParseInt(child->text) : fallback;
}

} // namespace

CMusicXmlImporter::CMusicXmlImporter(CScore* score, IProgressJob* job) : m_score(score), m_job(job) {}

CMusicXmlImporter::~CMusicXmlImporter() = default;

// ---------------------------------------------------------------- numbers and positions

int32_t CMusicXmlImporter::ParseInt(std::string_view text)
{
    // Reads in the manner of atoi but without overflow: leading space, one sign, then digits up to
    // the first other character. "12.5" gives 12 and "abc" gives 0; no error is reported.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap lies one above INT32_MAX so that a negated value can still reach INT32_MIN. It
        // also keeps the multiplication by ten far from the 64-bit limit, however many digits
        // follow.
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void CMusicXmlImporter::SetTiming(int divisions, int beats, int beatType)
{
    m_divisions = divisions;
    m_beats = beats;
    m_beatType = beatType;
    // A beat type of 0 would make the ratio zero, so a fixed 8 units per division is used instead.
    if (beatType == 0) {
        m_unitNumerator = 8;
        m_unitDenominator = 1;
        return;
    }
    // V = 32768 / (beats x divisions x 4 / beat type), kept as a ratio.
    int64_t numerator = int64_t{32768} * beatType;
    // In 4/4 with 2 divisions to the quarter this is 131072 / 32, or 4096 units per division, and
    // the measure's 8 divisions fill 32768. Keeping the ratio unreduced to a whole number avoids
    // rounding errors that would add up across a measure.
    int64_t denominator = int64_t{beats} * divisions * 4;
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // A product of 0 or below keeps the previous conversion.
    if (denominator == 0 || numerator <= 0)
        return;
    m_unitNumerator = numerator;
    m_unitDenominator = denominator;
}

// Converts divisions to position units, rounding down. The product is formed in 128 bits because n
// and the numerator together may exceed 64.
int64_t CMusicXmlImporter::Units(int64_t n) const
{
    const __int128 product = static_cast<__int128>(n) * m_unitNumerator;
    __int128 q = product / m_unitDenominator;
    // Integer division rounds towards zero, so a negative result with a remainder needs one less:
    // -1 division in 3/4 with 1 division to the quarter is -10922.67 and becomes -10923.
    if (product % m_unitDenominator != 0 && product < 0)
        --q;
    // The limits leave room for callers to add an offset or subtract 1 without overflow.
    return static_cast<int64_t>(std::clamp<__int128>(q, INT64_MIN / 4, INT64_MAX / 4));
}

// Places things one division later than p: in 4/4 with 2 divisions to the quarter, p = 0 lands at
// 4096. That leaves space at Units(p), where ReadClef puts a clef ahead of the notes. A p that a
// backup took below zero ends at 0 or above.
int32_t CMusicXmlImporter::PlacedPosition(int64_t p, int offset) const
{
    const int64_t x = Units(p + 1) + offset;
    return static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX));
}

// ---------------------------------------------------------------- the import

namespace {

// The job may be null; this and the next two helpers do the test, so the reading code need not.
void Begin(IProgressJob* job, int steps)
{
    if (job)
        job->BeginSubRange(steps);
}
void Step(IProgressJob* job)
{
    if (job)
        job->Step(1);
}
void End(IProgressJob* job)
{
    if (job)
        job->EndSubRange();
}

} // namespace

// The first reason is kept, so that a failure which follows from it does not hide the cause.
void CMusicXmlImporter::Fail(const std::string& reason)
{
    if (m_error.empty())
        m_error = reason;
}

bool CMusicXmlImporter::Read(CEditTransaction* transaction, const std::string& path)
{
    m_transaction = transaction;
    // The tree is local, so no element pointer may be kept after Build returns.
    CMVXmlTree tree;
    if (!tree.Parse(path)) {
        Fail(tree.GetError());
        return false;
    }
    return Build(tree);
}

bool CMusicXmlImporter::ReadBytes(CEditTransaction* transaction, const char* data, std::size_t size)
{
    m_transaction = transaction;
    CMVXmlTree tree;
    if (!tree.ParseBytes(data, size)) {
        Fail(tree.GetError());
        return false;
    }
    return Build(tree);
}

// Checks the root before anything is created, so the early returns leave the score untouched and
// need no rollback.
bool CMusicXmlImporter::Build(CMVXmlTree& tree)
{
    const CMVXmlElement* root = tree.GetRoot();
    if (!root) {
        Fail("the file holds no element");
        return false;
    }
    if (root->name != "score-partwise") {
        Fail(root->name == "score-timewise"
                 ? "a timewise score; only partwise MusicXML is read"
                 : "the root element is <" + std::string(root->name) + ">, not <score-partwise>");
        return false;
    }
    if (!root->firstChild) {
        Fail("the score is empty");
        return false;
    }
    m_transaction->Begin(0);
    Begin(m_job, 2);
    bool ok = false;
    // Exceptions derived from std::exception are turned into a failure here, so that the progress
    // range and the transaction are still closed before RollBack runs.
    try {
        CreatePart();
        ok = ReadRoot(root);
        Step(m_job);
        FinishImport();
        Step(m_job);
    } catch (const std::exception& error) {
        Fail(std::string("the import stopped: ") + error.what());
        ok = false;
    }
    End(m_job);
    m_transaction->End();
    if (!ok)
        RollBack();
    return ok;
}

// Undoes the import by removing what it added. It copes with a part that was not added and empties
// its own lists, so a second call finds nothing left to remove.
void CMusicXmlImporter::RollBack()
{
    m_builtSpans.clear();
    if (m_part) {
        const int index = m_part->GetPartIndex();
        // Removal goes by index, so the part found there is compared first; otherwise a different
        // part could be removed.
        if (m_score->GetPart(index) == m_part)
            m_score->RemovePart(index);
        m_part = nullptr;
    }
    if (CScoreDocModel* document = m_score->GetDocument()) {
        CMidiInstrumentList& list = document->GetInstrumentList();
        // ApplyMidiInstrument may have taken one of these out of the list already when it replaced
        // it, so each is looked up before removal.
        for (CMidiInstrument* instrument : m_createdInstruments)
            if (list.Contains(instrument))
                list.RemoveInstrument(instrument);
    }
    m_createdInstruments.clear();
}

void CMusicXmlImporter::CreatePart()
{
    auto part = std::make_unique<CPart>(m_transaction->NewObjectId());
    // Declarators of one declaration are evaluated in order, so the ids are handed out in a fixed
    // sequence. Calls written as function arguments would have no such guarantee.
    const int32_t staff = m_transaction->NewObjectId(), system = m_transaction->NewObjectId(),
                  measure = m_transaction->NewObjectId(), start = m_transaction->NewObjectId(),
                  end = m_transaction->NewObjectId();
    part->CreateSystemManager(m_score, staff, system, measure, start, end);
    // The score owns the part from here on; m_part is just a pointer to it. If it is null, the
    // exception below reaches Build, and RollBack finds no part to remove.
    m_part = m_score->AddPart(std::move(part));
    if (!m_part)
        throw std::runtime_error("the part cannot be added");
    if (CSystem* first = m_part->GetSystemManager().GetSystem(0)) {
        first->SetParam(1, 9144);
        first->SetParam(3, -2286);
    }
    // The new part already has a staff. This flag makes AddStaffRecord take that one over before
    // it inserts others.
    m_firstStaff = true;
    m_staffCount = 0;
}

bool CMusicXmlImporter::ReadRoot(const CMVXmlElement* root)
{
    if (!root->firstChild)
        return false;
    // Each child takes one step, whether it is read or passed over, so the steps add up to
    // childCount.
    Begin(m_job, root->childCount);
    for (const CMVXmlElement* child = root->firstChild; child; child = child->nextSibling) {
        if (child->name == "part-list")
            ReadPartList(child);
        else if (child->name == "part")
            ReadPart(child);
        Step(m_job);
    }
    End(m_job);
    return true;
}

bool CMusicXmlImporter::ReadPartList(const CMVXmlElement* element)
{
    if (!element->firstChild)
        return false;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling)
        if (child->name == "score-part")
            ReadScorePart(child);
    return true;
}

bool CMusicXmlImporter::ReadScorePart(const CMVXmlElement* element)
{
    // A part without children still holds music: it comes in under an empty name.
    auto record = std::make_unique<MusicXmlPartRecord>();
    record->id = Attribute(element, "id");
    // The first staff is made at once, because the name and abbreviation go on it. It is null when
    // the staff limit is reached; the record is kept all the same, so the part's id can still be
    // found.
    MusicXmlStaffRecord* first = AddStaffRecord(*record, 0);
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (child->name == "part-name") {
            record->name = child->text;
            if (first)
                first->staff->SetName(std::string(child->text));
        } else if (child->name == "part-abbreviation") {
            if (first)
                first->staff->SetAbbreviation(std::string(child->text));
        } else if (child->name == "score-instrument") {
            // This must be read before the midi-instrument of the same id, which can just refine a
            // record that exists.
            ReadScoreInstrument(child, *record);
        } else if (child->name == "midi-instrument") {
            ReadMidiInstrument(child, *record);
        }
    }
    m_parts.push_back(std::move(record));
    ++m_counts.parts;
    return true;
}

bool CMusicXmlImporter::ReadScoreInstrument(const CMVXmlElement* element, MusicXmlPartRecord& record)
{
    const std::string id = Attribute(element, "id");
    // The first instrument with an id wins. The name is the text of the first child, whatever that
    // child is called, and an instrument without it is not recorded.
    if (record.instruments.count(id) || !element->firstChild || element->firstChild->text.empty())
        return false;
    MusicXmlInstrumentRecord instrument;
    instrument.name = element->firstChild->text;
    record.instruments.emplace(id, std::move(instrument));
    return true;
}

bool CMusicXmlImporter::ReadMidiInstrument(const CMVXmlElement* element, MusicXmlPartRecord& record)
{
    const std::string id = Attribute(element, "id");
    auto found = record.instruments.find(id);
    if (found == record.instruments.end() || !element->firstChild)
        return false;
    MusicXmlInstrumentRecord& instrument = found->second;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (child->text.empty())
            continue;
        const int64_t n = ParseInt(child->text);
        if (child->name == "midi-channel") {
            // MusicXML counts channels and programs from 1, the record from 0: channel 10 is
            // stored as 9 and program 1 as 0. Values out of range go to the nearest limit.
            instrument.channel = static_cast<int>(std::clamp<int64_t>(n - 1, 0, 15));
        } else if (child->name == "midi-program") {
            instrument.program = static_cast<int>(std::clamp<int64_t>(n - 1, 0, 127));
        } else if (child->name == "volume") {
            // MusicXML gives a percentage, possibly with decimals.
            const double percent = std::strtod(std::string(child->text).c_str(), nullptr);
            // 80 percent gives 101.6, stored as 101. Infinity and NaN are replaced first, since
            // converting them to int is undefined.
            const double scaled = std::isfinite(percent) ? percent * 127 / 100 : 0;
            instrument.volume = static_cast<int>(std::clamp(scaled, 0.0, 127.0));
        } else if (child->name == "pan") {
            const double angle = std::strtod(std::string(child->text).c_str(), nullptr);
            // Maps -90 to 90 degrees onto 0 to 127: -90 gives 0, 90 gives 127, and 0 gives 63.5,
            // stored as 63.
            const double scaled = std::isfinite(angle) ? angle * 63.5 / 90 + 63.5 : 64;
            instrument.pan = static_cast<int>(std::clamp(scaled, 0.0, 127.0));
        } else if (child->name == "midi-unpitched") {
            if (n >= 1 && n <= 128)
                record.unpitchedKeys[id] = static_cast<int>(n);
            // An unpitched sound keeps just its key, under the instrument's id. The erase
            // invalidates both found and the instrument reference, so the loop has to end here.
            record.instruments.erase(found);
            return true;
        }
    }
    return true;
}

// Where two records share an id, the first is found. ReadPart skips a part for which this returns
// -1.
int CMusicXmlImporter::FindPartIndex(const std::string& id) const
{
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i]->id == id)
            return static_cast<int>(i);
    return -1;
}

bool CMusicXmlImporter::ReadPart(const CMVXmlElement* element)
{
    std::string id;
    if (!element->GetAttribute("id", id))
        return false;
    const int index = FindPartIndex(id);
    if (index < 0 || !element->firstChild)
        return false;
    m_partIndex = index;
    // Visibility, line count and open beams and ties start afresh, so nothing carries over from
    // the part read before.
    m_printFlag = 1;
    m_staffLines = 5;
    m_beams.clear();
    m_pendingTies.clear();
    Begin(m_job, element->childCount);
    int m = 0;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        // Measures are counted by their order, not by their number attribute, so the n-th measure
        // of each part falls into the same system.
        if (child->name == "measure")
            ReadMeasure(child, m++, index);
        Step(m_job);
    }
    MusicXmlPartRecord& record = *m_parts[static_cast<std::size_t>(index)];
    TurnUnwrittenStems(record);
    if (!record.instruments.empty()) {
        // One instrument, the first in the container's order, serves the whole part. It goes to
        // the voice slots that have no flag set or no instrument record; a slot with both keeps
        // what it has.
        const MusicXmlInstrumentRecord& instrument = record.instruments.begin()->second;
        for (auto& staff : record.staves)
            for (int slot = 0; slot < 4; ++slot)
                if (!staff->voiceFlags[static_cast<std::size_t>(slot)] || !staff->staff->PeekVoiceRecord(slot))
                    ApplyMidiInstrument(staff->staff, slot, instrument);
    }
    End(m_job);
    return true;
}

// The parts share their systems: whichever part first reaches measure m inserts the system, and
// the later ones find it.
CSystem* CMusicXmlImporter::GetOrInsertSystem(int m)
{
    CSystemManager& manager = m_part->GetSystemManager();
    if (CSystem* system = manager.GetSystem(m))
        return system;
    CSystem* system = manager.InsertSystem(m_transaction->NewObjectId(), 0, m, false);
    if (system)
        system->CreateMissingMeasures();
    return system;
}

CMeasure* CMusicXmlImporter::StaffMeasure(MusicXmlPartRecord& record, int staffIndex, int m)
{
    MusicXmlStaffRecord* staff = GetStaffRecord(record, staffIndex);
    return staff ? staff->staff->GetMeasure(m) : nullptr;
}

bool CMusicXmlImporter::ReadMeasure(const CMVXmlElement* element, int m, int partIndex)
{
    CSystem* system = GetOrInsertSystem(m);
    if (!system)
        return false;
    // Tuplets are dropped at each measure, even an empty one, so none can run on across the
    // barline.
    m_tuplets.clear();
    m_impliedTuplets.clear();
    // Divisions from the start of the measure. A backup takes it back so that another voice can be
    // read over the same time.
    int64_t p = 0;
    CStemChunk* lastStem = nullptr;
    if (!element->firstChild)
        return false;
    ++m_counts.measures;
    // Each measure of the part starts with the clef the previous one ends with.
    for (auto& staff : m_parts[static_cast<std::size_t>(partIndex)]->staves)
        if (CMeasure* measure = staff->staff->GetMeasure(m))
            ApplyClefsInForce(measure);
    ApplyStaffLines(m, partIndex);
    // Nothing read below asks for times: the measures time their columns once, at the end.
    CMeasureTimingBatch timing;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        const std::string_view name = child->name;
        if (name == "attributes") {
            ReadAttributes(child, partIndex, m, p);
            // The attributes may have changed the line count or added staves, so it is applied
            // again before the next notes.
            ApplyStaffLines(m, partIndex);
        } else if (name == "note") {
            ReadNote(child, partIndex, m, p, lastStem);
        } else if (name == "backup") {
            ReadBackup(child, p);
        } else if (name == "forward") {
            ReadForward(child, partIndex, m, p);
        } else if (name == "direction") {
            ReadDirection(child, partIndex, m, p);
        } else if (name == "barline") {
            ReadBarline(child, m);
        } else if (name == "harmony") {
            ReadHarmony(child, partIndex, m, p);
        } else if (name == "print") {
            ReadPrint(child, system);
        }
    }
    FixAlterations();
    CMeasureTimingBatch::Flush();
    for (auto& staff : m_parts[static_cast<std::size_t>(partIndex)]->staves)
        if (CMeasure* measure = staff->staff->GetMeasure(m)) {
            // The flag is applied after the children, so a staff-details element anywhere in the
            // measure decides for the whole of it. It also holds for the following measures of the
            // part.
            measure->SetShown(m_printFlag != 0);
            measure->ReassignVoicesHere(m_transaction);
        }
    return true;
}

void CMusicXmlImporter::ApplyClefsInForce(CMeasure* measure)
{
    const CMeasure* previous = measure->GetPreviousSystemMeasure();
    // The first measure has no predecessor and so starts with no incoming clef.
    CClefChunk* incoming = previous ? previous->GetEndClef() : nullptr;
    // Nothing needs doing if both ends already show the incoming clef and the measure holds none
    // of its own.
    if (measure->GetStartClef() == incoming && measure->GetEndClef() == incoming
        && !measure->FindPreviousChunk(nullptr, CClefChunk::kTag))
        return;
    measure->ApplyClefContext(incoming);
}

void CMusicXmlImporter::ApplyStaffLines(int m, int partIndex)
{
    for (auto& staff : m_parts[static_cast<std::size_t>(partIndex)]->staves)
        if (CMeasure* measure = staff->staff->GetMeasure(m); measure && measure->GetLineCount() != m_staffLines)
            measure->SetLineCount(m_staffLines);
}

// Returns the record at index, making the ones up to it as needed: index 2 in a part with one
// staff adds two. A negative index or a reached limit gives null, and staves made before the limit
// was met stay.
MusicXmlStaffRecord* CMusicXmlImporter::AddStaffRecord(MusicXmlPartRecord& record, int index)
{
    if (index < 0)
        return nullptr;
    if (static_cast<std::size_t>(index) < record.staves.size())
        return record.staves[static_cast<std::size_t>(index)].get();
    if (index >= kMaxStaves)
        return nullptr;
    CSystemManager& manager = m_part->GetSystemManager();
    while (record.staves.size() <= static_cast<std::size_t>(index)) {
        CStaff* staff = nullptr;
        if (m_firstStaff) {
            staff = manager.GetStaff(0);
            m_firstStaff = false;
        } else {
            if (m_staffCount >= kMaxStaves || manager.GetStaffCount() >= kMaxStaves)
                return nullptr;
            // The new staff goes right below the part's last one and not at the end, because the
            // part list has already made a first staff for the other parts.
            const int position =
                record.staves.empty() ? manager.GetStaffCount() : record.staves.back()->staff->GetIndex() + 1;
            staff = manager.InsertStaff(m_transaction->NewObjectId(), 0, position);
            if (!staff)
                return nullptr;
            // A staff inserted late needs measures for the systems that already exist, or
            // GetMeasure would find none to write to.
            staff->CreateMissingMeasures(m_transaction);
        }
        // The import keeps the clefs in force measure by measure; the staff's
        // chain runs once at the end.
        staff->SuspendClefChaining();
        ++m_staffCount;
        ++m_counts.staves;
        auto made = std::make_unique<MusicXmlStaffRecord>();
        made->staff = staff;
        record.staves.push_back(std::move(made));
    }
    return record.staves[static_cast<std::size_t>(index)].get();
}

bool CMusicXmlImporter::ReadAttributes(const CMVXmlElement* element, int partIndex, int m, int64_t p)
{
    if (!element->firstChild)
        return false;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        const std::string_view name = child->name;
        if (name == "divisions") {
            const int32_t n = ParseInt(child->text);
            if (n < 1)
                return true;
            // The metre stays as it was, just as ReadTime keeps the divisions, so either element
            // can appear alone and still give a full ratio.
            SetTiming(n, m_beats, m_beatType);
        } else if (name == "key") {
            ReadKey(child, partIndex, m);
        } else if (name == "time") {
            ReadTime(child, partIndex, m);
        } else if (name == "staves") {
            ReadStaves(child, partIndex, m);
        } else if (name == "clef") {
            ReadClef(child, partIndex, m, p);
        } else if (name == "staff-details") {
            ReadStaffDetails(child);
        } else if (name == "transpose") {
            ReadTranspose(child, partIndex);
        }
    }
    return true;
}

bool CMusicXmlImporter::ReadKey(const CMVXmlElement* element, int partIndex, int m)
{
    if (!element->firstChild)
        return false;
    const int fifths = std::clamp(ChildInt(element, "fifths", 0), -7, 7);
    // Reaches the staves that exist at this moment. ReadStaves gives the key to those it adds
    // afterwards.
    for (auto& staff : m_parts[static_cast<std::size_t>(partIndex)]->staves) {
        CMeasure* measure = staff->staff->GetMeasure(m);
        if (!measure)
            continue;
        // A second key in one measure changes the first (the model keeps one a measure).
        CKeySignatureChunk* key = measure->OwnsKeySignature() ? measure->GetKeySignature() : nullptr;
        if (!key)
            key = InsertKeySignatureUndoable(m_transaction, m_transaction->NewObjectId(), measure);
        if (key) {
            // The count and the direction are passed apart: -3 fifths become 3 with kind 32, 2
            // fifths become 2 with kind 128, and 0 goes with 32.
            key->SetKey(std::abs(fifths), fifths <= 0 ? 32 : 128, true);
            ++m_counts.keys;
        }
    }
    return true;
}

bool CMusicXmlImporter::ReadTime(const CMVXmlElement* element, int partIndex, int m)
{
    if (!element->firstChild)
        return false;
    const int beats = std::clamp(ChildInt(element, "beats", 4), 1, 12483);
    const int beatType = ChildInt(element, "beat-type", 4);
    MusicXmlPartRecord& record = *m_parts[static_cast<std::size_t>(partIndex)];
    CMeasure* measure = StaffMeasure(record, 0, m);
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (system) {
        // The signature belongs to the system, which all parts share, so a later part that finds
        // it in place adds no second one.
        CTimeSignatureChunk* existing = system->GetTimeSignature();
        if (!existing || !existing->IsFirstListedObject(system)) {
            if (CTimeSignatureChunk* time =
                    InsertTimeSignatureUndoable(m_transaction, system, m_transaction->NewObjectId())) {
                time->SetTime(beats, beatType, true);
                ++m_counts.times;
            }
        }
    }
    // Done even when no signature was inserted, since the positions of this part's notes depend on
    // it.
    SetTiming(m_divisions, beats, beatType);
    return true;
}

bool CMusicXmlImporter::ReadStaves(const CMVXmlElement* element, int partIndex, int m)
{
    MusicXmlPartRecord& record = *m_parts[static_cast<std::size_t>(partIndex)];
    const int n = std::clamp(ParseInt(element->text), 1, kMaxStaves);
    // Asking for each index in turn makes the missing staves; the loop ends early at the staff
    // limit.
    for (int i = 0; i < n; ++i) {
        MusicXmlStaffRecord* staff = GetStaffRecord(record, i);
        if (!staff)
            break;
        if (CMeasure* measure = staff->staff->GetMeasure(m))
            measure->SetShown(true);
    }
    // MusicXML writes the key before the staves element, so ReadKey has seen just the first staff
    // of a new part. Its key is copied to the others, but not if it is merely inherited from an
    // earlier measure.
    CMeasure* first = StaffMeasure(record, 0, m);
    CKeySignatureChunk* key = first ? first->GetKeySignature() : nullptr;
    if (!key || !first->OwnsKeySignature())
        return true;
    for (std::size_t i = 1; i < record.staves.size(); ++i) {
        CMeasure* measure = record.staves[i]->staff->GetMeasure(m);
        if (!measure)
            continue;
        CKeySignatureChunk* made = measure->OwnsKeySignature() ? measure->GetKeySignature() : nullptr;
        if (!made)
            made = InsertKeySignatureUndoable(m_transaction, m_transaction->NewObjectId(), measure);
        if (made)
            made->SetKey(key->GetCount(), key->GetKind(), true);
    }
    return true;
}

bool CMusicXmlImporter::ReadClef(const CMVXmlElement* element, int partIndex, int m, int64_t p)
{
    if (!element->firstChild)
        return false;
    // Staves are numbered from 1. A missing number means the first, and 0 or less is raised to 1.
    const int number = std::max(ParseInt(Attribute(element, "number").empty() ? "1" : Attribute(element, "number")), 1);
    const CMVXmlElement* signElement = LastChild(element, "sign");
    const std::string sign = signElement ? Trimmed(signElement->text) : "G";
    const int line = ChildInt(element, "line", 2);
    int kind = 0;
    if (sign == "G" && line == 2)
        kind = 1;
    else if (sign == "C" && line == 3)
        kind = 4;
    else if (sign == "C" && line == 4)
        kind = 5;
    else if (sign == "C" && line == 2)
        kind = 3;
    else if (sign == "F" && line == 4)
        kind = 2;
    else if (sign == "TAB")
        kind = 11;
    else if (sign == "percussion")
        kind = 10;
    else
        return false;
    CMeasure* measure = StaffMeasure(*m_parts[static_cast<std::size_t>(partIndex)], number - 1, m);
    if (!measure)
        return false;
    // At the division boundary, after every column already placed there (grace
    // notes read before the clef), so the notes before it keep the old clef.
    int64_t x = std::max<int64_t>(Units(p), 0);
    // In 4/4 with 2 divisions to the quarter, a clef at p = 2 starts from 8192. A grace note at
    // 8200 moves it to 8201, still left of the note that PlacedPosition puts at 12288.
    const int64_t next = Units(p + 1) - 1;
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        if (event->GetXPosition() >= x && event->GetXPosition() < next)
            x = event->GetXPosition() + 1;
    const int32_t position = static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX));
    if (CClefChunk* clef = InsertClefUndoable(m_transaction, measure, position, m_transaction->NewObjectId())) {
        SetClefKind(*clef, kind);
        // The measure now holds a clef of its own, so the clef context has to be worked out anew
        // from the one coming in.
        ApplyClefsInForce(measure);
        ++m_counts.clefs;
    }
    return true;
}

// Changes just the importer's state. ApplyStaffLines and the end of ReadMeasure carry it to all
// staves of the part, whichever staff the element names.
bool CMusicXmlImporter::ReadStaffDetails(const CMVXmlElement* element)
{
    for (const CMVXmlAttribute* a = element->firstAttribute; a; a = a->next)
        if (a->name == "print-object") {
            if (a->value == "no")
                m_printFlag = 0;
            else if (a->value == "yes")
                m_printFlag = 1;
        }
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling)
        if (child->name == "staff-lines")
            m_staffLines = std::clamp(ParseInt(child->text), 0, 32);
    return true;
}

bool CMusicXmlImporter::ReadTranspose(const CMVXmlElement* element, int partIndex)
{
    const CMVXmlElement* chromatic = FirstChild(element, "chromatic");
    if (!chromatic || chromatic->text.empty())
        return false;
    MusicXmlPartRecord& record = *m_parts[static_cast<std::size_t>(partIndex)];
    if (record.staves.empty())
        return false;
    const int semitones = std::clamp(ParseInt(chromatic->text), -127, 127);
    // Sets the instruments that the first staff has at this point. If ReadPart replaces one at the
    // end, ApplyMidiInstrument copies the transposition over.
    for (int slot = 0; slot < 4; ++slot)
        if (CMidiInstrument* instrument = record.staves[0]->staff->PeekVoiceRecord(slot))
            instrument->SetTransposition(semitones);
    return true;
}

// p may drop below zero when the backup is longer than what was read; PlacedPosition and ReadClef
// limit the result to 0.
bool CMusicXmlImporter::ReadBackup(const CMVXmlElement* element, int64_t& p)
{
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling)
        if (child->name == "duration")
            p -= ParseInt(child->text);
    return true;
}

// Makes a new instrument from the record and puts it in the staff's voice slot in place of the old
// one. Without a document there is no list to create it in, and the slot stays as it is.
void CMusicXmlImporter::ApplyMidiInstrument(CStaff* staff, int slot, const MusicXmlInstrumentRecord& record)
{
    CScoreDocModel* document = m_score->GetDocument();
    if (!document || !staff)
        return;
    CMidiInstrumentList& list = document->GetInstrumentList();
    CMidiInstrument* instrument = list.CreateInstrument();
    if (!instrument)
        return;
    // Remembered so that RollBack can remove it if the import fails later.
    m_createdInstruments.push_back(instrument);
    if (!record.name.empty())
        instrument->SetName(record.name);
    instrument->SetChannel(static_cast<uint8_t>(record.channel));
    instrument->SetProgram(static_cast<uint8_t>(record.program));
    instrument->SetMainVolume(record.volume);
    instrument->SetPan(record.pan);
    // Fetched before SetVoiceRecord, which replaces it in the slot.
    CMidiInstrument* old = staff->PeekVoiceRecord(slot);
    staff->SetVoiceRecord(instrument, slot);
    if (old && old != instrument) {
        // The transposition must be copied before the old instrument leaves the list below. A
        // value of 100 is not carried over.
        if (old->GetTransposition() != 100)
            instrument->SetTransposition(old->GetTransposition());
        if (list.Contains(old))
            list.RemoveInstrument(old);
    }
}
