/*
 * Builds a file from the inside out: each method returns finished bytes, which the caller nests
 * into the next larger piece. As a side effect the chunk methods fill a string table and a table
 * of fixed lengths, and Build writes both ahead of the pages. All pieces of a file must therefore
 * come from one writer, with Build called after them. Most settings are read by Build, but the
 * string offset width takes effect as each chunk is made and must be set first.
 */
#pragma once
// A small NIFF writer for the tests: RIFX chunks with pad bytes, the
// chunk-length table, the string table, tags, and a file of pages,
// systems and staves assembled from them.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// High byte first, keeping the low 16 bits: 600 becomes 02 58 and -1 becomes FF FF.
inline void Put16(Bytes& b, int v) {
    b.push_back(uint8_t((v >> 8) & 0xFF));
    b.push_back(uint8_t(v & 0xFF));
}

// Takes 64 bits so that both sizes and negative offsets fit the parameter; the low 32 bits are
// written, and -1 becomes four FF bytes.
inline void Put32(Bytes& b, int64_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t((v >> s) & 0xFF));
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A chunk: id, big-endian length, data and a pad byte after odd data.
inline Bytes RawChunk(const std::string& id, const Bytes& data) {
    Bytes out(id.begin(), id.end());
    // The length leaves out the header and the pad byte: 7 bytes of data store a 7 but occupy 8 +
    // 7 + 1 = 16 bytes.
    Put32(out, int64_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
    return out;
}

inline Bytes List(const std::string& type, const std::vector<Bytes>& children) {
    // The four letters of the type belong to the data, so a list without children has length 4.
    Bytes data(type.begin(), type.end());
    for (const Bytes& c : children) data.insert(data.end(), c.begin(), c.end());
    return RawChunk("LIST", data);
}

// A tag: id byte, length byte, data, a pad byte after odd data.
inline Bytes NTag(int id, const Bytes& data) {
    // The length is a single byte, so a tag can hold at most 255 bytes of data; the pad byte is
    // not counted.
    Bytes out{uint8_t(id), uint8_t(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
    return out;
}

inline Bytes Tag16(int id, std::initializer_list<int> values) {
    Bytes data;
    for (int v : values) Put16(data, v);
    return NTag(id, data);
}

inline Bytes Tag8(int id, std::initializer_list<int> values) {
    Bytes data;
    for (int v : values) data.push_back(uint8_t(v));
    return NTag(id, data);
}

inline Bytes TagId(int id, const std::string& chunk) { return NTag(id, Bytes(chunk.begin(), chunk.end())); }

// Six bytes in all: id 1, length 4, then x and y at 16 bits each.
inline Bytes Place(int x, int y) { return Tag16(1, {x, y}); }

struct NiffPartDef {
    std::string name;
    std::string abbreviation;
    int transposition = 0;
};

struct NiffFontDef {
    std::string name;
    int size = 240;  // twentieths of a point
    int style = 0;
};

class NiffWriter {
public:
    bool wide = false;
    std::string version = "6b";
    int unitsCode = 1;
    int unitsCount = 0;
    std::vector<NiffPartDef> parts{{"Piano", "Pno.", 0}};
    std::vector<NiffFontDef> fonts;
    std::vector<std::pair<std::string, std::string>> info;
    // When false, the table is still collected but Build leaves it out of the file.
    bool writeClt = true;
    bool writeStbl = true;
    // Extra chunk-length entries (an id and its fixed length) written first.
    std::vector<std::pair<std::string, int32_t>> extraClt;

    // The string table offset of a text (added once).
    int Str(const std::string& text) {
        auto found = m_strings.find(text);
        if (found != m_strings.end()) return found->second;
        // The offset is the table's size before the text goes in: "Piano" at 0, "Pno." at 6, the
        // next one at 11.
        const int at = int(m_stbl.size());
        m_stbl.insert(m_stbl.end(), text.begin(), text.end());
        m_stbl.push_back(0);
        m_strings[text] = at;
        return at;
    }

    // A string-offset field, 4 bytes wide or 2 narrow.
    void PutSO(Bytes& b, int offset) const {
        // An offset of -1 comes out as all FF bytes in either width, which the text chunks use for
        // "no text".
        if (wide) Put32(b, offset);
        else Put16(b, offset);
    }

    // A chunk with a fixed part and tags; its fixed length goes into the table.
    Bytes C(const std::string& id, const Bytes& fixed, const std::vector<Bytes>& tags = {}) {
        // The table has one length per id, and the first use sets it. A later chunk with another
        // length would have its tags looked for in the wrong place, so it throws; changing the
        // width between two text chunks does this, with 2 bytes against 4.
        auto [it, added] = m_clt.emplace(id, int32_t(fixed.size()));
        if (!added && it->second != int32_t(fixed.size())) throw std::logic_error("fixed length differs: " + id);
        // The map sorts by id, so the order of first use is kept separately for the table.
        if (added) m_cltOrder.push_back(id);
        Bytes data = fixed;
        for (const Bytes& t : tags) data.insert(data.end(), t.begin(), t.end());
        return RawChunk(id, data);
    }

    // ---- Staff chunks.
    Bytes Tmsl(int type, int x, int y, std::vector<Bytes> tags = {}) {
        // Placement always comes first, ahead of the caller's tags; with the type byte it makes
        // the 7 bytes of a plain time slice.
        tags.insert(tags.begin(), Place(x, y));
        return C("tmsl", {uint8_t(type)}, tags);
    }
    Bytes MeasureStart(int x, int y = 0) { return Tmsl(1, x, y); }
    Bytes Event(int x, int y = 0) { return Tmsl(2, x, y); }
    Bytes Stem(std::vector<Bytes> tags = {}) { return C("stem", {}, tags); }
    Bytes Note(int shape, int step, std::vector<Bytes> tags = {}) {
        // The step is signed, so -2 is stored as FE.
        return C("note", {uint8_t(shape), uint8_t(int8_t(step))}, tags);
    }
    Bytes Rest(int shape, std::vector<Bytes> tags = {}) { return C("rest", {uint8_t(shape)}, tags); }
    Bytes Barline(int type = 1) { return C("barl", {uint8_t(type)}); }
    Bytes Clef(int shape, int step, int octave, std::vector<Bytes> tags = {}) {
        return C("clef", {uint8_t(shape), uint8_t(int8_t(step)), uint8_t(octave)}, tags);
    }
    Bytes Key(int code, std::vector<Bytes> tags = {}) { return C("keys", {uint8_t(int8_t(code))}, tags); }
    Bytes Time(int top, int bottom, std::vector<Bytes> tags = {}) {
        return C("time", {uint8_t(top), uint8_t(bottom)}, tags);
    }
    Bytes S16Chunk(const std::string& id, int value, std::vector<Bytes> tags = {}) {
        Bytes f;
        Put16(f, value);
        return C(id, f, tags);
    }
    Bytes ByteChunk(const std::string& id, int value, std::vector<Bytes> tags = {}) {
        return C(id, {uint8_t(value)}, tags);
    }
    Bytes TextChunk(const std::string& id, const std::string& text, std::vector<Bytes> tags = {}) {
        Bytes f;
        // Str("") would add an empty entry with a valid offset, so an empty text is written as -1
        // instead.
        PutSO(f, text.empty() ? -1 : Str(text));
        return C(id, f, tags);
    }
    Bytes Lyric(const std::string& text, int verse, std::vector<Bytes> tags = {}) {
        Bytes f;
        PutSO(f, text.empty() ? -1 : Str(text));
        f.push_back(uint8_t(verse));
        return C("lyrc", f, tags);
    }
    Bytes Tempo(const std::string& text, int num, int den, int bpm, std::vector<Bytes> tags = {}) {
        Bytes f;
        PutSO(f, text.empty() ? -1 : Str(text));
        Put16(f, num);
        Put16(f, den);
        Put16(f, bpm);
        return C("tmpo", f, tags);
    }
    Bytes Grid(int rows, int strings, const std::string& frets, std::vector<Bytes> tags = {}) {
        Bytes f{uint8_t(rows), uint8_t(strings)};
        PutSO(f, Str(frets));
        return C("gtgr", f, tags);
    }
    Bytes Ending(int kind, const std::string& text) {
        Bytes f{uint8_t(kind)};
        // Unlike the text chunks, an empty text here still gets a real table offset.
        PutSO(f, Str(text));
        return C("altg", f);
    }

    // ---- Structure.
    Bytes StaffHeader(int x, int y, int width, int height, std::vector<Bytes> extra = {}) {
        // Everything is in tags and the fixed part is empty, so a shortened header made with C
        // must keep it empty too.
        std::vector<Bytes> tags{Place(x, y), Tag16(48, {width}), Tag16(17, {height})};
        tags.insert(tags.end(), extra.begin(), extra.end());
        return C("sthd", {}, tags);
    }
    Bytes Staff(const Bytes& header, const std::vector<Bytes>& chunks) {
        // The header has to be the first child, since readers of these files meet it before the
        // staff's music.
        std::vector<Bytes> children{header};
        children.insert(children.end(), chunks.begin(), chunks.end());
        return List("staf", children);
    }
    Bytes System(const std::vector<Bytes>& staves) {
        std::vector<Bytes> children{C("syhd", {})};
        children.insert(children.end(), staves.begin(), staves.end());
        return List("syst", children);
    }
    Bytes Page(int width, int height, const std::vector<Bytes>& systems) {
        std::vector<Bytes> children{C("pghd", {}, {Tag16(48, {width}), Tag16(17, {height})})};
        children.insert(children.end(), systems.begin(), systems.end());
        return List("page", children);
    }

    // The whole file around the pages.
    Bytes Build(const std::vector<Bytes>& pages) {
        Bytes nnfo(version.begin(), version.end());
        // The version fills exactly 8 bytes: "6b" is followed by six zeros, and anything longer is
        // cut. With the unit fields the chunk has 12 bytes.
        nnfo.resize(8, 0);
        nnfo.push_back(0);
        nnfo.push_back(uint8_t(unitsCode));
        Put16(nnfo, unitsCount);
        Bytes nnfoChunk = RawChunk("nnfo", nnfo);

        std::vector<Bytes> partChunks;
        for (const NiffPartDef& p : parts) {
            Bytes f;
            Put16(f, 0);
            PutSO(f, Str(p.name));
            PutSO(f, Str(p.abbreviation));
            f.push_back(1);
            f.push_back(0);
            f.push_back(0);
            // Last of the part's fixed bytes: 2 + 2 * 2 + 4 = 10 in all, or 14 with wide offsets.
            f.push_back(uint8_t(int8_t(p.transposition)));
            partChunks.push_back(C("part", f));
        }
        std::vector<Bytes> fontChunks;
        for (const NiffFontDef& fd : fonts) {
            Bytes f;
            PutSO(f, Str(fd.name));
            Put16(f, fd.size);
            Put16(f, 0);
            Put16(f, 0);
            // The odd byte makes the fixed part 9 or 11 long; the table stores that length without
            // the pad.
            f.push_back(uint8_t(fd.style));
            fontChunks.push_back(C("fntd", f));
        }
        std::vector<Bytes> infoChunks;
        for (const auto& [id, text] : info) {
            Bytes t(text.begin(), text.end());
            t.push_back(0);
            // Info texts are stored in place with a zero byte, outside both the string table and
            // the length table.
            infoChunks.push_back(RawChunk(id, t));
        }
        // Serialized only now, because the loops above still add the part and fntd lengths and
        // their names to the tables.
        Bytes clt;
        // Extra entries go first so that they precede the writer's own entry for the same id.
        for (const auto& [id, length] : extraClt) {
            clt.insert(clt.end(), id.begin(), id.end());
            Put32(clt, length);
        }
        for (const std::string& id : m_cltOrder) {
            clt.insert(clt.end(), id.begin(), id.end());
            Put32(clt, m_clt[id]);
        }
        std::vector<Bytes> setup{nnfoChunk};
        if (writeClt) setup.push_back(RawChunk("clt ", clt));
        if (writeStbl) setup.push_back(RawChunk("stbl", m_stbl));
        setup.push_back(List("prts", partChunks));
        setup.push_back(List("fnts", fontChunks));
        // Unlike prts and fnts, which are written even when empty, this list is left out when
        // there is nothing in it.
        if (!infoChunks.empty()) setup.push_back(List("INFO", infoChunks));
        Bytes form{'N', 'I', 'F', 'F'};
        Bytes body = Cat({form, List("setp", setup), List("data", pages)});
        Bytes out{'R', 'I', 'F', 'X'};
        // Counts from the form type to the end, so the whole file is 8 bytes longer than this
        // value.
        Put32(out, int64_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    std::map<std::string, int32_t> m_clt;
    std::vector<std::string> m_cltOrder;
    std::map<std::string, int> m_strings;
    Bytes m_stbl;
};
