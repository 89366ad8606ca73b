/*
 * Implements a measure's guitar chord symbol: a chord name and a fret diagram kept together in one
 * CGuitarChunkData record. Undoable edits pass through ChangeDataUndoable, which records an
 * operation or falls back to SetData, while the small setters write the record directly. Display
 * mode, font, colour and scale are looked up in the properties on demand, so a chord outside a
 * measure needs its own property owner. The library functions at the end compare diagrams through
 * ShapeMatches and copy the chosen entry over the chord, keeping the chord's own strings-and-frets
 * byte.
 */
#include "score/symbols/GuitarChord.h"
#include "score/symbols/LastGuitarChord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "score/edit/EditTransaction.h"
#include "score/edit/PlacedOperations.h"
#include "score/records/ChordLabels.h"
#include "platform/CodePage.h"
#include "platform/LogFont.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/PlacedMarks.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr int kDeleteChordLabel = 44067; // "Delete guitar chord"
constexpr uint32_t kSettingColour = 8193;
constexpr uint32_t kSettingDisplayMode = 8194;
constexpr uint32_t kSettingFontName = 8197;
constexpr uint32_t kSettingItalic = 8198;
constexpr uint32_t kSettingBold = 8200;
constexpr uint32_t kSettingLongNames = 8196;
constexpr uint32_t kSettingSize = 8201;
constexpr uint32_t kSettingScale = 8203;
// 72 points to the inch divided by 2.54 centimetres to the inch.
constexpr double kPointsPerCentimetre = 28.346456692913385;

template <std::size_t N>
std::string FieldText(const std::array<char, N>& field)
{
    // strnlen stops at N, so a field filled to its last byte without a NUL is still read within
    // its bounds.
    return std::string(field.data(), strnlen(field.data(), N));
}

// The text cut to the field less one character, NUL-filled.
template <std::size_t N>
void SetField(std::array<char, N>& field, const std::string& text)
{
    // The fill comes first because fields are compared as whole arrays in ChangeField: old bytes
    // left behind a shorter text would make equal texts differ. With N of 8, a text of ten bytes
    // keeps its first seven.
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), N - 1));
}

// Goes through SetField, so a text read from a stream ends up terminated and padded like one set
// by an edit.
template <std::size_t N>
void ReadField(CEnfReadStream& stream, std::array<char, N>& field)
{
    SetField(field, stream.ReadStringToBuffer(N));
}

// Passes all N bytes of the field, its NUL padding included.
template <std::size_t N>
void WriteField(CEnfWriteStream& stream, const std::array<char, N>& field)
{
    stream.WriteEncodedBytes(field.data(), N, kEncodingUtf8);
}

// The low six bits choose the letter, 0x40 adds a sharp and 0x80 a flat: 0x41 gives "C#", 0x82
// gives "Db". Code 0 and letters above 7 give no letter.
std::string LetterOf(uint8_t code)
{
    static constexpr const char* kLetters[] = {"", "C", "D", "E", "F", "G", "A", "B"};
    const int letter = code & 0x3F;
    std::string name = letter < 8 ? kLetters[letter] : "";
    if (code & 0x40)
        name += "#";
    if (code & 0x80)
        name += "b";
    return name;
}

// The frets lowered so that the lowest fret above 0 becomes 1; answers the amount lowered.
int LowerShape(const CGuitarChunkData& data, std::array<int, CGuitarChunkData::kMaxStrings>& frets)
{
    // 0 stands for "no fretted string yet", which is why the test below takes the first fret above
    // 0 unconditionally. The 0x0F mask leaves marks, finger and barre bits out of the comparison.
    int lowest = 0;
    const int count = std::min(data.StringCount(), CGuitarChunkData::kMaxStrings);
    for (int i = 0; i < count; ++i) {
        const int fret = data.strings[static_cast<std::size_t>(i)] & 0x0F;
        if (fret > 0 && (lowest == 0 || fret < lowest))
            lowest = fret;
    }
    // Frets 0, 3, 5, 5 have 3 as their lowest, so 2 is taken off and the shape becomes 0, 1, 3, 3.
    // Without a fretted string nothing is lowered and the answer is 0.
    const int lowered = lowest > 0 ? lowest - 1 : 0;
    frets.fill(0);
    for (int i = 0; i < count; ++i) {
        const int fret = data.strings[static_cast<std::size_t>(i)] & 0x0F;
        frets[static_cast<std::size_t>(i)] = fret > 0 ? fret - lowered : 0;
    }
    return lowered;
}

// Counts equal leading bytes, case included; an empty string gives 0.
std::size_t CommonPrefix(const std::string& a, const std::string& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

// Everything of the entry is taken, name, base fret and strings, except the strings-and-frets
// byte: the chord keeps the size of its own diagram.
void CopyLibraryChord(CGuitarChunkData& chord, const CGuitarChunkData& entry)
{
    const uint8_t stringsAndFrets = chord.stringsAndFrets;
    chord = entry;
    chord.stringsAndFrets = stringsAndFrets;
}

// ---------------------------------------------------------------- chunk

CGuitarChordChunk::CGuitarChordChunk() : CGuitarChordChunk(0) {}

// The blank state shared by the constructor and DeleteUndoable. It differs from a plain
// CGuitarChunkData in that the default diagram size is set explicitly.
CGuitarChunkData ClearedChordData()
{
    CGuitarChunkData data;
    data.stringsAndFrets = CGuitarChunkData::kDefaultStringsAndFrets;
    return data;
}

CGuitarChordChunk::CGuitarChordChunk(int32_t id)
    : CMeasureSimplePosChunk(kTag, id, kDefaultPositionWord), m_data(ClearedChordData())
{
}

// The field order must stay the same as in WriteBody. The strings-and-frets byte has to be in
// place before the loop, since StringCount decides how many words follow; strings beyond that
// count keep the values of the fresh record.
void CGuitarChordChunk::Read(CEnfReadStream& stream)
{
    CMeasureSimplePosChunk::Read(stream);
    m_data = CGuitarChunkData();
    m_data.root = stream.ReadU8();
    m_data.bass = stream.ReadU8();
    ReadField(stream, m_data.quality);
    ReadField(stream, m_data.extension);
    ReadField(stream, m_data.addition);
    m_data.stringsAndFrets = stream.ReadU8();
    m_data.baseFret = stream.ReadU8();
    for (int i = 0; i < m_data.StringCount(); ++i)
        m_data.strings[static_cast<std::size_t>(i)] = stream.ReadU16();
    // Streams older than this version carry no such byte, and reading one would shift everything
    // after it. The 0 makes the chord follow the document setting.
    m_displayMode = stream.Version() >= kFirstVersionWithDisplayMode ? stream.ReadU8() : 0;
}

// Mirrors Read field by field, writing only as many string words as StringCount answers. The
// display mode is written as stored, with 0 for "follow the setting", not as the resolved mode.
void CGuitarChordChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureSimplePosChunk::WriteBody(stream, flags);
    stream.WriteU8(m_data.root);
    stream.WriteU8(m_data.bass);
    WriteField(stream, m_data.quality);
    WriteField(stream, m_data.extension);
    WriteField(stream, m_data.addition);
    stream.WriteU8(m_data.stringsAndFrets);
    stream.WriteU8(m_data.baseFret);
    for (int i = 0; i < m_data.StringCount(); ++i)
        stream.WriteU16(m_data.strings[static_cast<std::size_t>(i)]);
    stream.WriteU8(static_cast<uint32_t>(m_displayMode) & 0xFF);
}

bool CGuitarChordChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    // Without recording the chunk is removed at once and nothing is reset; after RemoveChunk no
    // member is touched any more.
    if (!CEditTransaction::Records(transaction)) {
        if (CMeasure* measure = GetMeasure())
            measure->RemoveChunk(this);
        return true;
    }
    transaction->Begin(kDeleteChordLabel);
    // Data and position are reset while the chunk is still there, each as a recorded change of its
    // own ahead of the deletion. Begin and End join the three into one step under one label.
    ChangeDataUndoable(transaction, ClearedChordData(), 0);
    SetPositionUndoable(transaction, 0);
    transaction->Record(std::make_unique<COpGuitarChordChunkDel>(*this));
    transaction->End();
    return true;
}

bool CGuitarChordChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    static const CPlacedToolRule rule{{{16531, 16531}}, true, true, true, true};
    return AcceptsPlacedTool(rule, queryFlags, tool, options);
}

IPropertiesOwner* CGuitarChordChunk::GetDocProperties() const
{
    // A chord outside a measure, such as the shared last used one, has no document to ask and
    // relies on the owner set on the chunk, which may be null; callers test for that.
    return GetMeasure() ? CMeasureSimplePosChunk::GetDocProperties() : m_propertyOwner;
}

// The stored value is one higher than the mode it forces, leaving 0 free for "use the setting": a
// stored 3 gives mode 2. Both sources are held to 0 to 3, and without properties the mode is 0.
int CGuitarChordChunk::GetDisplayMode() const
{
    if (m_displayMode > 0)
        return std::clamp(m_displayMode - 1, 0, 3);
    const IPropertiesOwner* properties = GetDocProperties();
    return properties ? std::clamp(properties->GetPrefInt(kSettingDisplayMode), 0, 3) : 0;
}

// Estimates the symbol's rectangle without measuring text: mode 0 counts name and diagram, mode 1
// the diagram alone, mode 2 the name alone, and mode 3 adds no extent. Sums are kept in 64 bits
// and clamped only when the rectangle is set.
void CGuitarChordChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                                       std::vector<int32_t>& items)
{
    const IPropertiesOwner* properties = GetDocProperties();
    const int scale = properties ? properties->GetPrefInt(kSettingScale) : 100;
    const int size = properties ? properties->GetPrefInt(kSettingSize) : 100;
    const double k = scale * kPointsPerCentimetre / 100.0;
    const int n = m_data.StringCount();
    const int f = m_data.RowCount();
    // Rounded up to whole units: size 85 gives 8.5 and so a height of 9.
    const double fontHeight = std::ceil(std::abs(-10.0 * size / 100.0));
    const int64_t nameLength = static_cast<int64_t>(BuildChordNameBySetting().size());
    const int mode = GetDisplayMode();
    // Used as a divisor below, so a unit of zero or less is replaced by 1.0.
    const double halfStep = unit * 0.5 > 0 ? unit * 0.5 : 1.0;

    const int64_t diagramWidth = static_cast<int64_t>(n * 18 * k);
    const int64_t innerWidth = static_cast<int64_t>((n - 1) * 18 * k);
    // Half the distance between the outer strings, to the left of the origin, which centres the
    // diagram on it: with six strings this is -45 times k.
    const int64_t leftString = static_cast<int64_t>((18.0 - 18.0 * n) * scale * kPointsPerCentimetre / 200.0);
    int64_t left = 0;
    int64_t right = 0;
    int64_t steps = 0;
    if (mode == 0 || mode == 1) {
        // Extra room on the right when the diagram does not start at the first fret: base fret 5
        // adds 40, base fret 12 adds 60.
        right = diagramWidth + (m_data.baseFret > 1 ? 40 : 0) + (m_data.baseFret > 9 ? 20 : 0);
        left = static_cast<int64_t>(k * 18);
        // Each byte of the name is taken as 1.9 font heights wide: at size 100 a three-byte name
        // counts as 57. A name wider than the diagram pushes both sides outwards through the max
        // calls below.
        const int64_t nameWidth = mode == 0 ? nameLength * static_cast<int64_t>(fontHeight * 1.9) : 0;
        left = std::max(left, nameWidth / 2 - innerWidth / 2);
        right = std::max(right, nameWidth / 2 + right / 2);
        steps = static_cast<int64_t>(k * f * 20 / halfStep) + 1;
        if (mode == 0)
            steps += static_cast<int64_t>(fontHeight * 3.7 / halfStep);
    } else if (mode == 2) {
        const int64_t nameWidth = static_cast<int64_t>(nameLength * fontHeight * 1.9 * kPointsPerCentimetre);
        left = nameWidth / 2 - innerWidth / 2 + 20;
        right = diagramWidth / 2 + nameWidth / 2;
        steps = static_cast<int64_t>(fontHeight * 2.7 / halfStep);
    }
    const int64_t word = GetPositionWord();
    const int32_t index = pool.Take();
    // Vertical extent is counted in half staff-unit steps, 256 position units to a step, so 20
    // steps move this edge by 5120 from the position word.
    pool[index].Set(this, ClampToInt32(int64_t{originX} + leftString - left),
                    ClampToInt32(word + (GetStepsAbove() + steps) * 256),
                    ClampToInt32(int64_t{originX} + leftString + right),
                    ClampToInt32(word - int64_t{GetStepsBelow()} * 256), originX);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

// The copy is made in two stages: an empty chord is inserted under a new id, then data and
// position are applied as changes of their own. The transaction is required even when it does not
// record, because it hands out the id.
CGuitarChordChunk* CGuitarChordChunk::CloneIntoMeasureUndoable(CMeasure* measure,
                                                               CEditTransaction* transaction,
                                                               ISpanMeasureMap* map,
                                                               int32_t xOffset) const
{
    if (!measure || !transaction)
        return nullptr;
    const int32_t id = transaction->NewObjectId();
    const int32_t x = ClampToInt32(int64_t{GetXPosition()} + xOffset);
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpGuitarChordChunkIns>(*measure, id, x));
    else
        InsertGuitarChord(*measure, id, x);
    // Record answers no chunk, so the copy is looked up by its id on both paths. This relies on
    // the insert operation taking effect as soon as it is recorded.
    auto* copy = dynamic_cast<CGuitarChordChunk*>(measure->FindChunkById(id));
    if (!copy)
        return nullptr;
    // The raw stored mode is passed, not GetDisplayMode, so a copy of a chord that follows the
    // setting goes on following it.
    copy->ChangeDataUndoable(transaction, m_data, m_displayMode);
    copy->SetPositionUndoable(transaction, GetPositionWord());
    if (map)
        map->RegisterCopy(GetId(), copy);
    return copy;
}

void CGuitarChordChunk::SetData(const CGuitarChunkData& data, int displayMode)
{
    m_data = data;
    m_displayMode = displayMode;
}

// The single gate for changing data and display mode together: either an operation holding the new
// values is recorded, or they are set directly and the answer is true.
bool CGuitarChordChunk::ChangeDataUndoable(CEditTransaction* transaction, const CGuitarChunkData& data,
                                           int displayMode)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpGuitarChordChunkChange>(*this, data, displayMode));
    SetData(data, displayMode);
    return true;
}

// Reads only the chord's own record, so it also works for a chord in no measure. Bass 0 means no
// slash part; a bass of 5 appends "/G".
std::string CGuitarChordChunk::BuildChordName(bool longForm) const
{
    std::string name = LetterOf(m_data.root);
    name += NormalizeChordQuality(FieldText(m_data.quality), longForm);
    name += FieldText(m_data.extension);
    name += FieldText(m_data.addition);
    if (m_data.bass != 0)
        name += "/" + LetterOf(m_data.bass);
    return name;
}

std::string CGuitarChordChunk::BuildChordNameBySetting() const
{
    const IPropertiesOwner* properties = GetDocProperties();
    return BuildChordName(properties && properties->GetPrefBool(kSettingLongNames));
}

// A null text leaves its field as it is, while an empty one clears extension or addition. The
// quality is stored in its long form, and BuildChordName shortens it on request. The answer tells
// whether the record really changed; the diagram is not touched.
bool CGuitarChordChunk::SetChord(uint8_t root, uint8_t bass, const char* quality, const char* extension,
                                 const char* addition)
{
    const CGuitarChunkData before = m_data;
    m_data.root = root;
    m_data.bass = bass;
    if (quality)
        SetField(m_data.quality, NormalizeChordQuality(quality, true));
    if (extension)
        SetField(m_data.extension, extension);
    if (addition)
        SetField(m_data.addition, addition);
    return !(before == m_data);
}

// Root 1 is "C". Quality, extension and addition keep their texts.
void CGuitarChordChunk::ResetChordName()
{
    m_data.root = 1;
    m_data.bass = 0;
}

// Also zeroes the strings-and-frets byte, so the diagram has no valid size until it is set again,
// as ResetDiagram does.
void CGuitarChordChunk::ClearDiagram()
{
    m_data.stringsAndFrets = 0;
    m_data.baseFret = 0;
    m_data.strings.fill(0);
}

void CGuitarChordChunk::ResetDiagram()
{
    ClearDiagram();
    m_data.stringsAndFrets = 0x65;
    m_data.baseFret = 1;
}

int CGuitarChordChunk::GetScale() const
{
    const IPropertiesOwner* properties = GetDocProperties();
    return properties ? properties->GetPrefInt(kSettingScale) : 100;
}

LOGFONT CGuitarChordChunk::GetNameFont() const
{
    const IPropertiesOwner* properties = GetDocProperties();
    const int size = properties ? properties->GetPrefInt(kSettingSize) : 100;
    LOGFONT font = DefaultLogFont();
    if (properties) {
        SetLogFontFaceName(font, properties->GetPrefString(kSettingFontName));
        if (properties->GetPrefBool(kSettingBold))
            font.lfWeight = 700;
        font.lfItalic = properties->GetPrefBool(kSettingItalic) ? 1 : 0;
    }
    // A negative height asks GDI for character height rather than cell height. The name alone
    // (mode 2) is set larger: at size 150 it gets -21, the other modes -15.
    font.lfHeight = ClampToInt32(-int64_t{GetDisplayMode() == 2 ? 14 : 10} * size / 100);
    return font;
}

uint32_t CGuitarChordChunk::GetNameColour() const
{
    const IPropertiesOwner* properties = GetDocProperties();
    return properties ? properties->GetPrefDword(kSettingColour) : 0;
}

// The percentage kept in the chunk is held to 1 to 100; the answer is the scale from the
// properties, which this call does not alter.
int CGuitarChordChunk::SetScale(int percent)
{
    m_displayPercent = std::clamp(percent, 1, 100);
    return GetScale();
}

// Takes the editor state along with the data, unlike SetData. Id, measure and position remain the
// chord's own.
void CGuitarChordChunk::CopyChord(const CGuitarChordChunk& other)
{
    m_data = other.m_data;
    m_displayMode = other.m_displayMode;
    m_editorFlags = other.m_editorFlags;
    m_displayPercent = other.m_displayPercent;
}

// The inner max keeps the upper bound from falling below 0, which std::clamp requires; with no
// strings the answer is 0, still a valid index into the fixed array.
int CGuitarChordChunk::ClampString(int string) const
{
    return std::clamp(string, 0, std::max(m_data.StringCount() - 1, 0));
}

// A string's word holds the fret in bits 0 to 3, marks in bits 4 and 5, a finger flag in 0x80, the
// finger in bits 8 to 11 and a barre's last string in bits 12 to 15. Only the low six bits change
// here: fret 3 with marks 1 stores 0x13.
void CGuitarChordChunk::SetStringFret(int string, int fret, int marks)
{
    uint16_t& entry = m_data.strings[static_cast<std::size_t>(ClampString(string))];
    fret = std::clamp(fret, 0, std::max(m_data.RowCount() - 1, 0));
    entry = static_cast<uint16_t>((entry & ~0x3Fu) | (fret & 0x0F) | ((marks & 0x03) << 4));
}

// Keeps fret and marks but rewrites all the rest, so a barre starting on this string is lost.
// Finger 2 on a word of 0x13 gives 0x293.
void CGuitarChordChunk::SetStringFinger(int string, int finger)
{
    uint16_t& entry = m_data.strings[static_cast<std::size_t>(ClampString(string))];
    finger = std::clamp(finger, 0, std::max(m_data.RowCount() - 1, 0));
    entry = static_cast<uint16_t>((entry & 0x3Fu) | 0x80u | ((finger & 0x0F) << 8));
}

// Has to run before SetBarre for the same string, because SetStringFinger clears the bits that
// hold the barre's end.
void CGuitarChordChunk::SetBarreStart(int string, int row)
{
    SetStringFinger(string, row);
}

namespace {

template <std::size_t N>
bool ChangeField(std::array<char, N>& field, const std::string& text)
{
    // Built in a scratch field first, so the comparison is with the text as it would be stored: a
    // longer text that is cut to the same bytes counts as no change.
    std::array<char, N> changed{};
    SetField(changed, text);
    if (changed == field)
        return false;
    field = changed;
    return true;
}

} // namespace

bool CGuitarChordChunk::SetTonality(const std::string& text)
{
    return ChangeField(m_data.quality, NormalizeChordQuality(text, true));
}

bool CGuitarChordChunk::SetExtension(const std::string& text)
{
    return ChangeField(m_data.extension, text);
}

bool CGuitarChordChunk::SetAugmentation(const std::string& text)
{
    return ChangeField(m_data.addition, text);
}

std::string CGuitarChordChunk::GetAugmentation() const
{
    return std::string(m_data.addition.data(), strnlen(m_data.addition.data(), m_data.addition.size()));
}

// The barre is kept in the word of its first string. With six strings, first 5 and last 9 become 4
// and 5, and 0x5000 is set. A last string not beyond the first removes the barre.
void CGuitarChordChunk::SetBarre(int first, int last)
{
    const int count = m_data.StringCount();
    first = std::clamp(first, 0, std::max(count - 2, 0));
    last = std::clamp(last, 0, std::max(count - 1, 0));
    uint16_t& entry = m_data.strings[static_cast<std::size_t>(first)];
    entry = static_cast<uint16_t>(entry & 0x0FFFu);
    if (last > first)
        entry = static_cast<uint16_t>(entry | ((last & 0x0F) << 12));
}

void CGuitarChordChunk::ClearString(int string)
{
    m_data.strings[static_cast<std::size_t>(ClampString(string))] = 0;
}

// Finger flag and finger go, fret and marks stay. Strings that start a barre are passed over, as a
// nonzero top nibble always means a barre there.
void CGuitarChordChunk::ClearFretFlags()
{
    for (uint16_t& entry : m_data.strings)
        if ((entry & 0x80) != 0 && (entry & 0xF000) == 0)
            entry = static_cast<uint16_t>(entry & 0x3F);
}

int CGuitarChordChunk::GetStringFret(int string) const
{
    // Unlike the setters, which clamp the index, this throws. The answer still has the marks in
    // it: fret 3 with marks 1 comes back as 19.
    if (string < 0 || string >= m_data.StringCount())
        throw std::out_of_range("string index out of bounds");
    return m_data.strings[static_cast<std::size_t>(string)] & 0x3F;
}

// Shapes match when they are equal after lowering and the entry lies no lower than the chord. Own
// frets 3, 5, 5 become 1, 3, 3 at position 2; an entry 1, 3, 3 with base fret 3 is at 3 and
// matches, with base fret 1 it does not.
bool CGuitarChordChunk::ShapeMatches(const CGuitarChunkData& library) const
{
    if (library.StringCount() != m_data.StringCount())
        return false;
    std::array<int, CGuitarChunkData::kMaxStrings> own{};
    std::array<int, CGuitarChunkData::kMaxStrings> other{};
    const int ownPosition = LowerShape(m_data, own);
    const int libraryPosition = (library.baseFret & 0x0F) + LowerShape(library, other);
    return libraryPosition >= ownPosition && own == other;
}

namespace {

constexpr const char* kUndefinedChord = "undefined";

CGuitarChordChunk& MakeLastUsedChord()
{
    static CGuitarChordChunk chord;
    // The marker text in the addition field is what IsLastUsedGuitarChordUndefined looks for; the
    // field must be long enough to hold it uncut, or the comparison would fail.
    chord.SetChord(0, 0, nullptr, nullptr, kUndefinedChord);
    return chord;
}

} // namespace

CGuitarChordChunk& LastUsedGuitarChord()
{
    // The static reference makes MakeLastUsedChord run only on the first call; running it again
    // would overwrite the remembered chord's name.
    static CGuitarChordChunk& chord = MakeLastUsedChord();
    return chord;
}

bool IsLastUsedGuitarChordUndefined()
{
    return FieldText(LastUsedGuitarChord().GetData().addition) == kUndefinedChord;
}

CGuitarChordChunk* InsertGuitarChord(CMeasure& measure, int32_t id, int32_t x)
{
    auto chord = std::make_unique<CGuitarChordChunk>(id);
    // The position is set before insertion, so the measure receives the chord already at its place
    // and no later sorting is needed. Ownership passes to the measure.
    chord->SetXPosition(x);
    return static_cast<CGuitarChordChunk*>(measure.InsertChunk(std::move(chord)));
}

bool FindGuitarChordInLibrary(CGuitarChordChunk& chord, const CGuitarChordLibrary& library,
                              bool preferSharp, bool preferFlat)
{
    if (!library.load)
        return false;
    // When both preferences are given, sharp wins; with neither, the first matching shape ends the
    // search.
    const uint8_t preferred = preferSharp ? 0x40 : preferFlat ? 0x80 : 0;
    CGuitarChunkData data = chord.GetData();
    bool copied = false;
    bool copiedWithoutFlat = false;
    for (int i = 0; i < library.count; ++i) {
        CGuitarChunkData entry;
        if (!library.load(i, entry) || !chord.ShapeMatches(entry))
            continue;
        const bool hasPreferred = preferred != 0 && (entry.root & preferred) != 0;
        // Until an entry with the preferred accidental turns up, matches serve as fallbacks, and
        // one without a flat is not replaced by another fallback. Preferring sharps, root 0x82
        // (Db) is copied first, then 0x41 (C#) replaces it and ends the search.
        if (!copied || !copiedWithoutFlat || hasPreferred) {
            CopyLibraryChord(data, entry);
            chord.SetData(data, chord.GetDisplayModeOverride());
            copied = true;
            copiedWithoutFlat = copiedWithoutFlat || (entry.root & 0x80) == 0;
        }
        if (preferred == 0 || hasPreferred)
            return true;
    }
    return false;
}

bool MatchGuitarChordName(CGuitarChordChunk& chord, const CGuitarChordLibrary& library,
                          const std::string& text)
{
    if (!library.load)
        return false;
    std::size_t best = 0;
    CGuitarChunkData bestEntry;
    for (int i = 0; i < library.count; ++i) {
        CGuitarChunkData entry;
        if (!library.load(i, entry) || !chord.ShapeMatches(entry))
            continue;
        CGuitarChordChunk named;
        named.SetData(entry, 0);
        // The text may be typed in either form, so the better of the short and long names counts.
        const std::size_t prefix = std::max(CommonPrefix(named.BuildChordName(false), text),
                                            CommonPrefix(named.BuildChordName(true), text));
        // Strictly greater, so the earliest entry wins a tie. For "C#7", a chord named "C" scores
        // 1 and one named "C#" scores 2.
        if (prefix > best) {
            best = prefix;
            bestEntry = entry;
        }
    }
    // Without even one common leading character the chord is left unchanged.
    if (best < 1)
        return false;
    CGuitarChunkData data = chord.GetData();
    CopyLibraryChord(data, bestEntry);
    chord.SetData(data, chord.GetDisplayModeOverride());
    return true;
}
