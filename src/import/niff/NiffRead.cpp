// The NIFF file reader: header, setup section, data index, geometry and
// the walk cursors.

#include "import/niff/NiffRead.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ios>
#include <limits>
#include <new>

#include "platform/MessageService.h"
#include "platform/Saturate.h"
#include "platform/StringTable.h"

namespace {

constexpr const char* kProducer = "KORVANTA's TONESIFT";

// The known staff-chunk ids, numbered 1 to 40 in this order.
constexpr std::array<const char*, 40> kChunkIds = {
    "pghd", "syhd", "sthd", "tmsl", "barl", "clef", "time", "keys", "stem", "note", "rest", "beam", "slur", "tie ",
    "acdl", "augd", "artc", "ornm", "rept", "dynm", "hrpn", "tmlo", "tupl", "fing", "chrd", "pren", "text", "tmpo",
    "altg", "pdlp", "lyrc", "octv", "gtgr", "arpg", "glis", "gttb", "port", "figb", "pdlo", "user"};

uint32_t IdWord(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

size_t Even(uint64_t n)
{
    return size_t(n + (n & 1));
}

} // namespace

CNiffRead::CNiffRead() = default;
CNiffRead::~CNiffRead() = default;

// ---------------------------------------------------------------- loading

int CNiffRead::Load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::ios_base::failure("open");
    std::vector<uint8_t> bytes;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0)
        throw std::ios_base::failure("read");
    file.seekg(0, std::ios::beg);
    // Only the first 13 bytes matter before the header is checked; the image
    // is read whole after it.
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        m_path = path;
        ReportError(-3);
        return 0;
    }
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size))
        throw std::ios_base::failure("read");
    return LoadBytes(std::move(bytes), path);
}

int CNiffRead::LoadBytes(std::vector<uint8_t> bytes, const std::string& path)
{
    m_path = path;
    uint64_t imageSize = 0;
    if (Check(CheckHeader(bytes, imageSize)) < 0)
        return 0;
    bytes.resize(size_t(imageSize));
    bytes.shrink_to_fit();
    m_image = std::move(bytes);
    try {
        if (Check(ReadSetup()) < 0)
            return 0;
    } catch (const std::bad_alloc&) {
        ReportError(-3);
        return 0;
    }
    if (!CheckVersion()) {
        const std::string version = ChunkText(m_nnfo, 8).substr(0, 8);
        ShowMessage(57363, MB_OK | MB_ICONINFORMATION, {m_path, version.substr(0, 7)});
        return 0;
    }
    if (Check(ReadUnits()) < 0)
        return 0;
    try {
        if (Check(IndexData()) < 0)
            return 0;
    } catch (const std::bad_alloc&) {
        ReportError(-3);
        return 0;
    }
    if (Check(ComputeGeometry()) < 0)
        return 0;
    FixPageSizes();
    return 1;
}

int CNiffRead::Check(int code)
{
    if (code < 0)
        ReportError(code);
    return code;
}

void CNiffRead::ReportError(int code) const
{
    switch (code) {
    case -1: ShowMessage(57360, MB_OK, {m_path}); break;
    case -2: ShowMessage(57365, MB_OK, {m_path}); break;
    case -3: ShowMessage(57366, MB_OK | MB_ICONERROR, {m_path}); break;
    case -4: ShowMessage(57361, MB_OK, {m_path}); break;
    case -5: ShowMessage(57362, MB_OK, {m_path}); break;
    case -7: ShowMessage(57364, MB_OK | MB_ICONINFORMATION, {m_path}); break;
    default: break;
    }
}

int CNiffRead::CheckHeader(const std::vector<uint8_t>& bytes, uint64_t& imageSize) const
{
    if (bytes.size() < 13)
        return -2;
    if (std::memcmp(bytes.data(), "RIFX", 4) != 0 || std::memcmp(bytes.data() + 8, "NIFF", 4) != 0)
        return -2;
    const uint64_t form =
        (uint64_t{bytes[4]} << 24) | (uint64_t{bytes[5]} << 16) | (uint64_t{bytes[6]} << 8) | bytes[7];
    imageSize = Even(form) + 8;
    if (bytes.size() < imageSize)
        return -1;
    return 0;
}

// ---------------------------------------------------------------- chunks

NiffChunk CNiffRead::ChunkAt(size_t pos, size_t limit) const
{
    NiffChunk chunk;
    limit = std::min(limit, m_image.size());
    if (pos > limit || limit - pos < 8)
        return chunk;
    const uint8_t* p = m_image.data() + pos + 4;
    const uint64_t length = (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
    if (length > limit - pos - 8)
        return chunk;
    chunk.pos = pos;
    chunk.end = pos + 8 + size_t(length);
    chunk.valid = true;
    return chunk;
}

bool CNiffRead::IsId(const NiffChunk& chunk, const char* id) const
{
    return chunk && std::memcmp(m_image.data() + chunk.pos, id, 4) == 0;
}

bool CNiffRead::IsList(const NiffChunk& chunk, const char* type) const
{
    return IsId(chunk, "LIST") && chunk.end - chunk.pos >= 12
           && (!type || std::memcmp(m_image.data() + chunk.pos + 8, type, 4) == 0);
}

NiffChunk CNiffRead::NextChild(const NiffChunk& list, const NiffChunk& child) const
{
    if (!IsList(list, nullptr))
        return {};
    const size_t next = child ? child.pos + 8 + Even(child.end - child.pos - 8) : list.pos + 12;
    return ChunkAt(next, list.end);
}

bool CNiffRead::ChildrenFit(const NiffChunk& list) const
{
    size_t pos = list.pos + 12;
    while (pos < list.end) {
        const NiffChunk child = ChunkAt(pos, list.end);
        if (!child)
            return false;
        pos = child.pos + 8 + Even(child.end - child.pos - 8);
    }
    return true;
}

int CNiffRead::FindChunkLength(const char* id, int32_t& length) const
{
    const auto found = m_cltIndex.find(IdWord(reinterpret_cast<const uint8_t*>(id)));
    if (found == m_cltIndex.end())
        return -1;
    const uint8_t* e = m_image.data() + m_clt.pos + 8 + size_t(found->second) * 8;
    length = int32_t((uint32_t{e[4]} << 24) | (uint32_t{e[5]} << 16) | (uint32_t{e[6]} << 8) | e[7]);
    return found->second;
}

NiffTag CNiffRead::NextTag(const NiffChunk& chunk, const NiffTag& tag) const
{
    if (!chunk)
        return {};
    size_t pos = 0;
    if (tag) {
        pos = tag.pos + 2 + Even(size_t(tag.length));
    } else {
        char id[5] = {};
        std::memcpy(id, m_image.data() + chunk.pos, 4);
        int32_t fixed = 0;
        if (FindChunkLength(id, fixed) < 0 || fixed < 0)
            return {};
        pos = chunk.pos + 8 + size_t(fixed);
    }
    if (pos >= chunk.end || chunk.end - pos < 2)
        return {};
    const int length = m_image[pos + 1];
    if (size_t(length) > chunk.end - pos - 2)
        return {};
    return NiffTag{pos, length, true};
}

NiffTag CNiffRead::FindTag(const NiffChunk& chunk, int id) const
{
    for (NiffTag tag = NextTag(chunk, {}); tag; tag = NextTag(chunk, tag))
        if (m_image[tag.pos] == id)
            return tag;
    return {};
}

int CNiffRead::NiffChunkIndex(const char* id)
{
    for (size_t i = 0; i < kChunkIds.size(); ++i)
        if (std::memcmp(id, kChunkIds[i], 4) == 0)
            return int(i) + 1;
    return 0;
}

int CNiffRead::ChunkIndex(const NiffChunk& chunk) const
{
    if (!chunk)
        return 0;
    return NiffChunkIndex(reinterpret_cast<const char*>(m_image.data() + chunk.pos));
}

bool CNiffRead::FieldU8(const NiffChunk& chunk, size_t offset, int& value) const
{
    if (!chunk || chunk.end - chunk.pos < offset + 1)
        return false;
    value = m_image[chunk.pos + offset];
    return true;
}

bool CNiffRead::FieldS8(const NiffChunk& chunk, size_t offset, int& value) const
{
    if (!FieldU8(chunk, offset, value))
        return false;
    value = int8_t(uint8_t(value));
    return true;
}

bool CNiffRead::FieldS16(const NiffChunk& chunk, size_t offset, int& value) const
{
    if (!chunk || chunk.end - chunk.pos < offset + 2)
        return false;
    value = int16_t(uint16_t((m_image[chunk.pos + offset] << 8) | m_image[chunk.pos + offset + 1]));
    return true;
}

bool CNiffRead::TagU8(const NiffTag& tag, int index, int& value) const
{
    if (!tag || index < 0 || index >= tag.length)
        return false;
    value = m_image[tag.pos + 2 + size_t(index)];
    return true;
}

bool CNiffRead::TagS16(const NiffTag& tag, int index, int& value) const
{
    if (!tag || index < 0 || 2 * index + 2 > tag.length)
        return false;
    const size_t at = tag.pos + 2 + 2 * size_t(index);
    value = int16_t(uint16_t((m_image[at] << 8) | m_image[at + 1]));
    return true;
}

std::string CNiffRead::TagId(const NiffTag& tag) const
{
    if (!tag || tag.length < 4)
        return {};
    return std::string(reinterpret_cast<const char*>(m_image.data() + tag.pos + 2), 4);
}

std::string CNiffRead::ChunkText(const NiffChunk& chunk, size_t offset) const
{
    if (!chunk || chunk.end - chunk.pos <= offset)
        return {};
    const char* from = reinterpret_cast<const char*>(m_image.data() + chunk.pos + offset);
    const size_t room = chunk.end - chunk.pos - offset;
    return std::string(from, strnlen(from, room));
}

std::string CNiffRead::GetString(int64_t offset) const
{
    if (offset < 0 || !m_stbl)
        return {};
    const size_t length = m_stbl.end - m_stbl.pos - 8;
    if (uint64_t(offset) >= length)
        return {};
    return ChunkText(m_stbl, 8 + size_t(offset));
}

bool CNiffRead::GetStringOffset(const NiffChunk& chunk, size_t offset, int64_t& value) const
{
    if (!m_wide) {
        int v = 0;
        if (!FieldS16(chunk, offset, v))
            return false;
        value = v;
        return true;
    }
    if (!chunk || chunk.end - chunk.pos < offset + 4)
        return false;
    const uint8_t* p = m_image.data() + chunk.pos + offset;
    value = int32_t((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    return true;
}

NiffChunk CNiffRead::GetPart(int n) const
{
    return n >= 0 && n < GetPartCount() ? m_parts[size_t(n)] : NiffChunk{};
}
NiffChunk CNiffRead::GetFont(int n) const
{
    return n >= 0 && n < GetFontCount() ? m_fonts[size_t(n)] : NiffChunk{};
}

// ---------------------------------------------------------------- setup

int CNiffRead::ReadSetup()
{
    m_setup = ChunkAt(12, m_image.size());
    if (!IsList(m_setup, "setp") || !ChildrenFit(m_setup))
        return -4;
    NiffChunk prts;
    for (NiffChunk c = NextChild(m_setup, {}); c; c = NextChild(m_setup, c)) {
        if (IsId(c, "nnfo")) {
            m_nnfo = c;
        } else if (IsId(c, "clt ")) {
            m_clt = c;
            m_cltCount = int(std::min<size_t>((c.end - c.pos - 8) / 8, std::numeric_limits<int>::max()));
            m_cltIndex.clear();
            // The first entry of an id is the one used.
            for (int i = 0; i < m_cltCount; ++i)
                m_cltIndex.emplace(IdWord(m_image.data() + c.pos + 8 + size_t(i) * 8), i);
        } else if (IsId(c, "stbl")) {
            m_stbl = c;
        } else if (IsList(c, "prts")) {
            if (!ChildrenFit(c))
                return -4;
            prts = c;
            m_parts.clear();
            for (NiffChunk p = NextChild(c, {}); p; p = NextChild(c, p))
                if (IsId(p, "part"))
                    m_parts.push_back(p);
        } else if (IsList(c, "fnts")) {
            if (!ChildrenFit(c))
                return -4;
            m_fonts.clear();
            for (NiffChunk f = NextChild(c, {}); f; f = NextChild(c, f))
                if (IsId(f, "fntd"))
                    m_fonts.push_back(f);
        } else if (IsList(c, "grup")) {
            m_grup = c;
        } else if (IsList(c, "INFO")) {
            if (!ChildrenFit(c))
                return -4;
            m_info = c;
            for (NiffChunk i = NextChild(c, {}); i; i = NextChild(c, i))
                if (IsId(i, "ISFT") && ChunkText(i, 8).rfind(kProducer, 0) == 0)
                    m_producer = true;
        }
    }
    if (!m_nnfo || !m_clt || m_cltCount == 0 || !prts || m_parts.empty())
        return -4;
    int32_t length = 0;
    if (FindChunkLength("part", length) >= 0) {
        if (length == 14)
            m_wide = true;
        else if (length == 10)
            m_wide = false;
    }
    return 0;
}

bool CNiffRead::CheckVersion() const
{
    const std::string version = m_nnfo ? ChunkText(m_nnfo, 8).substr(0, 8) : std::string();
    auto same = [&](const char* text) {
        if (version.size() != std::strlen(text))
            return false;
        for (size_t i = 0; i < version.size(); ++i)
            if (std::tolower(uint8_t(version[i])) != text[i])
                return false;
        return true;
    };
    if (same("6b")) {
        const_cast<CNiffRead*>(this)->m_versionIndex = 0;
        return true;
    }
    if (same("6a")) {
        const_cast<CNiffRead*>(this)->m_versionIndex = 1;
        return true;
    }
    return false;
}

int CNiffRead::ReadUnits() const
{
    int code = 0, count = 0;
    if (!FieldU8(m_nnfo, 17, code) || !FieldS16(m_nnfo, 18, count))
        return -7;
    if (code > 3 || count < 0)
        return -7;
    // No units per inch exist for code 0; the points count must not wrap to 0.
    if (code == 0)
        return -7;
    int value = count;
    if (count == 0)
        value = code == 1 ? 300 : code == 2 ? 118 : 1;
    if (code == 3 && int16_t(uint16_t(value * 72)) == 0)
        return -7;
    const_cast<CNiffRead*>(this)->m_unitsCode = code;
    const_cast<CNiffRead*>(this)->m_unitsCount = value;
    return 0;
}

// ---------------------------------------------------------------- index

int CNiffRead::IndexData()
{
    m_data = ChunkAt(m_setup.pos + 8 + Even(m_setup.end - m_setup.pos - 8), m_image.size());
    if (!IsList(m_data, "data") || !ChildrenFit(m_data))
        return -5;
    size_t pages = 0, systems = 0, staves = 0;
    for (NiffChunk p = NextChild(m_data, {}); p; p = NextChild(m_data, p)) {
        if (!IsList(p, "page"))
            continue;
        if (!ChildrenFit(p))
            return -5;
        ++pages;
        for (NiffChunk s = NextChild(p, {}); s; s = NextChild(p, s)) {
            if (!IsList(s, "syst"))
                continue;
            if (!ChildrenFit(s))
                return -5;
            ++systems;
            for (NiffChunk t = NextChild(s, {}); t; t = NextChild(s, t)) {
                if (!IsList(t, "staf"))
                    continue;
                if (!ChildrenFit(t))
                    return -5;
                ++staves;
            }
        }
    }
    m_pages.assign(pages, {});
    m_systems.assign(systems, {});
    m_staves.assign(staves, {});
    size_t pi = 0, si = 0, ti = 0;
    for (NiffChunk p = NextChild(m_data, {}); p; p = NextChild(m_data, p)) {
        if (!IsList(p, "page"))
            continue;
        NiffPageRec& page = m_pages[pi];
        page.list = p;
        page.firstSystem = int(si);
        for (NiffChunk s = NextChild(p, {}); s; s = NextChild(p, s)) {
            if (!IsList(s, "syst"))
                continue;
            NiffSystemRec& system = m_systems[si];
            system.list = s;
            system.page = int(pi);
            system.firstStaff = int(ti);
            ++page.systemCount;
            for (NiffChunk t = NextChild(s, {}); t; t = NextChild(s, t)) {
                if (!IsList(t, "staf"))
                    continue;
                NiffStaffRec& staff = m_staves[ti];
                staff.list = t;
                staff.system = int(si);
                ++system.staffCount;
                const NiffChunk header = NextChild(t, {});
                int v = 0;
                if (TagU8(FindTag(header, 29), 0, v))
                    staff.lineCount = v;
                if (TagS16(FindTag(header, 32), 0, v))
                    staff.partId = v;
                if (TagS16(FindTag(header, 18), 0, v))
                    staff.staffId = v;
                ++ti;
            }
            ++si;
        }
        ++pi;
    }
    return 0;
}

int CNiffRead::ComputeGeometry()
{
    for (NiffPageRec& page : m_pages) {
        const NiffChunk header = NextChild(page.list, {});
        if (!IsId(header, "pghd"))
            return -5;
        int width = 0, height = 0;
        if (!TagS16(FindTag(header, 48), 0, width) || !TagS16(FindTag(header, 17), 0, height))
            return -7;
        page.width = width;
        page.height = height;
    }
    bool complete = true;
    for (NiffStaffRec& staff : m_staves) {
        const NiffChunk header = NextChild(staff.list, {});
        if (!IsId(header, "sthd"))
            return -5;
        int x = 0, y = 0, width = 0, height = 0;
        const NiffTag place = FindTag(header, 1);
        if (!TagS16(place, 0, x) || !TagS16(place, 1, y) || !TagS16(FindTag(header, 48), 0, width)
            || !TagS16(FindTag(header, 17), 0, height)) {
            complete = false;
            continue;
        }
        staff.rect = {x, y, x + width - 1, y + height - 1};
    }
    if (!complete) {
        const int code = EstimateGeometry();
        if (code < 0)
            return code;
    }
    for (NiffSystemRec& system : m_systems) {
        if (system.staffCount == 0)
            continue;
        const NiffStaffRec* first = &m_staves[size_t(system.firstStaff)];
        system.rect.top = first->rect.top;
        system.rect.bottom = first[system.staffCount - 1].rect.bottom;
        system.rect.left = first->rect.left;
        system.rect.right = first->rect.right;
        for (int i = 1; i < system.staffCount; ++i) {
            system.rect.left = std::min(system.rect.left, first[i].rect.left);
            system.rect.right = std::max(system.rect.right, first[i].rect.right);
        }
    }
    if (m_producer)
        for (NiffStaffRec& staff : m_staves)
            staff.rect.right = m_systems[size_t(staff.system)].rect.right;
    return 0;
}

int CNiffRead::EstimateGeometry()
{
    std::vector<int64_t> slots(256);
    std::vector<int32_t> widths(m_staves.size()), heights(m_staves.size());
    for (const NiffPageRec& page : m_pages) {
        if (page.systemCount == 0)
            return -5;
        int64_t widest = 0, heightSum = 0, staffCount = 0;
        for (int s = 0; s < page.systemCount; ++s) {
            const NiffSystemRec& system = m_systems[size_t(page.firstSystem + s)];
            for (int t = 0; t < system.staffCount; ++t) {
                const size_t index = size_t(system.firstStaff + t);
                const NiffStaffRec& staff = m_staves[index];
                std::fill(slots.begin(), slots.end(), 0);
                int64_t ySum = 0, count = 0;
                NiffChunk chunk = NextChild(staff.list, {});
                if (!chunk)
                    return -5;
                for (; chunk; chunk = NextChild(staff.list, chunk)) {
                    if (IsId(chunk, "tmsl")) {
                        const NiffTag place = FindTag(chunk, 1);
                        int x = 0, y = 0, type = 0;
                        if (!TagS16(place, 0, x) || !TagS16(place, 1, y))
                            return -7;
                        FieldU8(chunk, 8, type);
                        if (type != 1)
                            continue;
                        int slot = 0;
                        if (TagU8(FindTag(chunk, 2), 0, slot))
                            slots[size_t(slot)] += x;
                        else
                            for (int64_t& sum : slots)
                                sum += x;
                        ySum += y;
                        ++count;
                    } else if (IsId(chunk, "stem")) {
                        if (!FindTag(chunk, 17) || !FindTag(chunk, 22))
                            return -7;
                    }
                }
                if (count == 0)
                    return -5;
                const int64_t width = std::max<int64_t>(0, *std::max_element(slots.begin(), slots.end()));
                const int64_t height = std::llround(double(ySum) / double(count));
                widths[index] = ClampToInt32(width);
                heights[index] = ClampToInt32(height);
                widest = std::max(widest, width);
                heightSum += height;
                ++staffCount;
            }
        }
        if (staffCount == 0 || widest > page.width || heightSum > page.height)
            return -5;
        const int64_t margin = (int64_t{page.width} - widest) / 2;
        const int64_t divisor = page.systemCount + staffCount - 2;
        if (divisor == 0)
            return -5;
        const int64_t gap = std::llround(double(page.height - 2 * margin - heightSum) / double(divisor));
        if (gap <= 0)
            return -5;
        int64_t y = margin;
        for (int s = 0; s < page.systemCount; ++s) {
            const NiffSystemRec& system = m_systems[size_t(page.firstSystem + s)];
            for (int t = 0; t < system.staffCount; ++t) {
                const size_t index = size_t(system.firstStaff + t);
                NiffStaffRec& staff = m_staves[index];
                const int64_t left = page.width - widths[index] - margin;
                staff.rect = {ClampToInt32(left), ClampToInt32(y), ClampToInt32(left + widths[index]),
                              ClampToInt32(y + heights[index])};
                y += heights[index] + gap;
            }
            y += gap;
        }
    }
    return 0;
}

void CNiffRead::FixPageSizes()
{
    for (NiffPageRec& page : m_pages) {
        NiffRect u;
        bool any = false;
        for (int s = 0; s < page.systemCount; ++s) {
            const NiffRect& r = m_systems[size_t(page.firstSystem + s)].rect;
            if (!any)
                u = r;
            else {
                u.left = std::min(u.left, r.left);
                u.top = std::min(u.top, r.top);
                u.right = std::max(u.right, r.right);
                u.bottom = std::max(u.bottom, r.bottom);
            }
            any = true;
        }
        if (0 <= u.right && int64_t{u.right} < int64_t{page.width} - 1 && 0 <= u.bottom
            && int64_t{u.bottom} < int64_t{page.height} - 1)
            continue;
        if (page.width == page.height) {
            int64_t last = 0;
            if (page.systemCount > 0) {
                const NiffSystemRec& system = m_systems[size_t(page.firstSystem + page.systemCount - 1)];
                if (system.staffCount > 0) {
                    const NiffRect& r = m_staves[size_t(system.firstStaff + system.staffCount - 1)].rect;
                    last = int64_t{r.bottom} - r.top;
                }
            }
            page.height = ClampToInt32(int64_t{u.bottom} + 2 * last + 1);
        } else {
            std::swap(page.width, page.height);
        }
    }
}

// ---------------------------------------------------------------- index queries

const NiffPageRec* CNiffRead::PageRec(int page) const
{
    return page >= 0 && page < GetPageCount() ? &m_pages[size_t(page)] : nullptr;
}

const NiffSystemRec* CNiffRead::SystemRec(int page, int system) const
{
    const NiffPageRec* p = PageRec(page);
    if (!p || system < 0 || system >= p->systemCount)
        return nullptr;
    return &m_systems[size_t(p->firstSystem + system)];
}

const NiffStaffRec* CNiffRead::StaffRec(int page, int system, int staff) const
{
    const NiffSystemRec* s = SystemRec(page, system);
    if (!s || staff < 0 || staff >= s->staffCount)
        return nullptr;
    return &m_staves[size_t(s->firstStaff + staff)];
}

int CNiffRead::GetSystemCount(int page) const
{
    const NiffPageRec* p = PageRec(page);
    return p ? p->systemCount : -1;
}

int CNiffRead::GetStaffCount(int page, int system) const
{
    const NiffSystemRec* s = SystemRec(page, system);
    return s ? s->staffCount : -1;
}

int CNiffRead::GetStaffLineCount(int page, int system, int staff) const
{
    const NiffStaffRec* t = StaffRec(page, system, staff);
    return t ? t->lineCount : -1;
}

// ---------------------------------------------------------------- cursors

const CNiffRead::Cursor* CNiffRead::Valid(int c) const
{
    if (c < 0 || c >= kMaxCursors || !m_cursors[size_t(c)].inUse)
        return nullptr;
    return &m_cursors[size_t(c)];
}

int CNiffRead::OpenCursor()
{
    for (int c = 0; c < kMaxCursors; ++c) {
        if (m_cursors[size_t(c)].inUse)
            continue;
        m_cursors[size_t(c)] = Cursor{};
        m_cursors[size_t(c)].inUse = true;
        ++m_openCursors;
        return c;
    }
    return -3;
}

int CNiffRead::CloseCursor(int c)
{
    if (!Valid(c))
        return -2;
    m_cursors[size_t(c)].inUse = false;
    --m_openCursors;
    return 0;
}

int CNiffRead::CloneCursor(int c)
{
    if (!Valid(c))
        return -2;
    const int made = OpenCursor();
    if (made < 0)
        return made;
    m_cursors[size_t(made)] = m_cursors[size_t(c)];
    return made;
}

int CNiffRead::SeekLevel(int current, int count, int n, bool& changed) const
{
    changed = false;
    int target = 0;
    if (n >= 0) {
        if (n >= count)
            return -4;
        target = n;
    } else if (n == kLast) {
        target = count - 1;
    } else if (n == kNext) {
        target = current < 0 ? 0 : current + 1;
    } else if (n == kPrevious) {
        target = current < 0 ? count - 1 : current - 1;
    } else {
        return -1;
    }
    if (target < 0 || target >= count)
        return -1;
    changed = target != current;
    return target;
}

int CNiffRead::SeekPage(int c, int n)
{
    if (!Valid(c))
        return -2;
    Cursor& cursor = m_cursors[size_t(c)];
    if (n == kClear) {
        cursor.page = cursor.system = cursor.staff = -1;
        cursor.chunk = {};
        return -1;
    }
    bool changed = false;
    const int r = SeekLevel(cursor.page, GetPageCount(), n, changed);
    if (r < 0)
        return r;
    if (changed) {
        cursor.page = r;
        cursor.system = cursor.staff = -1;
        cursor.chunk = {};
    }
    return r;
}

int CNiffRead::SeekSystem(int c, int n)
{
    if (!Valid(c))
        return -2;
    Cursor& cursor = m_cursors[size_t(c)];
    if (n == kClear) {
        cursor.system = cursor.staff = -1;
        cursor.chunk = {};
        return -1;
    }
    if (cursor.page < 0 && SeekPage(c, 0) < 0)
        return -1;
    bool changed = false;
    const int r = SeekLevel(cursor.system, GetSystemCount(cursor.page), n, changed);
    if (r < 0)
        return r;
    if (changed) {
        cursor.system = r;
        cursor.staff = -1;
        cursor.chunk = {};
    }
    return r;
}

int CNiffRead::SeekStaff(int c, int n)
{
    if (!Valid(c))
        return -2;
    Cursor& cursor = m_cursors[size_t(c)];
    if (n == kClear) {
        cursor.staff = -1;
        cursor.chunk = {};
        return -1;
    }
    if (cursor.system < 0 && SeekSystem(c, 0) < 0)
        return -1;
    bool changed = false;
    const int r = SeekLevel(cursor.staff, GetStaffCount(cursor.page, cursor.system), n, changed);
    if (r < 0)
        return r;
    if (changed) {
        cursor.staff = r;
        cursor.chunk = {};
    }
    return r;
}

NiffChunk CNiffRead::NextChunk(int c, int n)
{
    if (!Valid(c))
        return {};
    Cursor& cursor = m_cursors[size_t(c)];
    if (n == kClear) {
        cursor.chunk = {};
        return {};
    }
    if (cursor.staff < 0 && SeekStaff(c, 0) < 0)
        return {};
    const NiffStaffRec* staff = StaffRec(cursor.page, cursor.system, cursor.staff);
    if (!staff)
        return {};
    cursor.chunk = NextChild(staff->list, cursor.chunk);
    return cursor.chunk;
}

NiffChunk CNiffRead::GetChunk(int c) const
{
    const Cursor* cursor = Valid(c);
    return cursor ? cursor->chunk : NiffChunk{};
}

void CNiffRead::GetPageSize(int c, int32_t& width, int32_t& height) const
{
    const Cursor* cursor = Valid(c);
    const NiffPageRec* page = cursor ? PageRec(cursor->page) : nullptr;
    width = page ? page->width : 0;
    height = page ? page->height : 0;
}

NiffRect CNiffRead::GetSystemRect(int c) const
{
    const Cursor* cursor = Valid(c);
    const NiffSystemRec* system = cursor ? SystemRec(cursor->page, cursor->system) : nullptr;
    return system ? system->rect : NiffRect{};
}

NiffRect CNiffRead::GetStaffRect(int c) const
{
    const Cursor* cursor = Valid(c);
    const NiffStaffRec* staff = cursor ? StaffRec(cursor->page, cursor->system, cursor->staff) : nullptr;
    return staff ? staff->rect : NiffRect{};
}

int CNiffRead::GetPageIndex(int c) const
{
    const Cursor* cursor = Valid(c);
    return cursor ? cursor->page : -1;
}

int CNiffRead::GetSystemIndex(int c) const
{
    const Cursor* cursor = Valid(c);
    return cursor ? cursor->system : -1;
}

int CNiffRead::GetStaffIndex(int c) const
{
    const Cursor* cursor = Valid(c);
    return cursor ? cursor->staff : -1;
}

int CNiffRead::GetStaffId(int c) const
{
    const Cursor* cursor = Valid(c);
    const NiffStaffRec* staff = cursor ? StaffRec(cursor->page, cursor->system, cursor->staff) : nullptr;
    return staff ? staff->staffId : -1;
}

int CNiffRead::GetPlacement(int c, int32_t& x, int32_t& y) const
{
    x = y = 0;
    const NiffTag tag = FindTagInChunk(c, 1);
    int a = 0, b = 0;
    if (!TagS16(tag, 0, a) || !TagS16(tag, 1, b))
        return 0;
    x = a;
    y = b;
    return 1;
}
