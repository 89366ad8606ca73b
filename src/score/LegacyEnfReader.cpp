/*
 * Converts the older ENF layout, in which a part is pages, lines and rows of elements placed in
 * pixels, into the objects of the present score model. Run reads the score fields and then part by
 * part; for each line the first row's elements are read once to build the bars, the stream goes
 * back, and the rows are then read and converted one after another. Within a row, notes hang on
 * the current stem and stems on the current event, so element order matters. The new objects go to
 * the loaded list and name one another by pending ids. An exception anywhere makes the public Run
 * return false.
 */
#include "score/LegacyEnfReader.h"
#include "score/symbols/ArcShape.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"
#include "midi/MidiInstrument.h"
#include "platform/CodePage.h"
#include "platform/LogFont.h"
#include "platform/PathUtilities.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/LongPedal.h"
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
#include "platform/Saturate.h"

// ------------------------------------------------------------ small helpers

CLegacyPairTableReader::CLegacyPairTableReader(CLegacyPairTable& table, CEnfReadStream& stream)
{
    // The count is signed in the file and is checked before the loop, because the table has a
    // fixed number of places.
    const int count = stream.ReadI16();
    if (count < 0 || count > CLegacyPairTable::kCapacity)
        throw CCorruptFileError("pair table count out of range");
    table.count = count;
    for (int i = 0; i < count; ++i) {
        const uint16_t first = stream.ReadU16();
        table.pairs[static_cast<std::size_t>(i)] = {first, stream.ReadU16()};
    }
}

// The product is formed in 64 bits and clamped at the end: 100 from 300 to 600 gives 200. A from
// of 0 returns the value as it is instead of dividing by it.
int32_t ScaleByRatio(int32_t value, int32_t from, int32_t to)
{
    if (from == to || from == 0)
        return value;
    return ClampToInt32(int64_t{value} * to / from);
}

// Codes missing from the table give kind 1, the same as 2 and 4, so an unknown code still makes a
// barline.
int NiffBarlineKind(int code)
{
    switch (code) {
    case 2: case 4: return 1;
    case 10: case 12: case 20: case 42: return 2;
    case 18: return 3;
    case 138: case 140: case 148: return 4;
    case 11: case 19: case 21: case 149: return 5;
    case 133: case 139: case 179: return 6;
    default: return 1;
    }
}

// The flag doubles the size: type 1 gives 8, or 16 with the flag. An unknown type gives 0, which a
// caller must not step by.
int NiffItemSize(int type, bool flag)
{
    switch (type) {
    case 0: return flag ? 4 : 2;
    case 1: return flag ? 16 : 8;
    case 2: return flag ? 64 : 32;
    default: return 0;
    }
}

// BuildBars passes the first value byte of a barl element. Codes outside the table give kind 1,
// the kind it also uses for boundaries that have no barl element.
int OldBarlineKind(int code)
{
    switch (code) {
    case 131: case 146: return 2;
    case 132: case 133: case 142: return 3;
    case 134: case 136: case 143: return 4;
    case 135: case 137: case 144: return 5;
    case 138: case 139: case 140: case 145: return 6;
    default: return 1;
    }
}

// Null entries are passed over, and the tag is tested before the static_cast because the list
// mixes object types. The heads must already be linked to their stems when this runs, since it
// rearranges them there.
void LinkOlderObjects(const ScoreObjectList& objects)
{
    for (CScoreObject* object : objects) {
        if (!object || object->GetTag() != CStemChunk::kTag)
            continue;
        auto* stem = static_cast<CStemChunk*>(object);
        stem->RearrangeNoteHeads();
    }
}

// ------------------------------------------------------------ the reader

namespace {

// Versions at which fields appear.
constexpr uint16_t kV265 = 265, kV266 = 266, kV267 = 267, kV271 = 271, kV273 = 273, kV274 = 274,
                   kV275 = 275, kV276 = 276, kV278 = 278, kV279 = 279, kV280 = 280, kV282 = 282,
                   kV283 = 283, kV284 = 284, kV285 = 285, kV286 = 286, kV287 = 287, kV288 = 288,
                   kV289 = 289, kV290 = 290, kV291 = 291, kV292 = 292, kV293 = 293, kV294 = 294,
                   kV295 = 295, kV296 = 296, kV297 = 297, kV298 = 298, kV299 = 299;

constexpr uint32_t kDefaultStyleName = 24580;
constexpr uint32_t kLyricStyleName = 24581;
constexpr int kOldTextStyleSize = 132;
constexpr int kDefaultResolution = 300;
// The step value at the top staff line, 0x8008, with eight fraction bits below it. One interline
// down is 512 less, which is two whole steps; see StepValue.
constexpr int32_t kStepBase = 0x8008 * 256;
// PositionWord sets this bit above the 24 bits of the step value; marks placed with StepValue
// alone go without it.
constexpr int32_t kOwnStaffBit = 0x8000000;
// Added to the words of rests, notes and arpeggios, whose step is stored whole in the low 16 bits,
// without fraction bits.
constexpr int32_t kPitchReference = 0x80000;

constexpr Tag T(const char* name) { return MakeTag(name); }

// Marked noreturn, so the checks can go on without an else or a return after the call. The public
// Run turns the exception into false.
[[noreturn]] void Corrupt(const char* what) { throw CCorruptFileError(what); }

// One element in a form common to the tags: ReadBody fills the fields its tag has and the rest
// keep their defaults. Lengths are in page units, except x before version 285. The field a often
// holds the number that joins the pieces of one tie, beam, tuplet, pedal or arpeggio within a row.
struct Element {
    Tag tag = 0;
    int size = 0;
    int flags = 0;
    int32_t x = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t v = 0, a = 0, b = 0, w = 0, n = 0;
    // Passed on as the voice of a span. It stays -1 where the version or the tag has no such
    // field.
    int32_t l = -1;
    int stringOffset = 0;
    int numerator = 0, denominator = 0;
    int keyKind = 0, keyCount = 0;
    int code = 0, dots = 0, stemFlags = 0, voice = 0;
    std::array<uint8_t, 6> art{};
    int step = 0, accidental = 0;
    int beat = 0, bpm = 0;
    std::array<ArcPoint, 4> points{};
    std::array<int32_t, 2> heights{};
    std::array<uint8_t, 4> arpeggio{};
    int stepIndex = 0;
    int32_t xValue = 0;
    CGuitarChunkData chord{};

    // Flags exist from version 285 on; before that they stay 0 and nothing counts as hidden.
    bool Hidden() const { return (flags & 0x02) != 0; }
    // For symbols whose box is relative to x. Spans, texts, tempo marks and guitar chords use left
    // and right directly as positions in the line.
    int32_t X() const { return x + left; }
};

char LastLetter(Tag tag) { return static_cast<char>(tag & 0xFF); }

// Cuts the text to N - 1 bytes; filling the field first leaves at least one zero after it.
template <std::size_t N>
void CopyField(std::array<char, N>& field, const std::string& text)
{
    field.fill(0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), N - 1));
}

// One bar of the current line: its system, its start and width in units.
struct Bar {
    CSystem* system = nullptr;
    CBarlineChunk* startBarline = nullptr;
    CBarlineChunk* endBarline = nullptr;
    // Computed at the end of BuildBars from widths with negatives taken as 0, so the starts do not
    // decrease. Locate's search depends on that.
    int32_t start = 0;
    int32_t width = 0;
};

// A barline with the ids of the systems on its two sides. The ids are kept beside the chunk
// because the last barline of a line gets its next system only when the following line is built.
struct Barline {
    CBarlineChunk* chunk = nullptr;
    int32_t previousId = 0;
    int32_t nextId = 0;
};

// What ConvertPedalStep needs of a pedal already begun: its data, the step count from the file and
// the line position from which the steps' x values are measured.
struct LongPedal {
    CLongChunkData* data = nullptr;
    int steps = 0;
    int32_t left = 0;
};

} // namespace

// The reader's working state, by lifetime: the pair table and the voice programs last for the
// whole read, the staves and the current barline for one part, the bars, measures and margins for
// one line, the elements and their string pool for one list, and the current event, stem and note
// for one row.
class CLegacyEnfReader::CImpl {
public:
    CImpl(CEnfReadStream& stream, CScore& score, ScoreObjectList& loaded, std::vector<int32_t>& partIds)
        : m_stream(stream), m_score(score), m_loaded(loaded), m_partIds(partIds), m_version(stream.Version())
    {
        // New ids follow on from the score's counter; without a counter the first one is 1.
        m_counter = score.GetIdCounter() ? *score.GetIdCounter() : 0;
    }

    // The fields stand one after another without tags, so a skip of the wrong width would shift
    // all that follows. The version tests mark where a field came in or went out.
    void Run()
    {
        ReadTextStyles();
        CLegacyPairTableReader(m_pairs, m_stream);
        m_score.GetInstrumentTable().ReadFromScore(m_stream);
        if (m_version >= kV292)
            m_score.GetDrumDataList().ReadSections(m_stream);
        m_stream.Skip(22);
        if (m_version < kV276)
            SkipOldBlock();
        const int partCount = m_stream.ReadU16();
        m_score.SetTitle(m_stream.ReadStringToBuffer(48));
        m_score.SetComposer(m_stream.ReadStringToBuffer(48));
        if (m_version >= kV286)
            m_stream.Skip(2);
        m_stream.Skip(2);
        if (m_version >= kV265)
            m_stream.Skip(2);
        // This block begins with its own length in bytes.
        if (m_version >= kV271)
            m_stream.Skip(m_stream.ReadU16());
        if (m_version >= kV276)
            m_stream.Skip(518);
        if (m_version >= kV287)
            m_stream.Skip(33);
        for (int p = 0; p < partCount; ++p)
            ReadPart();
        // The staves keep their voice records until the load is accepted:
        // checks after this reader can still refuse the file.
        for (const VoicePrograms& voices : m_voicePrograms) {
            for (int voice = 0; voice < CStaff::kVoiceCount; ++voice) {
                const uint8_t program = voices.programs[static_cast<std::size_t>(voice)];
                CMidiInstrument* instrument = voices.staff->GetVoiceRecord(voice, nullptr);
                // A voice marked with kFollowProgram leaves the record's program as it is. The
                // staff pointers still hold here because the staves went to the loaded list when
                // they were made.
                if (instrument && program != CMidiInstrument::kFollowProgram)
                    instrument->SetProgram(program);
            }
        }
    }

private:
    // Counts up before it returns, and stops at the largest int32_t because going past it would be
    // signed overflow.
    int32_t NextId()
    {
        if (m_counter == std::numeric_limits<int32_t>::max())
            Corrupt("object ids exhausted");
        return ++m_counter;
    }

    // From here the list holds the object and the reader works on with a plain pointer. Converters
    // call this only after placing succeeded, so an object that found no bar is destroyed with its
    // unique_ptr and does not enter the list.
    template <class T>
    T* Keep(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        m_loaded.push_back(object.release());
        return raw;
    }

    // ---- header

    void ReadTextStyles()
    {
        CETextStyleMgr& styles = m_score.GetTextStyles();
        if (m_version >= kV267) {
            const int n = m_stream.ReadU16();
            // Tested before the table grows, so a wrong count cannot ask for a huge table: 10
            // styles need 1320 bytes of remaining data.
            if (int64_t{n} * kOldTextStyleSize > m_stream.Remaining())
                Corrupt("more text styles than the data holds");
            const bool old = m_version < kV298;
            // The table keeps at least the default and lyric styles.
            styles.SetSize(std::max(old ? n + 3 : n, 2));
            for (int i = 0; i < n; ++i) {
                // Before version 298 the styles from number 2 on move up by three places. Four
                // styles in the file make a table of 7 and fill entries 0, 1, 5 and 6. ConvertText
                // shifts its style numbers in the same way, so the two must stay in step.
                const int entry = !old ? i : (i < 2 ? i : i + 3);
                ReadOldTextStyle(styles.GetAt(entry));
            }
            if (old) {
                // In old files the first two entries take the program's own names in place of
                // those just read.
                styles.GetAt(0).name = LoadResString(kDefaultStyleName);
                styles.GetAt(1).name = LoadResString(kLyricStyleName);
            }
        }
        for (int i = 0; i < styles.GetSize(); ++i) {
            LOGFONT& font = styles.GetAt(i).font;
            // In a LOGFONT a negative height means the character height and a positive one the
            // cell height, so heights are made negative throughout. The inner max keeps std::abs
            // away from the smallest int32_t, whose positive value does not fit. Styles the file
            // did not supply pass through here too.
            font.lfHeight = -std::abs(std::max(font.lfHeight, -std::numeric_limits<int32_t>::max()));
            font.lfWidth = 0;
        }
    }

    // A style is one block of fixed size: the name, the font image and two 32-bit numbers. The
    // whole block is taken in one read, so the stream stands at the next style whatever the fields
    // contain.
    void ReadOldTextStyle(tagETextStyle& style)
    {
        std::array<uint8_t, kOldTextStyleSize> bytes{};
        m_stream.ReadBytes(bytes.data(), kOldTextStyleSize);
        const std::string_view name(reinterpret_cast<const char*>(bytes.data()), tagETextStyle::kNameCapacity);
        // The name may fill its field without a zero, hence the view of fixed length cut by
        // UpToNul. Decoding to UTF-8 can make it longer, so it is fitted to the capacity
        // afterwards.
        style.name = FitToCapacity(DecodeToUtf8(UpToNul(name), kEncodingCp1252), tagETextStyle::kNameCapacity);
        ApplyLogFontImage(style.font, bytes.data() + tagETextStyle::kNameCapacity, kLogFontImageSize);
        const uint8_t* tail = bytes.data() + tagETextStyle::kNameCapacity + kLogFontImageSize;
        // Puts the number together from its bytes, lowest first, so the result does not depend on
        // the byte order or alignment of the machine.
        const auto little = [](const uint8_t* p) {
            return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
                   | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        };
        style.colour = little(tail);
        style.extra = little(tail + 4);
    }

    // The block is a 4-byte head, a count and that many entries of 11 bytes, or 15 before version
    // 273. Two entries take 28 bytes in all, or 36 in the older form. It stands in the score
    // header and again in each part.
    void SkipOldBlock()
    {
        m_stream.Skip(4);
        const int k = m_stream.ReadU16();
        for (int i = 0; i < k; ++i) {
            m_stream.Skip(7);
            if (m_version < kV273)
                m_stream.Skip(4);
            m_stream.Skip(4);
        }
    }

    // ---- parts

    void ReadPart()
    {
        auto part = std::make_unique<CPart>(NextId());
        m_part = Keep(std::move(part));
        m_partIds.push_back(m_part->GetId());
        // Cleared so that the first line of this part makes its own opening barline instead of
        // sharing the last one of the part before.
        m_currentBarline = {};
        m_staves.clear();

        m_stream.Skip(4 + 22);
        if (m_version < kV276)
            SkipOldBlock();
        m_stream.Skip(4);

        // A part holds at most 100 staves; every line makes a measure for each.
        const int staffCount = m_stream.ReadU16();
        if (staffCount > CSystemManager::kMaxStaves)
            Corrupt("more staves than a part holds");
        for (int i = 0; i < staffCount; ++i) {
            CStaff* staff = Keep(std::make_unique<CStaff>(NextId()));
            staff->SetStaffIndex(i);
            staff->SetPendingPartId(m_part->GetId());
            m_part->AddPendingStaffId(staff->GetId());
            m_stream.Skip(3);
            // The reference is good only until the next emplace_back, which may move the entries.
            VoicePrograms& programs = m_voicePrograms.emplace_back();
            programs.staff = staff;
            m_stream.ReadBytes(programs.programs.data(), CStaff::kVoiceCount);
            if (m_version < kV273)
                m_stream.Skip(4);
            m_stream.Skip(2);
            staff->SetBracketing(m_stream.ReadU16());
            m_staves.push_back(staff);
        }
        // The names follow after the records of all staves, so they need a loop of their own. Both
        // strings are read in either case to keep the stream in step; they are used only when no
        // template number is given, that is, when it is -1 or the version is older than 276.
        for (CStaff* staff : m_staves) {
            const int templateNumber = m_version >= kV276 ? m_stream.ReadI16() : -1;
            std::string name = m_stream.ReadStringToBuffer(128);
            std::string abbreviation = m_stream.ReadStringToBuffer(16);
            if (templateNumber != -1) {
                staff->SetInstrumentIndex(templateNumber);
            } else {
                staff->SetName(std::move(name));
                staff->SetAbbreviation(std::move(abbreviation));
            }
        }
        // 1280 bytes before version 288 and 1440 from then on.
        if (m_version >= kV276)
            m_stream.Skip((m_version < kV288 ? 32 : 36) * 40);
        if (m_version >= kV282)
            m_stream.Skip(3);
        if (m_version >= kV283)
            m_stream.Skip(1);
        m_part->SetName(m_stream.ReadStringToBuffer(128));
        // Read only to move past the field.
        m_stream.ReadStringToBuffer(16);

        const int pageCount = m_stream.ReadU16();
        for (int page = 0; page < pageCount; ++page)
            ReadPage(page);
        m_part->GetPageTemplates().SetMode(0);
    }

    void ReadPage(int pageIndex)
    {
        // ReadOld can replace the resolution, which starts at 300 for each page. It is stored
        // before the lines are read because ToUnits uses it for the pixel values in them.
        m_stream.Skip(2);
        CPageFormat format;
        int resolution = kDefaultResolution;
        format.ReadOld(m_stream, resolution);
        m_part->GetPageTemplates().AddRecognizedPage(format);
        m_resolution = resolution;
        const std::string path = m_stream.ReadStringToBuffer(256);
        const int imageNumber = m_stream.ReadU16();
        // Only a path with a backslash makes an image entry. The stored number is lowered by one,
        // and the folder of the score file is passed along with the path.
        if (path.find('\\') != std::string::npos) {
            const std::string& file = m_stream.Path();
            m_part->GetPageImages().SetEntry(pageIndex, path, imageNumber - 1, GetFolderOfPath(file, true), file);
        }
        const int lineCount = m_stream.ReadU16();
        for (int line = 0; line < lineCount; ++line)
            ReadLine();
    }

    // Pixels of the current page into page units: at a resolution of 300, 300 pixels give
    // kPageUnitsPerInch. The product is formed in 64 bits and clamped, and a resolution of 0 or
    // less is refused before the division.
    int32_t ToUnits(int64_t pixels) const
    {
        if (m_resolution <= 0)
            Corrupt("resolution of 0");
        return ClampToInt32(pixels * kPageUnitsPerInch / m_resolution);
    }

    // ---- lines

    struct Row {
        // Index into m_staves; ReadLine refuses a larger one, so the conversion can use it without
        // a test.
        int staff = 0;
        // Index into the pair table, checked in the same place. The second number of the pair is
        // the height of four interlines in pixels.
        int pair = 0;
        int32_t y = 0;
    };

    void ReadLine()
    {
        m_stream.Skip(2 + 4);
        const int rowCount = m_stream.ReadU16();
        std::vector<Row> rows(static_cast<std::size_t>(rowCount));
        for (Row& row : rows) {
            row.staff = m_stream.ReadU8();
            m_stream.Skip(1);
            row.pair = m_stream.ReadU8();
            m_stream.Skip(4);
            if (m_version < kV273)
                m_stream.Skip(4);
            row.y = ToUnits(m_stream.ReadU16());
            m_stream.Skip(2);
            if (row.staff >= static_cast<int>(m_staves.size()))
                Corrupt("staff index beyond the staves");
            if (row.pair >= m_pairs.count)
                Corrupt("pair index beyond the table");
        }
        m_stream.Skip(8 + 2);
        // A line without rows is left before an element list is looked for, and it makes no bars.
        if (rows.empty())
            return;

        // The first row's list alone decides the bars of the line. The stream then returns here so
        // that the same list is read again as the first row to convert.
        const int32_t listStart = m_stream.Position();
        ReadElementList();
        BuildBars();
        m_stream.Seek(listStart);

        int32_t previousY = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            const auto& pair = m_pairs.pairs[static_cast<std::size_t>(row.pair)];
            // Quarters the pixel value before the conversion, while m_interline below converts
            // first and so keeps the fraction: a second number of 50 gives the spacing of 12
            // pixels here and of 12.5 there. At least 1 is stored.
            const int32_t lineSpacing = std::clamp<int32_t>(ToUnits(pair.second / 4), 1, 0xFFFF);
            // BuildBars made the measures of all staves hidden. Those of a staff with a row in
            // this line become shown here; a staff without one keeps hidden measures, so the grid
            // has no gaps.
            for (CMeasure* measure : m_lineMeasures[static_cast<std::size_t>(row.staff)]) {
                measure->SetShown(true);
                // The distance between two rows is shared half and half. With y values of 400 and
                // 600 the first row gets 0 above and 200 below, the second 200 above and 300
                // below.
                measure->SetParam(CMeasure::kSpaceAbove, previousY / 2);
                measure->SetParam(CMeasure::kSpaceBelow, row.y / 2);
                measure->SetParam(CMeasure::kLineSpacing, lineSpacing);
            }
            previousY = row.y;
            m_interline = ToUnits(pair.second) / 4;
            // The interline is the divisor in StepValue and in the pedal and arpeggio heights, so
            // it must be above 0 before a row is converted.
            if (m_interline <= 0)
                Corrupt("interline of 0");
            ReadElementList();
            ConvertRow(row.staff);
        }
    }

    // ---- element lists

    void ReadElementList()
    {
        // Clearing the list ends the life of the pointers that the conversion of the last row kept
        // into it. ConvertRow therefore has to finish before the next list is read.
        m_elements.clear();
        m_stream.Skip(2);
        m_lineLeft = ToUnits(m_stream.ReadU16());
        m_stream.Skip(2);
        m_lineRight = ToUnits(m_stream.ReadU16());
        m_stream.Skip(2);
        if (m_version >= kV279)
            m_stream.Skip(2);
        m_stream.Skip(4);
        m_stream.Skip(6);
        const int total = m_stream.ReadU16();
        // Versions before 266 have no string pool, and the pool is then left empty.
        const int poolLength = m_version >= kV266 ? m_stream.ReadU16() : 0;
        int sizes = 0;
        // The list has no element count; it runs to the send element. The sizes are added up on
        // the way for the loop below.
        for (;;) {
            Element element = ReadElement();
            sizes += element.size;
            const bool last = element.tag == T("send");
            m_elements.push_back(std::move(element));
            if (last)
                break;
        }
        // Elements after send are read and dropped until their sizes pass the stated total: with a
        // total of 60 and 50 counted so far, one more element of size 11 ends the loop. An element
        // of size 0 would bring it no nearer to its end and is refused.
        while (total >= sizes) {
            const Element dropped = ReadElement();
            if (dropped.size == 0)
                Corrupt("element of size 0");
            sizes += dropped.size;
        }
        m_pool.assign(static_cast<std::size_t>(poolLength), 0);
        m_stream.ReadBytes(m_pool.data(), poolLength);
    }

    Element ReadElement()
    {
        Element e;
        e.tag = m_stream.ReadU32();
        // Before version 285 the size has only the low seven bits of its byte, and x is a single
        // byte that is kept without conversion. Flags were not there yet.
        if (m_version < kV285) {
            e.size = m_stream.ReadU8() & 0x7F;
            e.x = m_stream.ReadU8();
        } else {
            e.size = m_stream.ReadU8();
            e.flags = m_stream.ReadU8();
            e.x = ToUnits(m_stream.ReadU16());
        }
        const char last = LastLetter(e.tag);
        // Tags ending in ~ or ^ have no box in the file, so the four edges of such elements stay
        // 0.
        if (last != '~' && last != '^') {
            e.left = ToUnits(m_stream.ReadI16());
            e.top = ToUnits(m_stream.ReadI16());
            e.right = ToUnits(m_stream.ReadI16());
            e.bottom = ToUnits(m_stream.ReadI16());
        }
        ReadBody(e);
        return e;
    }

    // Reads just the bytes this tag has in this version. The element's size is not used to find
    // the next element, so each branch must take the right number of bytes even where the values
    // are dropped. A tag without a branch has no body.
    void ReadBody(Element& e)
    {
        CEnfReadStream& s = m_stream;
        const uint16_t v = m_version;
        const Tag tag = e.tag;
        if (tag == T("acct") || tag == T("all8") || tag == T("cres") || tag == T("ritt")) {
            e.a = s.ReadU16();
            e.b = s.ReadU16();
            e.v = v < kV278 ? s.ReadU8() : s.ReadU16();
            if ((tag == T("cres") || tag == T("acct")) && v >= kV290)
                s.Skip(2);
            if (tag == T("ritt") && v >= kV297)
                s.Skip(2);
            if ((tag == T("cres") || tag == T("all8")) && v >= kV291)
                e.l = s.ReadI16();
        } else if (tag == T("acc^") || tag == T("all^") || tag == T("cre^") || tag == T("rit^")) {
            // Convert has no case for these four tags; they are read so that the stream reaches
            // the next element.
            s.Skip(6);
            if (v < kV278)
                s.Skip(1);
            if (v >= kV284)
                s.Skip(2);
            if ((tag == T("cre^") || tag == T("acc^")) && v >= kV290)
                s.Skip(2);
            if (tag == T("rit^") && v >= kV297)
                s.Skip(2);
            if ((tag == T("cre^") || tag == T("all^")) && v >= kV291)
                e.l = s.ReadI16();
        } else if (tag == T("bowg") || tag == T("brth") || tag == T("fing") || tag == T("pedl")) {
            e.v = s.ReadU8();
        } else if (tag == T("clef") || tag == T("dyns") || tag == T("repe")) {
            e.v = s.ReadU8();
            s.Skip(1);
        } else if (tag == T("tmsg")) {
            s.Skip(2);
            e.numerator = s.ReadU8();
            e.denominator = s.ReadU8();
        } else if (tag == T("kysg")) {
            s.Skip(4);
            e.keyKind = s.ReadU8();
            e.keyCount = s.ReadU8();
            s.Skip(1);
        } else if (tag == T("barl")) {
            s.Skip(4);
            e.v = s.ReadU8();
            s.Skip(1);
            e.w = s.ReadU8();
            e.n = s.ReadU8();
        } else if (tag == T("stem")) {
            e.code = s.ReadU8();
            e.dots = s.ReadU8();
            e.stemFlags = s.ReadU8();
            e.voice = s.ReadU8();
            s.Skip(1);
            e.art[0] = s.ReadU8();
            // Before version 273 only art[0] is stored. The other five bytes stay 0, so such stems
            // get no fermata, turn, mordent, tremolo or bowing.
            if (v < kV273) {
                s.Skip(2);
            } else {
                for (int i = 1; i < 6; ++i)
                    e.art[static_cast<std::size_t>(i)] = s.ReadU8();
                if (v >= kV289)
                    s.Skip(3);
            }
            s.Skip(1);
            if (v >= kV293)
                s.Skip(1);
            if (v >= kV296)
                s.Skip(4);
        } else if (tag == T("not~")) {
            s.Skip(1);
            e.step = s.ReadU8();
            s.Skip(2);
            e.accidental = s.ReadU8();
            s.Skip(v < kV290 ? 1 : 2);
            if (v >= kV274)
                s.Skip(2);
        } else if (tag == T("grcn") || tag == T("vrte")) {
            s.Skip(6);
            e.stringOffset = v >= kV266 ? s.ReadU16() : 0;
        } else if (tag == T("text")) {
            e.stringOffset = s.ReadU16();
            s.Skip(2);
        } else if (tag == T("temk")) {
            e.beat = s.ReadU16();
            e.bpm = s.ReadU16();
        } else if (tag == T("temp")) {
            e.v = s.ReadU8();
            s.Skip(1);
            if (v >= kV290)
                s.Skip(4);
        } else if (tag == T("tieb") || tag == T("tie-") || tag == T("slur") || tag == T("slu-")) {
            const bool slur = tag == T("slur") || tag == T("slu-");
            e.a = s.ReadU16();
            s.Skip(1);
            // The points are read in all versions to keep the stream in step, though before
            // version 266 they are replaced further down.
            for (ArcPoint& point : e.points) {
                point.x = ToUnits(s.ReadI16());
                point.y = ToUnits(s.ReadI16());
            }
            s.Skip(4);
            if (slur && v >= kV291)
                s.ReadI16();
            if (!slur && v >= kV294)
                e.l = s.ReadI16();
            if (v < kV266) {
                // Only the ends, on the element's bottom edge; the curve bends
                // toward its top.
                e.points[0] = {e.left, e.bottom};
                e.points[3] = {e.right, e.bottom};
                e.points[1] = e.points[0];
                e.points[2] = e.points[3];
                ComputeArcControlPoints(e.points[0], e.points[3], false, !slur, e.points[1], e.points[2]);
            }
            if (slur && v >= kV295)
                s.Skip(1);
        } else if (tag == T("tri-") || tag == T("dyn-") || tag == T("rep-") || tag == T("rept")) {
            s.Skip(3);
            if (tag == T("dyn-") && v >= kV290)
                s.Skip(1);
            if ((tag == T("tri-") || tag == T("dyn-")) && v >= kV291)
                e.l = s.ReadI16();
        } else if (tag == T("tril")) {
            e.a = s.ReadU16();
            e.v = s.ReadU8();
            if (v >= kV292)
                s.Skip(1);
            if (v >= kV291)
                e.l = s.ReadI16();
        } else if (tag == T("dyna")) {
            e.a = s.ReadU16();
            e.v = s.ReadU8();
            if (v >= kV290)
                s.Skip(1);
            if (v >= kV291)
                e.l = s.ReadI16();
        } else if (tag == T("tupl")) {
            e.a = s.ReadU16();
            s.Skip(2);
            if (v >= kV280)
                s.Skip(4);
            e.numerator = s.ReadU8();
            e.denominator = s.ReadU8();
            s.Skip(4);
        } else if (tag == T("tup~")) {
            e.a = s.ReadU16();
            s.Skip(6);
        } else if (tag == T("beam") || tag == T("bea~")) {
            e.a = s.ReadU16();
            s.Skip(2);
            if (tag == T("beam") && v >= kV280) {
                e.heights[0] = ToUnits(s.ReadU16());
                e.heights[1] = ToUnits(s.ReadU16());
            }
        } else if (tag == T("arpg")) {
            e.a = s.ReadU16();
            e.arpeggio[0] = s.ReadU8();
            e.arpeggio[1] = s.ReadU8();
            e.arpeggio[2] = s.ReadU8();
            if (v >= kV299)
                e.arpeggio[3] = s.ReadU8();
        } else if (tag == T("ped^") || tag == T("ped~")) {
            // Before version 275 both tags share one layout and both become ped^, the tag that
            // Convert handles. Later the x value comes first, the step index has two bytes, and
            // ped~ keeps its tag, for which Convert has no case.
            if (v < kV275) {
                e.tag = T("ped^");
                e.a = s.ReadU16();
                e.stepIndex = s.ReadU8();
                e.v = s.ReadU8();
                e.xValue = ToUnits(s.ReadI16());
            } else {
                e.xValue = ToUnits(s.ReadI16());
                e.a = s.ReadU16();
                e.stepIndex = s.ReadU16();
                e.v = s.ReadU8();
            }
        } else if (tag == T("pedd")) {
            e.a = s.ReadU16();
            e.b = v < kV275 ? s.ReadU8() : s.ReadU16();
            e.v = s.ReadU8();
        } else if (tag == T("guch")) {
            ReadChord(e.chord);
        }
    }

    void ReadChord(CGuitarChunkData& chord)
    {
        chord.root = m_stream.ReadU8();
        chord.bass = m_stream.ReadU8();
        // Each text is read with its field's size as the limit and then cut by CopyField, so the
        // last byte of a field remains 0.
        CopyField(chord.quality, m_stream.ReadStringToBuffer(chord.quality.size()));
        CopyField(chord.extension, m_stream.ReadStringToBuffer(chord.extension.size()));
        CopyField(chord.addition, m_stream.ReadStringToBuffer(chord.addition.size()));
        chord.stringsAndFrets = m_stream.ReadU8();
        chord.baseFret = m_stream.ReadU8();
        for (int i = 0; i < chord.StringCount(); ++i)
            chord.strings[static_cast<std::size_t>(i)] = m_stream.ReadU16();
    }

    // ---- bars of a line

    void BuildBars()
    {
        // Gives each element the number of its bar, and each boundary element the number of the
        // boundary. For sbeg, clef, stem, barl, stem, send the numbers are 0, 0, 0, 1, 1, 2, which
        // makes two bars with boundaries 0, 1 and 2. With a barl directly after sbeg, that barline
        // becomes boundary 0 and sbeg stays without a number.
        std::vector<int> numbers(m_elements.size(), -1);
        int running = -1;
        int barCount = 0;
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            const Tag tag = m_elements[i].tag;
            if (tag == T("barl")) {
                numbers[i] = ++running;
            } else if (tag == T("send")) {
                // A send right after a barline closes no further bar: the barline already ends the
                // last one, so send gets no number.
                const bool afterBarline = i > 0 && m_elements[i - 1].tag == T("barl");
                numbers[i] = afterBarline ? -1 : ++running;
            } else if (tag == T("sbeg")) {
                running = -1;
                numbers[i] = -1;
            } else {
                // The first symbol that comes before any barline opens bar 0, and the first
                // element of the list becomes its left boundary.
                if (running == -1) {
                    running = 0;
                    numbers[0] = 0;
                }
                numbers[i] = running;
            }
            barCount = std::max(barCount, numbers[i]);
        }

        m_bars.assign(static_cast<std::size_t>(barCount), Bar());
        // One system per bar. They are made before the barlines and measures, which need the
        // systems' ids for their links.
        for (Bar& bar : m_bars) {
            auto system = std::make_unique<CSystem>(NextId(), 0, nullptr, -1);
            system->PreparePendingLists();
            system->SetPendingPartId(m_part->GetId());
            m_part->AddPendingSystemId(system->GetId());
            bar.system = Keep(std::move(system));
        }

        // The barline at each boundary k: the start of bar k and the end of bar k - 1.
        const Barline previousLineEnd = m_currentBarline;
        std::vector<Barline> boundaries(static_cast<std::size_t>(barCount) + 1);
        int32_t accumulator = 0;
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            const Element& e = m_elements[i];
            const int k = numbers[i];
            // Ordinary symbols carry bar numbers too, but only these three tags can stand for a
            // barline.
            if (k < 0 || k > barCount || (e.tag != T("sbeg") && e.tag != T("barl") && e.tag != T("send")))
                continue;
            Barline barline;
            // A line begins with the barline that ended the line before, so the systems on both
            // sides of the break share one object.
            if (k == 0 && previousLineEnd.chunk) {
                barline = previousLineEnd;
            } else {
                const int kind = e.tag == T("barl") ? OldBarlineKind(e.v) : 1;
                barline.chunk = Keep(std::make_unique<CBarlineChunk>(NextId(), nullptr, kind));
                if (e.tag == T("barl")) {
                    barline.chunk->SetAltEndingEnd(e.w > 15);
                    // The low four bits of w give the first ending, counted from 1, and n the
                    // number of endings. With w = 0x12 and n = 2, first is 1 and bits 1 and 2 are
                    // set, a mask of 6; w above 15 also marks the end of an ending. Low bits of 0
                    // give first = -1 and no mask, and the loop stops at bit 32 because the shift
                    // allows no more.
                    const int first = (e.w & 0x0F) - 1;
                    uint32_t mask = 0;
                    for (int bit = first; first >= 0 && bit < first + e.n && bit < 32; ++bit)
                        mask |= uint32_t{1} << bit;
                    barline.chunk->SetAltEndingStart(static_cast<int32_t>(mask));
                }
            }
            m_currentBarline = barline;
            if (k == 0)
                accumulator = 0;
            if (k >= 1) {
                Bar& bar = m_bars[static_cast<std::size_t>(k - 1)];
                const int32_t x = e.tag == T("send") ? ClampToInt32(int64_t{m_lineRight} - m_lineLeft) : e.X();
                bar.width = ClampToInt32(int64_t{x} - accumulator);
                bar.system->SetWidth(bar.width);
                accumulator = x;
            }
            boundaries[static_cast<std::size_t>(k)] = barline;
        }
        // Every bar has both barlines: a boundary no element gave gets the
        // previous line's end (at the start of the line) or a plain barline.
        for (int k = 0; k <= barCount; ++k) {
            Barline& barline = boundaries[static_cast<std::size_t>(k)];
            if (!barline.chunk) {
                if (k == 0 && previousLineEnd.chunk)
                    barline = previousLineEnd;
                else
                    barline.chunk = Keep(std::make_unique<CBarlineChunk>(NextId(), nullptr, 1));
            }
            // Only a barline shared with the line before keeps its previous system, and only at
            // boundary 0. Other boundaries get theirs from the bar on their left just below.
            if (barline.chunk != previousLineEnd.chunk || k > 0)
                barline.previousId = 0;
            if (k >= 1) {
                Bar& bar = m_bars[static_cast<std::size_t>(k - 1)];
                bar.system->SetPendingEndBarlineId(barline.chunk->GetId());
                bar.endBarline = barline.chunk;
                barline.previousId = bar.system->GetId();
            }
            barline.nextId = 0;
            if (k < barCount) {
                Bar& bar = m_bars[static_cast<std::size_t>(k)];
                bar.system->SetPendingStartBarlineId(barline.chunk->GetId());
                bar.startBarline = barline.chunk;
                barline.nextId = bar.system->GetId();
            }
            // A shared barline comes here a second time: at the end of its first line with no next
            // system, and now with both neighbours.
            barline.chunk->SetLinkIds(m_part->GetId(), barline.previousId, barline.nextId);
        }
        // Taken from the finished boundaries because the copies made in the first loop do not yet
        // have the ids that the next line needs.
        if (barCount > 0)
            m_currentBarline = boundaries[static_cast<std::size_t>(barCount)];
        // Starts for the lookup; a negative width counts as none.
        int32_t start = 0;
        for (Bar& bar : m_bars) {
            bar.start = start;
            bar.width = std::max(bar.width, 0);
            start = ClampToInt32(int64_t{start} + bar.width);
        }

        m_lineMeasures.assign(m_staves.size(), {});
        m_leftMargins.assign(m_staves.size(), {});
        // One measure for each staff and bar. With staves outside and bars inside, a staff's list
        // comes out in bar order and a system's list in staff order, which is how their positions
        // are matched later.
        for (std::size_t s = 0; s < m_staves.size(); ++s) {
            for (Bar& bar : m_bars) {
                auto measure = std::make_unique<CMeasure>(NextId());
                measure->SetShown(false);
                measure->SetPendingSystemAndStaff(m_staves[s]->GetId(), bar.system->GetId());
                m_staves[s]->AppendPendingMeasureId(measure->GetId());
                bar.system->AppendPendingMeasureId(measure->GetId());
                m_lineMeasures[s].push_back(Keep(std::move(measure)));
            }
            // Margins start at 0 and grow as the clefs, keys and time signatures of a row are
            // converted.
            m_leftMargins[s].assign(m_bars.size(), 0);
        }
    }

    // ---- placing

    struct Place {
        // -1 when the line has no bars; callers test for it before they use the place.
        int bar = -1;
        int32_t offset = 0;
    };

    // The bar of a line x and the offset from its start; beyond the last
    // bar's end the offset is measured from that bar's start.
    Place Locate(int32_t x) const
    {
        if (m_bars.empty())
            return {};
        // Finds the first bar that ends beyond x, so a position on a boundary belongs to the later
        // bar and bars of width 0 are passed over. With bars 0 to 1000 and 1000 to 2400, x = 1000
        // gives bar 1 with offset 0, and x = 2500 gives bar 1 with offset 1500. An x below 0 gives
        // bar 0 with a negative offset.
        const auto it = std::upper_bound(m_bars.begin(), m_bars.end(), x,
                                         [](int32_t value, const Bar& bar) {
                                             return int64_t{value} < int64_t{bar.start} + bar.width;
                                         });
        const std::size_t index = it == m_bars.end() ? m_bars.size() - 1 : static_cast<std::size_t>(it - m_bars.begin());
        return {static_cast<int>(index), ClampToInt32(int64_t{x} - m_bars[index].start)};
    }

    int32_t XInBar(const Place& place) const
    {
        // Spreads the room right of the margin over kMeasureWidthUnits. In a bar 1000 wide with a
        // margin of 200, offset 600 lies in the middle and gives half of them. Offsets left of the
        // margin give 0 and those past the end the full width. The margin is the one reached so
        // far in the row, so the result depends on the elements converted before.
        const int32_t margin = m_leftMargins[m_rowStaff][static_cast<std::size_t>(place.bar)];
        const int64_t room = int64_t{m_bars[static_cast<std::size_t>(place.bar)].width} - margin;
        if (room <= 0)
            Corrupt("bar no wider than its left margin");
        return static_cast<int32_t>(std::clamp<int64_t>((int64_t{place.offset} - margin) * kMeasureWidthUnits / room, 0,
                                                        kMeasureWidthUnits));
    }

    CMeasure* MeasureOf(const Place& place) const
    {
        // The measure of the row's staff; the place must have a bar.
        return m_lineMeasures[m_rowStaff][static_cast<std::size_t>(place.bar)];
    }

    // The step part of a position word for a y below the top staff line.
    int32_t StepValue(int32_t y) const
    {
        // Two steps per interline, in 256ths of a step, counted down from the top staff line: y of
        // two interlines gives 0x800800 - 1024 = 0x800400, that is step 0x8004. The clamp to 24
        // bits keeps the value clear of the bit that PositionWord adds.
        const int64_t value = int64_t{kStepBase} - int64_t{y} * 512 / m_interline;
        return static_cast<int32_t>(std::clamp<int64_t>(value, 0, 0xFFFFFF));
    }
    int32_t PositionWord(int32_t y) const { return kOwnStaffBit | StepValue(y); }

    // Puts a measure chunk into the bar of x; false when the line has no bar.
    bool PlaceChunk(CMeasureChunk& chunk, int32_t x, const Element& e, bool listed = true)
    {
        // The chunk is not kept here. The caller does that after a true result; after false no
        // measure has listed the id and the chunk can simply be dropped.
        const Place place = Locate(x);
        if (place.bar < 0)
            return false;
        CMeasure* measure = MeasureOf(place);
        chunk.SetXPosition(XInBar(place));
        chunk.SetPendingMeasureId(measure->GetId());
        if (listed)
            measure->AddPendingChunk(chunk.GetId());
        chunk.SetHidden(e.Hidden());
        return true;
    }

    // Moves the left margin of the bar out to the symbol's right edge. A clef ending at 150 and a
    // key ending at 260 leave a margin of 260, and later symbols share the room behind it. The
    // edge is held within the bar, and the margin never shrinks.
    void GrowLeftMargin(const Element& e)
    {
        const Place place = Locate(e.X());
        if (place.bar < 0)
            return;
        int32_t& margin = m_leftMargins[m_rowStaff][static_cast<std::size_t>(place.bar)];
        const int32_t rightInBar = ClampToInt32(int64_t{e.x} + e.right - m_bars[static_cast<std::size_t>(place.bar)].start);
        margin = std::max(margin, std::clamp<int32_t>(rightInBar, 0, m_bars[static_cast<std::size_t>(place.bar)].width));
    }

    // ---- conversion of a row

    void ConvertRow(int staffIndex)
    {
        // The numbers that join the pieces of a span count within one row, so the maps are emptied
        // here. The same number in the next row starts a new span.
        m_rowStaff = static_cast<std::size_t>(staffIndex);
        m_staff = m_staves[m_rowStaff];
        m_event = nullptr;
        m_stem = nullptr;
        m_note = nullptr;
        m_eventElement = nullptr;
        m_beams.clear();
        m_ties.clear();
        m_tupletEnds.clear();
        m_arpeggios.clear();
        m_pedals.clear();
        for (const Element& e : m_elements)
            Convert(e);
        // Has to wait until the whole row is converted, because a later tup~ may still move an end
        // marker to another measure.
        ListTupletEnds();
    }

    // Elements lean on what earlier ones left behind: a grcn or vrte element sets the event, a
    // stem hangs on the event, and notes and ties follow the stem and the note. Tags without a
    // case, such as sbeg, barl and send, make nothing here; BuildBars has already used them.
    void Convert(const Element& e)
    {
        const Tag tag = e.tag;
        if (tag == T("clef"))
            ConvertClef(e);
        else if (tag == T("kysg"))
            ConvertKey(e);
        else if (tag == T("tmsg"))
            ConvertTime(e);
        else if (tag == T("grcn") || tag == T("vrte"))
            ConvertEvent(e);
        else if (tag == T("stem"))
            ConvertStem(e);
        else if (tag == T("not~"))
            ConvertNote(e);
        else if (tag == T("tieb") || tag == T("tie-"))
            ConvertTie(e);
        else if (tag == T("slur"))
            ConvertSlur(e);
        else if (tag == T("dyna"))
            ConvertSpan(e, T("dyn-"), e.v == 1 ? 1 : 2, e.l, PositionWord((e.top + e.bottom) / 2));
        else if (tag == T("cres"))
            ConvertSpan(e, T("cre-"), e.v == 1 ? 1 : 2, e.l, PositionWord(e.bottom));
        else if (tag == T("all8"))
            ConvertSpan(e, T("al8-"), e.v == 4096 ? 5 : 6, e.l, PositionWord(e.bottom));
        else if (tag == T("acct"))
            ConvertSpan(e, T("acc-"), e.v == 4 ? 3 : 4, -1, PositionWord(e.bottom));
        else if (tag == T("ritt"))
            ConvertSpan(e, T("acc-"), 9, -1, PositionWord(e.bottom));
        else if (tag == T("tril"))
            ConvertTrill(e);
        else if (tag == T("tupl"))
            ConvertTuplet(e);
        else if (tag == T("tup~"))
            ConvertTupletEnd(e);
        else if (tag == T("beam") || tag == T("bea~"))
            ConvertBeam(e);
        else if (tag == T("pedd"))
            ConvertLongPedal(e);
        else if (tag == T("ped^"))
            ConvertPedalStep(e);
        else if (tag == T("dyns"))
            PlaceMark(std::make_unique<CDynaSymbolChunk>(NextId(), 0), e, e.v);
        else if (tag == T("temp"))
            PlaceMark(std::make_unique<CTempoSymbolChunk>(NextId(), 1), e, e.v);
        else if (tag == T("pedl"))
            PlaceMark(std::make_unique<CPedalChunk>(NextId(), 0), e, e.v);
        else if (tag == T("brth"))
            PlaceMark(std::make_unique<CBreathChunk>(NextId()), e, std::nullopt);
        else if (tag == T("fing"))
            PlaceMark(std::make_unique<CRehearsalChunk>(NextId(), 0), e, e.v - 1);
        else if (tag == T("guch"))
            ConvertChord(e);
        else if (tag == T("temk"))
            ConvertTempoMark(e);
        else if (tag == T("repe"))
            ConvertJump(e);
        else if (tag == T("arpg"))
            ConvertArpeggio(e);
        else if (tag == T("text"))
            ConvertText(e);
    }

    void ConvertClef(const Element& e)
    {
        auto clef = std::make_unique<CClefChunk>(NextId());
        // The low seven bits are the kind, the high bit says whether the clef stays at its own
        // position. 0x81 is kind 1 at its x; 0x01 is the same kind moved to the start of the bar,
        // where it widens the left margin.
        SetClefKind(*clef, e.v & 0x7F);
        if (!PlaceChunk(*clef, e.X(), e))
            return;
        if (!(e.v & 0x80)) {
            clef->SetXPosition(0);
            GrowLeftMargin(e);
        }
        Keep(std::move(clef));
    }

    void ConvertKey(const Element& e)
    {
        const Place place = Locate(e.X());
        if (place.bar < 0)
            return;
        GrowLeftMargin(e);
        auto key = std::make_unique<CKeySignatureChunk>(NextId());
        // At most 7 accidentals are taken. The key is set on the measure directly and is not in
        // its chunk list, so it gets no x and only its right edge counts, through the margin.
        key->SetKey(std::min(e.keyCount, 7), e.keyKind == 16 ? 128 : 32, true);
        key->SetHidden(e.Hidden());
        MeasureOf(place)->SetPendingKeySignature(key->GetId());
        Keep(std::move(key));
    }

    void ConvertTime(const Element& e)
    {
        const Place place = Locate(e.X());
        if (place.bar < 0)
            return;
        GrowLeftMargin(e);
        CSystem* system = m_bars[static_cast<std::size_t>(place.bar)].system;
        // A time signature belongs to the whole system, so the first row that has one supplies it.
        // Later rows still widen their own margin, which is why the margin grows before this test.
        if (system->HasPendingTimeSignature())
            return;
        int numerator = e.numerator;
        int denominator = e.denominator;
        // A numerator of 0 means that the one number given is in the other field: 0 and 2 become
        // numerator 2 and denominator 0. The clamp below turns a numerator that is still 0 into 1.
        if (numerator == 0) {
            numerator = denominator;
            denominator = 0;
        }
        auto time = std::make_unique<CTimeSignatureChunk>(NextId());
        time->SetTime(std::clamp<int32_t>(numerator, 1, CTimeSignatureChunk::kMaxNumerator), denominator, true);
        time->SetHidden(e.Hidden());
        system->SetPendingTimeSignatureId(time->GetId());
        Keep(std::move(time));
    }

    void ConvertEvent(const Element& e)
    {
        auto event = std::make_unique<CVerticalEventChunk>(NextId());
        // Placing fails only when the line has no bars. The event then stays null for the row, and
        // stems, tuplets and arpeggios are passed over.
        if (!PlaceChunk(*event, e.X(), e))
            return;
        if (e.tag == T("grcn"))
            event->SetGrace(true);
        if (e.stringOffset != 0) {
            const PoolText text = FindPoolText(e.stringOffset);
            SetLyrics(*event, text);
        }
        // The current stem and note are cleared along with the new event, so that a following note
        // or tie cannot attach to the event before. The element pointer holds while the row is
        // converted, as the list does not change meanwhile.
        m_event = Keep(std::move(event));
        m_eventElement = &e;
        m_eventPlace = Locate(e.X());
        m_stem = nullptr;
        m_note = nullptr;
    }

    // ---- string pool

    struct PoolText {
        // Indexes into m_pool; end is one past the last byte of the text.
        std::size_t start = 0;
        std::size_t end = 0;
        int style = 0;
    };

    // Offsets count back from the end of the pool to a 4-byte mark holding a back distance and a
    // style number. In a pool of 100 bytes, offset 20 leads to byte 80; a distance of 16 there
    // puts the start of the text at 80 - 10 = 70. The text runs to the next zero byte or to the
    // end of the pool. A mark or a start outside the pool is refused.
    PoolText FindPoolText(int offset) const
    {
        const auto size = static_cast<int64_t>(m_pool.size());
        const int64_t point = size - offset;
        if (offset <= 0 || point < 0 || point + 4 > size)
            Corrupt("string offset outside the pool");
        const auto at = [this](int64_t i) { return static_cast<int>(m_pool[static_cast<std::size_t>(i)]); };
        const int back = at(point) | at(point + 1) << 8;
        const int style = at(point + 2) | at(point + 3) << 8;
        if (back < 6)
            Corrupt("back distance below 6");
        const int64_t start = point - (back - 6);
        if (start < 0)
            Corrupt("text before the pool");
        int64_t end = start;
        while (end < size && m_pool[static_cast<std::size_t>(end)] != 0)
            ++end;
        return {static_cast<std::size_t>(start), static_cast<std::size_t>(end), style};
    }

    std::string Decode(std::size_t from, std::size_t to) const
    {
        const std::string_view bytes(reinterpret_cast<const char*>(m_pool.data()) + from, to - from);
        return DecodeToUtf8(bytes, kEncodingCp1252);
    }

    void SetLyrics(CVerticalEventChunk& event, const PoolText& text)
    {
        // The flags of the first verse stand in the byte before the text, so a text at index 0 has
        // none.
        if (text.start == 0)
            Corrupt("lyric without its flags byte");
        std::size_t flagsAt = text.start - 1;
        std::size_t begin = text.start;
        int verse = 0;
        // One round per verse. A byte 0x04 ends a syllable, and after it come the flags and the
        // text of the next verse. With flags 0x0C, the bytes of "la", 0x04 and flags 0x0F at the
        // end, verse 0 is "la" with a hyphen as joiner, and verse 1 is empty and becomes "_".
        for (;;) {
            std::size_t end = begin;
            while (end < text.end && m_pool[end] != 0x04)
                ++end;
            const int flags = m_pool[flagsAt] & 0x0F;
            std::string syllable = Decode(begin, end);
            uint8_t joiner = ' ';
            // Both codes join with a hyphen, but only 0x0C puts a visible hyphen in place of an
            // empty syllable.
            if (flags == 0x0C || flags == 0x0E) {
                joiner = '-';
                if (flags == 0x0C && syllable.empty())
                    syllable = "-";
            } else if (flags == 0x0F) {
                joiner = '_';
                if (syllable.empty())
                    syllable = "_";
            }
            CLyricRecord record;
            record.Set(std::move(syllable), joiner, verse);
            event.SetLyric(record, verse);
            // A separator that is the last byte of the text begins no further verse, since no
            // flags follow it.
            if (end >= text.end || end + 1 >= text.end)
                break;
            flagsAt = end + 1;
            begin = end + 2;
            ++verse;
        }
    }

    // ---- stems and notes

    int Slot(int voice) const { return voice % 4; }

    void ConvertStem(const Element& e)
    {
        if (!m_event)
            return;
        const int slot = Slot(e.voice);
        // Bit 1 says that there is a fermata and bit 0 picks the side: 3 gives 1, 2 gives -1, and
        // 0 or 1 gives none.
        const int fermata = (e.art[4] & 3) == 3 ? 1 : ((e.art[4] & 3) == 2 ? -1 : 0);
        const int code = std::clamp(e.code, CDurationChunk::kMinDurationCode, CDurationChunk::kMaxDurationCode);
        const int dots = std::min(e.dots, CDurationChunk::kMaxDots);
        // Stem flags of 0 mean a rest. The current stem is cleared, so notes that might follow are
        // dropped.
        if (e.stemFlags == 0) {
            m_stem = nullptr;
            // Tests the code as read, not the clamped one. From 10 on it is a rest over several
            // bars with the count in the low seven bits: 0x84 sets 4 on the system, and no rest
            // object is made.
            if (e.code >= 10) {
                m_bars[static_cast<std::size_t>(m_eventPlace.bar)].system->SetMultiRest(e.code & 0x7F);
                return;
            }
            auto rest = std::make_unique<CRestChunk>(NextId(), code, dots);
            rest->SetVoiceSlot(slot);
            rest->SetFermata(fermata);
            // Codes from 4 on are placed by the middle of their box, lower ones by its bottom
            // edge.
            const int32_t y = e.code >= 4 ? (e.top + e.bottom) / 2 : e.bottom;
            // Adding 0x77, a little less than half a step, before the fraction bits are dropped
            // rounds to about the nearest step. Results from 0x8003 to 0x8005 are then drawn to
            // 0x8004, which lies two interlines below the top staff line.
            int32_t step = static_cast<int32_t>((int64_t{kStepBase} - int64_t{y} * 512 / m_interline + 0x77) >> 8);
            step = std::clamp<int32_t>(step, 0, 0xFFFF);
            if (step >= 0x8003 && step <= 0x8005)
                step = 0x8004;
            rest->SetPositionWord(step | kPitchReference);
            rest->SetHidden(e.Hidden());
            // The pending owner of a rest or a stem is its event, and that of a note is its stem,
            // although the setter speaks of a measure.
            rest->SetPendingMeasureId(m_event->GetId());
            m_event->SetPendingMemberId(rest->GetId(), slot);
            Keep(std::move(rest));
            return;
        }
        auto stem = std::make_unique<CStemChunk>(NextId(), code, dots);
        stem->SetVoiceSlot(slot);
        stem->SetFermata(fermata);
        stem->SetArticulations(Articulations(e.art));
        // A stem on a grace event has three quarters of the default height. Without bit 0x08 the
        // height is negative; ConvertBeam reads the same bit to choose between the top and the
        // bottom edge of the stem.
        int32_t height = CStemChunk::kDefaultHeight;
        if (m_event->IsGrace())
            height = height * 3 / 4;
        if (!(e.stemFlags & 0x08))
            height = -height;
        stem->SetHeight(height);
        stem->SetHidden(e.Hidden());
        stem->SetPendingMeasureId(m_event->GetId());
        m_event->SetPendingMemberId(stem->GetId(), slot);
        m_stemElement = &e;
        m_stem = Keep(std::move(stem));
        // A tie that comes before the first note of this stem must not take the last note of the
        // stem before.
        m_note = nullptr;
    }

    // Spreads the packed bits over one value per mark. In pair, the upper bit says that the mark
    // is there and the bit below picks 1 or 255: for bits 7 and 6 of a[0], 0xC0 gives a staccato
    // of 1 and 0x80 one of 255. The top helper reads bits 7 and 6 to the same effect.
    static CStemArticulations Articulations(const std::array<uint8_t, 6>& a)
    {
        CStemArticulations record;
        const auto pair = [](uint8_t byte, int high) -> uint8_t {
            if (!(byte & (1 << high)))
                return 0;
            return (byte & (1 << (high - 1))) ? 1 : 255;
        };
        const auto top = [](uint8_t byte) -> uint8_t {
            switch (byte >> 6) {
            case 2: return 255;
            case 3: return 1;
            default: return 0;
            }
        };
        record[CStemArticulations::kStaccato] = pair(a[0], 7);
        record[CStemArticulations::kAccent] = pair(a[0], 3);
        record[CStemArticulations::kSoftAccent] = pair(a[0], 1);
        record[CStemArticulations::kTurn] = pair(a[3], 7);
        record[CStemArticulations::kTenuto] = pair(a[0], 5);
        record[CStemArticulations::kMordent] = top(a[1]);
        record[CStemArticulations::kInvertedMordent] = top(a[2]);
        record[CStemArticulations::kTremolo] = a[5] & 7;
        // Bit 0x40 is tested first, so with both bits set the result is 254.
        record[CStemArticulations::kBowing] = (a[4] & 0x40) ? 254 : ((a[4] & 0x80) ? 255 : 0);
        return record;
    }

    void ConvertNote(const Element& e)
    {
        if (!m_stem)
            return;
        // The step byte counts from 0x7F80: 0x84 gives 0x8004, the same step that rests are drawn
        // to. A note before any stem of the event is dropped above.
        auto note = std::make_unique<CNoteChunk>(NextId(), (0x7F80 + e.step) | kPitchReference, e.accidental);
        note->SetHidden(e.Hidden());
        note->SetPendingMeasureId(m_stem->GetId());
        m_stem->AddPendingHeadId(note->GetId());
        m_note = Keep(std::move(note));
    }

    // ---- spanning symbols

    CLongChunkData* NewData(Tag dataTag, int32_t kind, const Element& e)
    {
        // Null for a tag that has no data type; callers stop there. The data is listed with the
        // staff of the row, while its markers belong to measures.
        std::unique_ptr<CLongChunkData> data = CreateLongChunkDataForTag(dataTag, NextId(), kind);
        if (!data)
            return nullptr;
        data->SetPendingStaffId(m_staff->GetId());
        m_staff->AddPendingLongChunkDataId(data->GetId());
        data->SetHiddenUndoable(nullptr, e.Hidden());
        return Keep(std::move(data));
    }

    // A begin or end marker of the data's family at x; false without a bar.
    // A begin ('[') or end (']') marker of the data's family.
    std::unique_ptr<CScoreObject> MakeMarker(const CLongChunkData& data, char end)
    {
        const Tag dataTag = data.GetTag();
        // Replaces the last letter of the data's tag by the marker letter, so dyn- leads to dyn[
        // or dyn]. The dynamic_cast makes sure that the object made for that tag is a marker, on
        // which the static_casts of the callers rely.
        const char name[5] = {static_cast<char>(dataTag >> 24), static_cast<char>(dataTag >> 16),
                              static_cast<char>(dataTag >> 8), end, 0};
        std::unique_ptr<CScoreObject> object = CreateLongChunkRecordObject(MakeTag(name), NextId());
        auto* marker = dynamic_cast<CLongChunkEnd*>(object.get());
        if (!marker)
            return nullptr;
        marker->SetPendingDataId(data.GetId());
        return object;
    }

    int32_t NewMarker(CLongChunkData& data, char end, int32_t x, const Element& e)
    {
        // Gives 0 when no marker could be made or placed, and ConvertSpan stores that 0 as the
        // pending end. The marker is kept only after it has found its bar.
        std::unique_ptr<CScoreObject> object = MakeMarker(data, end);
        auto* marker = static_cast<CLongChunkEnd*>(object.get());
        if (!marker || !PlaceChunk(*marker, x, e))
            return 0;
        const int32_t id = marker->GetId();
        Keep(std::move(object));
        return id;
    }

    CLongChunkData* ConvertSpan(const Element& e, Tag dataTag, int32_t kind, int voice, int32_t word,
                                int32_t beginX, int32_t endX)
    {
        // The data comes first because both markers carry its id; the markers' ids then go back to
        // the data as its two ends.
        CLongChunkData* data = NewData(dataTag, kind, e);
        if (!data)
            return nullptr;
        data->SetVoice(voice);
        data->SetPositionWord(word);
        const int32_t begin = NewMarker(*data, '[', beginX, e);
        const int32_t end = NewMarker(*data, ']', endX, e);
        data->SetPendingEnds(begin, end);
        return data;
    }

    CLongChunkData* ConvertSpan(const Element& e, Tag dataTag, int32_t kind, int voice, int32_t word)
    {
        // Takes the edges of the box as line positions without adding x.
        return ConvertSpan(e, dataTag, kind, voice, word, e.left, e.right);
    }

    void ConvertTrill(const Element& e)
    {
        CLongChunkData* data = ConvertSpan(e, T("tri-"), 0, e.l, PositionWord(e.bottom));
        auto* trill = dynamic_cast<CTrillChunkData*>(data);
        if (!trill)
            return;
        // Only notes have their accidental filled in, so for a trill this starts at 0 and codes
        // outside the switch leave it there.
        int accidental = e.accidental;
        switch (e.v) {
        case 1: accidental = 0; break;
        case 2: accidental = 128; break;
        case 4: accidental = 32; break;
        case 6: accidental = 8; break;
        default: break;
        }
        trill->SetAccidental(accidental);
    }

    void ConvertSlur(const Element& e)
    {
        // The slur begins one interline left of its stored edge.
        CLongChunkData* data = ConvertSpan(e, T("slu-"), 0, e.l, 0, ClampToInt32(int64_t{e.left} - m_interline), e.right);
        auto* slur = dynamic_cast<CArcChunkData*>(data);
        if (!slur)
            return;
        const auto word = [this](int32_t y) { return StepValue(y); };
        const auto& p = e.points;
        // The two ends keep their height as step values with x 0. The inner points are stored
        // relative to the nearer end, the third one backwards from the right: x values of 100,
        // 150, 250 and 300 give 50 for both inner points. Heights are differences of step values,
        // so up counts as positive.
        slur->SetPoint(0, {0, word(p[0].y)});
        slur->SetPoint(1, {ClampToInt32(int64_t{p[1].x} - p[0].x), word(p[1].y) - word(p[0].y)});
        slur->SetPoint(2, {ClampToInt32(int64_t{p[3].x} - p[2].x), word(p[2].y) - word(p[3].y)});
        slur->SetPoint(3, {0, word(p[3].y)});
    }

    void ConvertTie(const Element& e)
    {
        if (!m_note)
            return;
        // The tie is made at its first note and waits in the map under its number until a tie-
        // element brings the second one.
        if (e.tag == T("tieb")) {
            CLongChunkData* data = NewData(T("tie-"), 0, e);
            auto* tie = dynamic_cast<CTieChunkData*>(data);
            if (!tie)
                return;
            // y grows downwards, so a control point with a larger y than the end means that the
            // tie bends below.
            if (e.points[0].y < e.points[1].y)
                tie->SetProperty(CTieChunkData::kBelowProperty, 1);
            tie->SetPendingNoteId(0, m_note->GetId());
            m_note->SetPendingTieId(false, tie->GetId());
            m_ties[e.a] = tie;
            return;
        }
        const auto it = m_ties.find(e.a);
        if (it == m_ties.end())
            return;
        it->second->SetPendingNoteId(1, m_note->GetId());
        m_note->SetPendingTieId(true, it->second->GetId());
        // Taken out once both notes are set, so that the number can serve another tie later in the
        // row.
        m_ties.erase(it);
    }

    int32_t EventX() const { return m_event ? m_event->GetXPosition() : 0; }

    void ConvertTuplet(const Element& e)
    {
        if (!m_event)
            return;
        CLongChunkData* data = NewData(T("tup-"), 0, e);
        auto* tuplet = dynamic_cast<CTupletChunkData*>(data);
        if (!tuplet)
            return;
        const int num = e.numerator;
        const int den = e.denominator;
        std::string label;
        // The listed ratios show one number, others show both: 3 in the time of 2 is labelled "3",
        // while 5 and 3 give "5:3".
        if (num == 2 && den == 3)
            label = "2";
        else if (num == 3 && den == 2)
            label = "3";
        else if (num == 4 && den == 3)
            label = "4";
        else if (num == 5 && den == 4)
            label = "5";
        else if (num == 6 && den == 4)
            label = "6";
        else if (num == 7 && den == 2)
            label = "7";
        else
            label = std::to_string(num) + ":" + std::to_string(den);
        tuplet->SetRatio(num, den, label);
        tuplet->SetBracketHeight(0, PositionWord((e.top + e.bottom) / 2));
        tuplet->SetBracketHeight(1, PositionWord((e.top + e.bottom) / 2));
        if (m_stem)
            tuplet->SetVoice(m_stem->GetVoiceSlot());
        CMeasure* measure = MeasureOf(m_eventPlace);
        // The markers stand one unit left and right of the event, so that it lies between them.
        // The end starts out at the same event and is moved on by each tup~ with this number.
        const int32_t begin = NewMarkerAt(*tuplet, '[', measure, EventX() - 1, e, true);
        const int32_t end = NewMarkerAt(*tuplet, ']', measure, EventX() + 1, e, false);
        tuplet->SetPendingEnds(begin, end);
        // m_lastMarker is the marker of the latest NewMarkerAt call, so the end marker has to be
        // the second one made.
        if (m_lastMarker) {
            m_tupletEnds[e.a] = m_lastMarker;
            m_unlistedEnds.emplace_back(m_lastMarker, measure);
        }
    }

    // Set by NewMarkerAt, and null when it could make no marker.
    CLongChunkEnd* m_lastMarker = nullptr;

    // Tuplet end markers may still move: their measures list them at the end of the row.
    void ListTupletEnds()
    {
        for (const auto& [marker, measure] : m_unlistedEnds) {
            marker->SetPendingMeasureId(measure->GetId());
            measure->AddPendingChunk(marker->GetId());
        }
        m_unlistedEnds.clear();
    }

    int32_t NewMarkerAt(CLongChunkData& data, char end, CMeasure* measure, int32_t x, const Element& e, bool listed)
    {
        // Unlike NewMarker, this takes a known measure and an x within it. With listed false the
        // marker is kept but no measure names it until ListTupletEnds runs.
        m_lastMarker = nullptr;
        std::unique_ptr<CScoreObject> object = MakeMarker(data, end);
        auto* marker = static_cast<CLongChunkEnd*>(object.get());
        if (!marker)
            return 0;
        marker->SetXPosition(std::clamp<int32_t>(x, 0, kMeasureWidthUnits));
        if (listed) {
            marker->SetPendingMeasureId(measure->GetId());
            measure->AddPendingChunk(marker->GetId());
        }
        marker->SetHidden(e.Hidden());
        m_lastMarker = marker;
        Keep(std::move(object));
        return marker->GetId();
    }

    void ConvertTupletEnd(const Element& e)
    {
        if (!m_event)
            return;
        const auto it = m_tupletEnds.find(e.a);
        if (it == m_tupletEnds.end() || !it->second)
            return;
        CLongChunkEnd* marker = it->second;
        // The event may lie in a later bar than the tuplet's start, so the measure is changed
        // along with the x. The last tup~ of a number decides where the tuplet ends.
        for (auto& [unlisted, measure] : m_unlistedEnds)
            if (unlisted == marker)
                measure = MeasureOf(m_eventPlace);
        marker->SetXPosition(std::clamp<int32_t>(EventX() + 1, 0, kMeasureWidthUnits));
    }

    void ConvertBeam(const Element& e)
    {
        // A beam element both creates the beam and adds the current stem to it; a bea~ element
        // only adds its stem to the beam of the same number.
        if (e.tag == T("beam")) {
            CLongChunkData* data = NewData(T("bea-"), 0, e);
            if (!data)
                return;
            m_beams[e.a] = data;
        }
        const auto it = m_beams.find(e.a);
        if (!m_stem || it == m_beams.end())
            return;
        CLongChunkData* beam = it->second;
        beam->AddPendingMember(m_stem->GetId());
        m_stem->AddPendingLinkId(beam->GetId());
        auto* beamData = dynamic_cast<CBeamChunkData*>(beam);
        if (!beamData || !m_stemElement)
            return;
        const int32_t word = PositionWord((m_stemElement->stemFlags & 0x08) ? m_stemElement->top : m_stemElement->bottom);
        // The first stem sets the start height. Each later one overwrites the end height, so the
        // value of the last stem remains.
        if (beam->GetPendingMemberCount() == 1)
            beamData->SetStartHeight(word);
        else
            beamData->SetEndHeight(word);
    }

    void ConvertLongPedal(const Element& e)
    {
        CLongChunkData* data = NewData(T("ped-"), e.v == 16 ? 8 : 7, e);
        if (!data)
            return;
        data->SetPositionWord(PositionWord(e.bottom));
        // The height in the position word's unit, like the word itself.
        data->SetMainValue(ClampToInt32((int64_t{e.bottom} - e.top) * 512 / m_interline));
        m_pedals[e.a] = {data, e.b, e.left};
        // The steps at the left and right edge are made at once; those between come from later
        // ped^ elements.
        AddPedalStep(*data, e.left, e);
        AddPedalStep(*data, e.right, e);
    }

    void AddPedalStep(CLongChunkData& data, int32_t x, const Element& e)
    {
        auto step = std::make_unique<CLongPedalStepChunk>(NextId());
        // A step without a bar is dropped before the data lists it.
        if (!PlaceChunk(*step, x, e))
            return;
        step->SetPendingDataId(data.GetId());
        data.AddPendingMember(step->GetId());
        Keep(std::move(step));
    }

    void ConvertPedalStep(const Element& e)
    {
        const auto it = m_pedals.find(e.a);
        // The last step is already there from the right edge of the pedal: with 4 steps, index 3
        // and above are passed over. Steps whose pedal is not in this row are dropped.
        if (it == m_pedals.end() || e.v != 16 || e.stepIndex >= it->second.steps - 1)
            return;
        AddPedalStep(*it->second.data, ClampToInt32(int64_t{it->second.left} + e.xValue), e);
    }

    // ---- placed symbols

    void PlaceMark(std::unique_ptr<CSimpleMeasureChunk> mark, const Element& e, std::optional<int> kind)
    {
        // Without a kind the mark keeps what its constructor gave it.
        if (kind)
            mark->SetKindFromFile(*kind);
        mark->SetPositionWord(StepValue(e.bottom));
        if (!PlaceChunk(*mark, e.X(), e))
            return;
        Keep(std::move(mark));
    }

    void ConvertChord(const Element& e)
    {
        auto chord = std::make_unique<CGuitarChordChunk>(NextId());
        chord->SetData(e.chord, 0);
        chord->SetPositionWord(StepValue(e.bottom));
        // Placed by the middle of the box, not by its left edge.
        if (!PlaceChunk(*chord, ClampToInt32((int64_t{e.left} + e.right) / 2), e))
            return;
        Keep(std::move(chord));
    }

    void ConvertTempoMark(const Element& e)
    {
        auto mark = std::make_unique<CTempoMarkChunk>(NextId());
        // The low byte is the duration code and the high byte the number of dots: 0x0103 is code 3
        // with one dot. Both are held to the ranges that durations allow.
        mark->SetTempo(std::clamp(e.beat & 0xFF, CDurationChunk::kMinDurationCode, CDurationChunk::kMaxDurationCode),
                       std::min(e.beat >> 8, CDurationChunk::kMaxDots), e.bpm, true);
        mark->SetPositionWord(StepValue(e.bottom));
        if (!PlaceChunk(*mark, e.left, e))
            return;
        Keep(std::move(mark));
    }

    void ConvertJump(const Element& e)
    {
        const Place place = Locate(ClampToInt32((int64_t{e.left} + e.right) / 2));
        if (place.bar < 0)
            return;
        // Code 10 is no jump object but a property of the measure itself.
        if (e.v == 10) {
            MeasureOf(place)->SetRepeatLast(true);
            return;
        }
        // Jumps hang on barlines. The middle of the symbol decides which one: below 0x4000 in the
        // bar's own units it is the start barline, otherwise the end barline.
        const bool atStart = XInBar(place) < 0x4000;
        const Bar& bar = m_bars[static_cast<std::size_t>(place.bar)];
        CBarlineChunk* barline = atStart ? bar.startBarline : bar.endBarline;
        if (!barline)
            return;
        auto jump = std::make_unique<CJumpChunk>(NextId(), e.v);
        jump->SetPendingBarlineId(barline->GetId());
        jump->SetHidden(e.Hidden());
        barline->AddPendingJumpId(jump->GetId());
        Keep(std::move(jump));
    }

    void ConvertArpeggio(const Element& e)
    {
        if (!m_event)
            return;
        auto arpeggio = std::make_unique<CArpeggioChunk>(NextId(), e.arpeggio[1] != 0 ? 1 : 0);
        const auto extent = [this](int32_t y) {
            // The same scale as StepValue but in whole steps: four interlines down gives 0x8008 -
            // 8 = 0x8000.
            const int64_t value = 0x8008 - int64_t{y} * 2 / m_interline;
            return static_cast<int32_t>(std::clamp<int64_t>(value, 0, 0xFFFF)) | kPitchReference;
        };
        arpeggio->SetExtent(extent(e.top), extent(e.bottom));
        arpeggio->SetLinkedProperty(e.arpeggio[3]);
        int32_t aboveId = 0;
        // Pieces with the same number form a chain from top to bottom. The piece before was linked
        // with nothing below it, so it is linked again here with its old column and upper
        // neighbour, which is why the map stores those two ids.
        const auto it = m_arpeggios.find(e.a);
        if (it != m_arpeggios.end()) {
            Arpeggio& above = it->second;
            aboveId = above.chunk->GetId();
            above.chunk->SetPendingLinkIds(above.columnId, above.aboveId, arpeggio->GetId());
        }
        arpeggio->SetPendingLinkIds(m_event->GetId(), aboveId, 0);
        m_event->SetPendingArpeggioId(arpeggio->GetId());
        arpeggio->SetHidden(e.Hidden());
        // The plain pointer stays good after the move, because Keep passes on the same object.
        m_arpeggios[e.a] = {arpeggio.get(), m_event->GetId(), aboveId};
        Keep(std::move(arpeggio));
    }

    void ConvertText(const Element& e)
    {
        if (e.stringOffset == 0)
            return;
        const PoolText text = FindPoolText(e.stringOffset);
        std::vector<std::string> lines;
        std::size_t begin = text.start;
        // Runs one position past the last character, so what follows the last break becomes a line
        // too, even when it is empty.
        for (std::size_t i = text.start; i <= text.end; ++i) {
            if (i == text.end || m_pool[i] == '\r' || m_pool[i] == '\n') {
                if (i == text.end || m_pool[i] == '\r' || i == begin || m_pool[i - 1] != '\r')
                    lines.push_back(Decode(begin, i));
                begin = i + 1;
            }
        }
        int style = text.style;
        // The same shift by three that ReadTextStyles applies to the table: style 2 in an old file
        // is entry 5 here.
        if (m_version < kV298 && style >= 2)
            style += 3;
        auto chunk = std::make_unique<CTextChunk>(NextId());
        chunk->SetContent(CTextLines(std::move(lines), style));
        // Texts hang from the top edge of their box, unlike the marks above, which use the bottom
        // edge.
        chunk->SetPositionWord(StepValue(e.top));
        if (!PlaceChunk(*chunk, e.left, e))
            return;
        Keep(std::move(chunk));
    }

    CEnfReadStream& m_stream;
    CScore& m_score;
    ScoreObjectList& m_loaded;
    std::vector<int32_t>& m_partIds;
    const uint16_t m_version;
    int32_t m_counter = 0;

    CLegacyPairTable m_pairs;
    // The program numbers of a staff as read, held back until the end of Run.
    struct VoicePrograms {
        CStaff* staff = nullptr;
        std::array<uint8_t, CStaff::kVoiceCount> programs{};
    };
    std::vector<VoicePrograms> m_voicePrograms;
    CPart* m_part = nullptr;
    // The last barline of the line before; no chunk at the start of a part.
    Barline m_currentBarline;
    std::vector<CStaff*> m_staves;
    int m_resolution = kDefaultResolution;

    int32_t m_lineLeft = 0;
    int32_t m_lineRight = 0;
    std::vector<Element> m_elements;
    std::vector<uint8_t> m_pool;
    std::vector<Bar> m_bars;
    std::vector<std::vector<CMeasure*>> m_lineMeasures;
    // By staff, then by bar of the current line.
    std::vector<std::vector<int32_t>> m_leftMargins;

    std::size_t m_rowStaff = 0;
    CStaff* m_staff = nullptr;
    int32_t m_interline = 1;
    CVerticalEventChunk* m_event = nullptr;
    const Element* m_eventElement = nullptr;
    // Has meaning only while m_event is set.
    Place m_eventPlace;
    CStemChunk* m_stem = nullptr;
    const Element* m_stemElement = nullptr;
    CNoteChunk* m_note = nullptr;
    std::map<int, CLongChunkData*> m_beams;
    std::map<int, CTieChunkData*> m_ties;
    std::map<int, CLongChunkEnd*> m_tupletEnds;
    // Tuplet end markers with the measure that will list them, which can still change during the
    // row.
    std::vector<std::pair<CLongChunkEnd*, CMeasure*>> m_unlistedEnds;
    struct Arpeggio {
        CArpeggioChunk* chunk = nullptr;
        int32_t columnId = 0;
        int32_t aboveId = 0;
    };
    std::map<int, Arpeggio> m_arpeggios;
    std::map<int, LongPedal> m_pedals;
};

CLegacyEnfReader::CLegacyEnfReader(CEnfReadStream& stream, CScore& score, ScoreObjectList& loaded,
                                   std::vector<int32_t>& partIds)
    : m_impl(std::make_unique<CImpl>(stream, score, loaded, partIds))
{
}

CLegacyEnfReader::~CLegacyEnfReader() = default;

bool CLegacyEnfReader::Run()
{
    // Also catches what the standard library throws, such as a failed allocation. Objects and part
    // ids added before the failure stay in the caller's lists.
    try {
        m_impl->Run();
    } catch (const std::exception&) {
        // Data past the end, counts or offsets the file cannot hold.
        return false;
    }
    return true;
}
