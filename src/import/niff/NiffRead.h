#pragma once
// The NIFF file reader: the whole file in one buffer, checked, its pages,
// systems and staves indexed with their rectangles, served to the importer
// through walk cursors, tag look-ups and string look-ups. Every chunk and
// tag is an offset into the image; every read is checked against the end
// of the chunk that holds it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// A chunk of the image: the offset of its id and the end of its data (never
// past its parent or the image). A null chunk has no data.
struct NiffChunk {
    size_t pos = 0;
    size_t end = 0;
    bool valid = false;
    explicit operator bool() const { return valid; }
    bool operator==(const NiffChunk& other) const { return valid == other.valid && (!valid || pos == other.pos); }
};

// A tag of a chunk: the offset of its id byte and its data length.
struct NiffTag {
    size_t pos = 0;
    int length = 0;
    bool valid = false;
    explicit operator bool() const { return valid; }
};

struct NiffRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct NiffPageRec {
    int32_t width = 0, height = 0;
    int firstSystem = 0;
    int systemCount = 0;
    NiffChunk list;
};

struct NiffSystemRec {
    NiffRect rect;
    int page = 0;
    int firstStaff = 0;
    int staffCount = 0;
    NiffChunk list;
};

struct NiffStaffRec {
    NiffRect rect;
    int system = 0;
    int lineCount = 5;
    int partId = -1;
    int staffId = -1;
    NiffChunk list;
};

class CNiffRead {
public:
    static constexpr int kMaxCursors = 8;
    // Seek arguments.
    static constexpr int kLast = -1, kNext = -2, kPrevious = -3, kClear = -4;

    CNiffRead();
    ~CNiffRead();
    CNiffRead(const CNiffRead&) = delete;
    CNiffRead& operator=(const CNiffRead&) = delete;

    // 1 when loaded and indexed; 0 after a failure whose message was shown.
    // Throws std::ios_base::failure when the file cannot be opened or read.
    int Load(const std::string& path);
    // The same over bytes already in memory (the path names them in messages).
    int LoadBytes(std::vector<uint8_t> bytes, const std::string& path);

    // ---- Setup.
    int GetPartCount() const { return int(m_parts.size()); }
    NiffChunk GetPart(int n) const;
    int GetFontCount() const { return int(m_fonts.size()); }
    NiffChunk GetFont(int n) const;
    NiffChunk GetInfo() const { return m_info; }
    bool IsWide() const { return m_wide; }
    int GetUnitsCode() const { return m_unitsCode; }
    int GetUnitsCount() const { return m_unitsCount; }
    bool IsProducer() const { return m_producer; }
    int GetVersionIndex() const { return m_versionIndex; }
    // The text at a string-table offset; empty outside the table.
    std::string GetString(int64_t offset) const;
    // The string offset field of a fixed part at offset (4 bytes wide, 2 narrow); false past the chunk.
    bool GetStringOffset(const NiffChunk& chunk, size_t offset, int64_t& value) const;

    // ---- Index.
    int GetPageCount() const { return int(m_pages.size()); }
    int GetSystemCount(int page) const;
    int GetStaffCount(int page, int system) const;
    int GetStaffLineCount(int page, int system, int staff) const;
    const NiffPageRec* PageRec(int page) const;
    const NiffSystemRec* SystemRec(int page, int system) const;
    const NiffStaffRec* StaffRec(int page, int system, int staff) const;

    // ---- Cursors.
    int OpenCursor();
    int CloseCursor(int c);
    int CloneCursor(int c);
    int SeekPage(int c, int n);
    int SeekSystem(int c, int n);
    int SeekStaff(int c, int n);
    NiffChunk NextChunk(int c, int n);
    NiffChunk GetChunk(int c) const;
    void GetPageSize(int c, int32_t& width, int32_t& height) const;
    NiffRect GetSystemRect(int c) const;
    NiffRect GetStaffRect(int c) const;
    int GetPageIndex(int c) const;
    int GetSystemIndex(int c) const;
    int GetStaffIndex(int c) const;
    int GetStaffId(int c) const;
    NiffTag FindTagInChunk(int c, int id) const { return FindTag(GetChunk(c), id); }
    int GetPlacement(int c, int32_t& x, int32_t& y) const;

    // ---- Chunks and tags.
    bool IsId(const NiffChunk& chunk, const char* id) const;
    bool IsList(const NiffChunk& chunk, const char* type) const;
    NiffChunk NextChild(const NiffChunk& list, const NiffChunk& child) const;
    NiffTag NextTag(const NiffChunk& chunk, const NiffTag& tag) const;
    NiffTag FindTag(const NiffChunk& chunk, int id) const;
    static int NiffChunkIndex(const char* id);
    int ChunkIndex(const NiffChunk& chunk) const;
    // The table index and the fixed length of an id, or -1.
    int FindChunkLength(const char* id, int32_t& length) const;

    // Fixed-part fields at offsets from the chunk start; false past the chunk's data.
    bool FieldU8(const NiffChunk& chunk, size_t offset, int& value) const;
    bool FieldS8(const NiffChunk& chunk, size_t offset, int& value) const;
    bool FieldS16(const NiffChunk& chunk, size_t offset, int& value) const;
    // Tag data values; false when the tag's data is too short.
    bool TagU8(const NiffTag& tag, int index, int& value) const;
    bool TagS16(const NiffTag& tag, int index, int& value) const;
    // The four characters of tag data (an anchor); empty when too short.
    std::string TagId(const NiffTag& tag) const;
    // A zero-terminated text from offset to the chunk's end.
    std::string ChunkText(const NiffChunk& chunk, size_t offset) const;

    const std::vector<uint8_t>& Image() const { return m_image; }

private:
    struct Cursor {
        bool inUse = false;
        int page = -1;
        int system = -1;
        int staff = -1;
        NiffChunk chunk;
    };

    int Check(int code);
    void ReportError(int code) const;
    int CheckHeader(const std::vector<uint8_t>& bytes, uint64_t& imageSize) const;
    int ReadSetup();
    bool CheckVersion() const;
    int ReadUnits() const;
    int IndexData();
    int ComputeGeometry();
    int EstimateGeometry();
    void FixPageSizes();
    // The chunk at pos inside [.., limit): null when its header or data passes the limit.
    NiffChunk ChunkAt(size_t pos, size_t limit) const;
    // Whether every child of the list lies inside it.
    bool ChildrenFit(const NiffChunk& list) const;
    int FirstStaffIndex(int page, int system) const;
    const Cursor* Valid(int c) const;
    int SeekLevel(int current, int count, int n, bool& changed) const;

    std::string m_path;
    std::vector<uint8_t> m_image;
    NiffChunk m_setup, m_data, m_nnfo, m_clt, m_stbl, m_grup, m_info;
    int m_cltCount = 0;
    std::unordered_map<uint32_t, int> m_cltIndex;
    std::vector<NiffChunk> m_parts;
    std::vector<NiffChunk> m_fonts;
    std::vector<NiffPageRec> m_pages;
    std::vector<NiffSystemRec> m_systems;
    std::vector<NiffStaffRec> m_staves;
    std::array<Cursor, kMaxCursors> m_cursors{};
    int m_openCursors = 0;
    int m_versionIndex = -1;
    int m_unitsCode = 0;
    int m_unitsCount = 0;
    bool m_wide = false;
    bool m_producer = false;
};
