/*
 * Turns whitespace-separated text into layout templates and copies one of them into a system's
 * staff table. Reading goes from a leading count to one record per template, each a line of
 * general fields followed by eight tokens per staff. Since nothing but token order marks where a
 * record starts, a malformed number ends the reading and templates already stored stay. Filling
 * picks the Letter or A4 half of the stored values and gives unused entries their defaults.
 */
#include "score/SystemTemplates.h"

#include <fstream>
#include <limits>

namespace {

// Any other character counts as 0, so ParseTemplateHex has no failure path for bad digits.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// A decimal integer token within 32 bits; false for anything else.
bool ReadInt(std::istream& in, int32_t& value)
{
    std::string token;
    if (!(in >> token))
        return false;
    // stoll stops at the first character that is no digit, so for "12ab" used is 2 and the size
    // check below rejects the token. The value is left untouched on failure.
    std::size_t used = 0;
    long long parsed = 0;
    try {
        parsed = std::stoll(token, &used, 10);
    } catch (...) {
        return false;
    }
    if (used != token.size() || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = int32_t(parsed);
    return true;
}

// After kDropped the stream stands at the next record and reading can go on; after kEnd its place
// is unknown.
enum class ReadResult { kKept, kDropped, kEnd };

ReadResult ReadTemplate(std::istream& in, SystemTemplate& t)
{
    std::string tab, perc;
    if (!(in >> t.key >> t.file) || !ReadInt(in, t.systemsLetter) || !ReadInt(in, t.systemsA4) ||
        !ReadInt(in, t.staffCount) || !ReadInt(in, t.measuresPerSystem) || !(in >> tab >> perc))
        return ReadResult::kEnd;
    if (t.staffCount < 0)
        return ReadResult::kEnd;
    if (t.staffCount > SystemTemplate::kMaxStaves) {
        // Its staff records are passed over; the template is not kept.
        std::string skipped;
        // Eight tokens match the eight fields read per staff below, so 40 staves skip 320 tokens.
        // The product is 64-bit because a large count times 8 would overflow 32 bits.
        for (int64_t n = int64_t(t.staffCount) * 8; n > 0; --n)
            if (!(in >> skipped))
                return ReadResult::kEnd;
        return ReadResult::kDropped;
    }
    t.tablature = tab == "T";
    t.percussion = perc == "P";
    for (int k = 0; k < t.staffCount; ++k) {
        SystemTemplateStaff& s = t.staves[size_t(k)];
        std::string hex;
        if (!ReadInt(in, s.lineSpacingLetter) || !ReadInt(in, s.lineSpacingA4) || !ReadInt(in, s.staffTemplate) ||
            !ReadInt(in, s.spacingLetter) || !ReadInt(in, s.spacingA4) || !(in >> hex) || !ReadInt(in, s.valueA) ||
            !ReadInt(in, s.valueB))
            return ReadResult::kEnd;
        s.bracketing = ParseTemplateHex(hex);
    }
    return ReadResult::kKept;
}

} // namespace

void SystemStaffTable::Reset()
{
    *this = SystemStaffTable{};
}

int ParseTemplateHex(const std::string& token)
{
    if (token.size() != 6)
        return 0;
    int value = 0;
    // The first two characters are skipped unchecked: "0x0012" gives 18. Four digits keep the
    // result within 16 bits.
    for (std::size_t i = 2; i < 6; ++i)
        value = value * 16 + HexDigit(token[i]);
    return value;
}

void SystemTemplateSet::Load(const std::string& folder)
{
    m_templates = {};
    m_count = 0;
    Read(folder + "/" + kFileName);
}

void SystemTemplateSet::Read(const std::string& path)
{
    std::ifstream in(path);
    if (in)
        Read(in);
}

void SystemTemplateSet::Read(std::istream& in)
{
    int32_t announced = 0;
    if (!ReadInt(in, announced) || announced <= 0)
        return;
    // This counts records read, not kept: with 3 announced and one dropped, two are stored.
    const int wanted = announced > kSlots - 1 ? kSlots : announced;
    for (int n = 0; n < wanted && m_count < kSlots; ++n) {
        SystemTemplate t;
        const ReadResult result = ReadTemplate(in, t);
        if (result == ReadResult::kEnd)
            return;
        if (result == ReadResult::kKept)
            m_templates[size_t(m_count++)] = std::move(t);
    }
}

int SystemTemplateSet::FindByKey(const std::string& key) const
{
    // The first of several equal keys wins.
    for (int i = 0; i < m_count; ++i)
        if (m_templates[size_t(i)].key == key)
            return i;
    return -1;
}

int FillSystemTemplateStaves(SystemStaffTable& table, const SystemTemplateSet& set, int index, int paperKind)
{
    const bool a4 = paperKind == 1;
    int staves = 0;
    // For an index outside the set the three counts of the table keep their earlier values.
    if (index >= 0 && index < set.Count()) {
        const SystemTemplate& t = set.At(index);
        table.systemCount = uint16_t(a4 ? t.systemsA4 : t.systemsLetter);
        table.staffCount = uint16_t(t.staffCount);
        table.measuresPerSystem = uint16_t(t.measuresPerSystem);
        staves = t.staffCount;
        for (int k = 0; k < staves; ++k) {
            const SystemTemplateStaff& s = t.staves[size_t(k)];
            SystemStaffEntry& e = table.entries[size_t(k)];
            e.lineSpacing = uint8_t(a4 ? s.lineSpacingA4 : s.lineSpacingLetter);
            e.staffTemplate = uint8_t(s.staffTemplate);
            e.spacingBelow = uint16_t(a4 ? s.spacingA4 : s.spacingLetter);
            e.bracketing = uint16_t(s.bracketing);
            e.valueA = s.valueA;
            e.valueB = s.valueB;
        }
    }
    // Starts at 0 when no template was taken, so old entries do not survive.
    for (int k = staves; k < SystemStaffTable::kEntries; ++k)
        table.entries[size_t(k)] = SystemStaffEntry{};
    return 1;
}
