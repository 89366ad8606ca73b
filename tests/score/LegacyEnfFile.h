/*
 * Turns a nested description, from File down through parts, pages, lines and lists to elements,
 * into the bytes of an old ENF file. The helpers of Writer lay out element bodies for the version
 * it was built with, and Write then walks the tree and adds the surrounding records for that same
 * version. Elements and file must therefore come from writers of one version. No element carries a
 * length, so a body of the wrong size shifts everything after it. Strings are collected in a Pool
 * first, and elements refer to them by offset.
 */
#pragma once
// A writer of ENF files below version 512 for tests and fuzzing seeds: it
// lays out a small description (styles, pair table, parts, staves, pages,
// lines, element lists and string pools) as the older reader expects it.

#include <cstdint>
#include <string>
#include <vector>

namespace legacy {

using Bytes = std::vector<uint8_t>;

// Keeps the low eight bits only, so a -1 cast to unsigned goes out as 255.
inline void U8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
// High byte first, with anything above 16 bits dropped: 0x0104 gives 01 04, and -10 gives FF F6.
inline void U16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void U32(Bytes& b, uint32_t v)
{
    U16(b, v >> 16);
    U16(b, v & 0xFFFF);
}
// The count must not be negative, since the cast would turn it into a huge size.
inline void Zeros(Bytes& b, int n) { b.insert(b.end(), static_cast<std::size_t>(n), 0); }
// A 16-bit length, then the characters with no terminator; an empty text is just 00 00. Texts must
// stay below 65536 bytes, or the length no longer matches what follows it.
inline void Str(Bytes& b, const std::string& text)
{
    U16(b, static_cast<uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
}
// Low byte first, unlike U16; used for the style records and inside the string pool, while the
// rest of the file is high byte first.
inline void Le16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, each half low byte first: 400 gives 90 01 00 00.
inline void Le32(Bytes& b, uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}

struct Style {
    std::string name;
    int32_t height = 12;
    int32_t width = 5;
    std::string face = "Serif";
    uint32_t colour = 0;
};

// One element record; the body is laid out by the helpers below for the
// file's version.
struct Element {
    // Written as bare characters with no length. Its last character decides in WriteElement
    // whether the edges are written, so it must not be empty.
    std::string tag;
    int size = 1;
    // Reaches the file only from version 285 on; older element headers have no place for it.
    int flags = 0;
    int x = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    Bytes body;
};

// A string pool built front to back; offsets are counted from its end once
// it is complete, so texts are added first and their offsets taken after.
class Pool {
public:
    // A text with its flags byte in front; answers a handle for Offset.
    int AddText(const std::string& text, int style, uint8_t flags = 0)
    {
        // For a text of n characters the entry takes n + 6 bytes: flags, text, zero and two
        // little-endian words.
        bytes.push_back(flags);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        // Counted from the text length, the zero byte and six more: "Allegro" gives 7 + 1 + 6 =
        // 14.
        const int back = static_cast<int>(text.size()) + 1 + 6;
        // The point lies just behind the zero byte, at the first of the two words, and must be
        // taken before they are appended.
        const int point = static_cast<int>(bytes.size());
        Le16(bytes, static_cast<uint32_t>(back));
        Le16(bytes, static_cast<uint32_t>(style));
        points.push_back(point);
        return static_cast<int>(points.size()) - 1;
    }
    // Syllables with their flags: the first flags byte stands before the
    // text, each later one right after the 0x04 before its syllable.
    int AddLyric(const std::vector<std::pair<std::string, uint8_t>>& syllables)
    {
        std::string text;
        for (std::size_t i = 0; i < syllables.size(); ++i) {
            // The first syllable's flags do not go into the text; AddText puts them in front.
            // {"Hal", 0x0C}, {"", 0x0F}, {"lo", 0x01} becomes 0C, "Hal", 04 0F, 04 01, "lo": the
            // empty syllable leaves only its mark and flags.
            if (i > 0) {
                text.push_back('\x04');
                text.push_back(static_cast<char>(syllables[i].second));
            }
            text += syllables[i].first;
        }
        // An empty list still makes an entry, with an empty text and flags 0.
        return AddText(text, 1, syllables.empty() ? 0 : syllables[0].second);
    }
    // Depends on the present size, so a text added later changes the result for earlier handles.
    // "Allegro" alone has its point at 9 in 13 bytes and offset 4; adding "lo" brings 8 more bytes
    // and makes it 12.
    int Offset(int handle) const { return static_cast<int>(bytes.size()) - points[static_cast<std::size_t>(handle)]; }

    Bytes bytes;
    std::vector<int> points;
};

struct List {
    int left = 0;
    int right = 1000;
    // Written as it stands and not worked out from the elements, so whoever builds the list has to
    // set it.
    int declaredTotal = 0;
    std::vector<Element> elements; // up to and including `send`
    std::vector<Element> extra;    // read and dropped after `send`
    // Goes out only from version 266 on, with its size ahead of the elements and its bytes behind
    // them.
    Bytes pool;
};

struct Row {
    int staff = 0;
    int pair = 0;
    int y = 0;
};

struct Line {
    std::vector<Row> rows;
    std::vector<List> lists; // one per row
};

struct Page {
    int resolution = 300;
    std::string imagePath;
    int imageNumber = 1;
    std::vector<Line> lines;
};

struct Staff {
    // The default -1 goes out as FFFF, and only from version 276 on.
    int templateNumber = -1;
    std::string name = "Staff";
    std::string abbreviation = "St.";
    uint8_t programs[4] = {255, 255, 255, 255};
    int bracketing = 0;
};

struct Part {
    std::string name = "Part";
    // A new part already holds one default staff, so push_back would make a second one; use assign
    // or clear to set the number.
    std::vector<Staff> staves{Staff()};
    std::vector<Page> pages;
};

struct File {
    uint16_t version = 299;
    bool writeStyleBlock = true;
    std::vector<Style> styles;
    // Zero or more replaces the count in the file while the entries themselves are still all
    // written; -1 means the real size. This lets a test make the count and the table disagree.
    int styleCountOverride = -1;
    std::vector<std::pair<int, int>> pairs{{0, 48}};
    int pairCountOverride = -1;
    std::vector<std::string> instruments;
    std::string title = "Old Title";
    std::string composer = "Old Composer";
    std::vector<Part> parts;
};

// Holds nothing but the version, and its methods are const, so one writer can lay out any number
// of elements and files of that version.
class Writer {
public:
    explicit Writer(uint16_t version) : v(version) {}

    // Takes the version from the writer and not from the File, so the two should be given the same
    // number.
    Bytes Write(const File& file)
    {
        Bytes b{'E', 'N', 'F', ' '};
        U16(b, v);
        // Before 267 there is no style table at all, not even a count, so styles and
        // styleCountOverride have no effect.
        if (v >= 267) {
            U16(b, static_cast<uint32_t>(file.styleCountOverride >= 0 ? file.styleCountOverride
                                                                       : static_cast<int>(file.styles.size())));
            for (const Style& style : file.styles)
                WriteStyle(b, style);
        }
        const int pairCount = file.pairCountOverride >= 0 ? file.pairCountOverride : static_cast<int>(file.pairs.size());
        U16(b, static_cast<uint32_t>(pairCount));
        for (const auto& [a, c] : file.pairs) {
            U16(b, static_cast<uint32_t>(a));
            U16(b, static_cast<uint32_t>(c));
        }
        U16(b, static_cast<uint32_t>(file.instruments.size()));
        U16(b, 0);
        for (std::size_t i = 0; i < file.instruments.size(); ++i) {
            // An instrument is numbered by its place in the list, from 0.
            U16(b, static_cast<uint32_t>(i));
            Str(b, file.instruments[i]);
            // The short name is the first three characters, "Flu" for "Flute"; a shorter name is
            // used whole.
            Str(b, file.instruments[i].substr(0, 3));
            U16(b, 0);
            if (v < 276)
                Zeros(b, 4);
            U16(b, 0);
            U32(b, 0);
        }
        // Both branches put down two zero bytes, a word from 296 on and an empty string from 292
        // to 295; older files have nothing here.
        if (v >= 296)
            U16(b, 0);
        else if (v >= 292)
            Str(b, "");
        Zeros(b, 22);
        if (v < 276)
            OldBlock(b);
        U16(b, static_cast<uint32_t>(file.parts.size()));
        Str(b, file.title);
        Str(b, file.composer);
        // From here to the parts each threshold adds its own bytes, so newer versions pile them
        // up: 275 writes 2 + 2 + 5 = 9, and 299 writes 2 + 2 + 2 + 5 + 518 + 33 = 562.
        if (v >= 286)
            Zeros(b, 2);
        Zeros(b, 2);
        if (v >= 265)
            Zeros(b, 2);
        if (v >= 271) {
            U16(b, 3);
            Zeros(b, 3);
        }
        if (v >= 276)
            Zeros(b, 518);
        if (v >= 287)
            Zeros(b, 33);
        for (const Part& part : file.parts)
            WritePart(b, part);
        return b;
    }

    // ---- element bodies

    Element Simple(const std::string& tag, int x, int left = 0, int top = 0, int right = 10, int bottom = 10) const
    {
        // Files before 285 hold the origin in a byte: positions go into the edges.
        Element e;
        e.tag = tag;
        // The offset is folded into both edges and x stays 0: x = 700 gives edges 700 and 710,
        // where a one-byte origin would keep only 188.
        e.left = x + left;
        e.top = top;
        e.right = x + right;
        e.bottom = bottom;
        return e;
    }
    // Eight bytes at any version; code 132, w 0x13 and n 2 give 00 00 00 00 84 00 13 02.
    Element Barline(int x, int code = 0, int w = 0, int n = 0) const
    {
        Element e = Simple("barl", x);
        Zeros(e.body, 4);
        U8(e.body, static_cast<uint32_t>(code));
        Zeros(e.body, 1);
        U8(e.body, static_cast<uint32_t>(w));
        U8(e.body, static_cast<uint32_t>(n));
        return e;
    }
    // One byte longer than OneByte; which of the two to use depends on the tag, as nothing in the
    // file tells the body's size.
    Element ByteAndSkip(const std::string& tag, int x, int value, int bottom = 10) const
    {
        Element e = Simple(tag, x, 0, 0, 10, bottom);
        U8(e.body, static_cast<uint32_t>(value));
        Zeros(e.body, 1);
        return e;
    }
    Element OneByte(const std::string& tag, int x, int value) const
    {
        Element e = Simple(tag, x);
        U8(e.body, static_cast<uint32_t>(value));
        return e;
    }
    // The denominator is stored as the number itself: 3/4 gives 00 00 03 04.
    Element Time(int x, int numerator, int denominator) const
    {
        Element e = Simple("tmsg", x);
        Zeros(e.body, 2);
        U8(e.body, static_cast<uint32_t>(numerator));
        U8(e.body, static_cast<uint32_t>(denominator));
        return e;
    }
    Element Key(int x, int kind, int count) const
    {
        Element e = Simple("kysg", x);
        Zeros(e.body, 4);
        U8(e.body, static_cast<uint32_t>(kind));
        U8(e.body, static_cast<uint32_t>(count));
        Zeros(e.body, 1);
        return e;
    }
    Element Event(int x, int stringOffset = 0, bool grace = false) const
    {
        Element e = Simple(grace ? "grcn" : "vrte", x);
        Zeros(e.body, 6);
        // Without a pool there is no offset field either, so before 266 the argument is dropped.
        if (v >= 266)
            U16(e.body, static_cast<uint32_t>(stringOffset));
        return e;
    }
    Element Stem(int code, int dots, int flags, int voice, std::vector<uint8_t> art = {}, int top = 0,
                 int bottom = 10) const
    {
        // Brings the list to exactly six entries, so that art[0] to art[5] exist whatever the
        // caller passed; missing ones become 0 and surplus ones are cut.
        art.resize(6, 0);
        Element e = Simple("stem", 0, 0, top, 10, bottom);
        U8(e.body, static_cast<uint32_t>(code));
        U8(e.body, static_cast<uint32_t>(dots));
        U8(e.body, static_cast<uint32_t>(flags));
        U8(e.body, static_cast<uint32_t>(voice));
        Zeros(e.body, 1);
        U8(e.body, art[0]);
        // Before 273 only art[0] is kept. The whole body grows with the version: 9 bytes before
        // 273, then 12, 15 from 289, 16 from 293 and 20 from 296.
        if (v < 273) {
            Zeros(e.body, 2);
        } else {
            for (int i = 1; i < 6; ++i)
                U8(e.body, art[static_cast<std::size_t>(i)]);
            if (v >= 289)
                Zeros(e.body, 3);
        }
        Zeros(e.body, 1);
        if (v >= 293)
            Zeros(e.body, 1);
        if (v >= 296)
            Zeros(e.body, 4);
        return e;
    }
    Element Note(int step, int accidental = 0) const
    {
        // Starts from a blank element rather than Simple, since a tag ending in ~ is written
        // without edges. The body has 6 bytes before 274, 8 up to 289 and 9 from 290.
        Element e;
        e.tag = "not~";
        Zeros(e.body, 1);
        U8(e.body, static_cast<uint32_t>(step));
        Zeros(e.body, 2);
        U8(e.body, static_cast<uint32_t>(accidental));
        Zeros(e.body, v < 290 ? 1 : 2);
        if (v >= 274)
            Zeros(e.body, 2);
        return e;
    }
    Element Text(int x, int stringOffset) const
    {
        Element e = Simple("text", x);
        // Unlike in Event, the offset is written at every version, so callers pass 0 where there
        // is no pool.
        U16(e.body, static_cast<uint32_t>(stringOffset));
        Zeros(e.body, 2);
        return e;
    }
    Element TempoMark(int x, int beat, int bpm) const
    {
        Element e = Simple("temk", x);
        U16(e.body, static_cast<uint32_t>(beat));
        U16(e.body, static_cast<uint32_t>(bpm));
        return e;
    }
    Element Temp(int x, int value) const
    {
        Element e = Simple("temp", x);
        U8(e.body, static_cast<uint32_t>(value));
        Zeros(e.body, 1);
        if (v >= 290)
            Zeros(e.body, 4);
        return e;
    }
    Element Arc(const std::string& tag, int group, int x, int left, int right, std::vector<int> points, int voice = -1) const
    {
        // Four points as eight words; an empty list gives eight zeros and a longer one is cut.
        points.resize(8, 0);
        Element e = Simple(tag, x, left, 0, right, 10);
        const bool slur = tag == "slur" || tag == "slu-";
        U16(e.body, static_cast<uint32_t>(group));
        Zeros(e.body, 1);
        for (int p : points)
            U16(e.body, static_cast<uint32_t>(p) & 0xFFFF);
        Zeros(e.body, 4);
        // Slurs and ties grow at different versions: a slur gains a word at 291 and a byte at 295,
        // a tie its voice word at 294. The common 23 bytes thus become 26 for a slur and 25 for a
        // tie at 299.
        if (slur && v >= 291)
            U16(e.body, 0);
        if (!slur && v >= 294)
            U16(e.body, static_cast<uint32_t>(voice) & 0xFFFF);
        if (slur && v >= 295)
            Zeros(e.body, 1);
        return e;
    }
    Element Span(const std::string& tag, int x, int left, int right, int value, int voice = -1) const
    {
        Element e = Simple(tag, x, left, 0, right, 10);
        // These two tags have a shorter body without the second word, and their value stays one
        // byte at every version.
        if (tag == "dyna" || tag == "tril") {
            U16(e.body, 1);
            U8(e.body, static_cast<uint32_t>(value));
            // The extra byte comes at 290 for one tag and at 292 for the other, so at 291 "dyna"
            // has 6 bytes and "tril" 5.
            if (tag == "dyna" ? v >= 290 : v >= 292)
                Zeros(e.body, 1);
            if (v >= 291)
                U16(e.body, static_cast<uint32_t>(voice) & 0xFFFF);
            return e;
        }
        U16(e.body, 1);
        U16(e.body, 0);
        // The value widens to a word at 278; before that only its low byte is kept.
        if (v < 278)
            U8(e.body, static_cast<uint32_t>(value));
        else
            U16(e.body, static_cast<uint32_t>(value));
        // The order of these additions matters: from 291 "cres" has the two zero bytes first and
        // the voice behind them, 10 bytes in all, while "all8" has the voice alone.
        if ((tag == "cres" || tag == "acct") && v >= 290)
            Zeros(e.body, 2);
        if (tag == "ritt" && v >= 297)
            Zeros(e.body, 2);
        if ((tag == "cres" || tag == "all8") && v >= 291)
            U16(e.body, static_cast<uint32_t>(voice) & 0xFFFF);
        return e;
    }
    Element Tuplet(int group, int numerator, int denominator) const
    {
        Element e = Simple("tupl", 0);
        U16(e.body, static_cast<uint32_t>(group));
        Zeros(e.body, 2);
        // Four more bytes stand between group and ratio from 280 on, moving numerator and
        // denominator from byte 4 to byte 8.
        if (v >= 280)
            Zeros(e.body, 4);
        U8(e.body, static_cast<uint32_t>(numerator));
        U8(e.body, static_cast<uint32_t>(denominator));
        Zeros(e.body, 4);
        return e;
    }
    // Carries the group number of the Tuplet it closes; with the ~ tag no edges are written.
    Element TupletEnd(int group) const
    {
        Element e;
        e.tag = "tup~";
        U16(e.body, static_cast<uint32_t>(group));
        Zeros(e.body, 6);
        return e;
    }
    Element Beam(int group, bool first) const
    {
        Element e;
        e.tag = first ? "beam" : "bea~";
        // Only the opening record has edges in the file, so only it gets a width.
        if (first) {
            e.left = 0;
            e.right = 10;
        }
        U16(e.body, static_cast<uint32_t>(group));
        Zeros(e.body, 2);
        if (first && v >= 280)
            Zeros(e.body, 4);
        return e;
    }
    Element LongPedal(int group, int x, int left, int right, int steps, int value) const
    {
        Element e = Simple("pedd", x, left, 0, right, 10);
        U16(e.body, static_cast<uint32_t>(group));
        if (v < 275)
            U8(e.body, static_cast<uint32_t>(steps));
        else
            U16(e.body, static_cast<uint32_t>(steps));
        U8(e.body, static_cast<uint32_t>(value));
        return e;
    }
    Element PedalStep(int group, int stepIndex, int value, int x) const
    {
        Element e;
        e.tag = "ped^";
        // Besides the wider step index, the order changes at 275, with x moving to the front.
        // Group 5, step 0, value 16, x 50 is 00 05 00 10 00 32 before and 00 32 00 05 00 00 10
        // after.
        if (v < 275) {
            U16(e.body, static_cast<uint32_t>(group));
            U8(e.body, static_cast<uint32_t>(stepIndex));
            U8(e.body, static_cast<uint32_t>(value));
            U16(e.body, static_cast<uint32_t>(x));
        } else {
            U16(e.body, static_cast<uint32_t>(x));
            U16(e.body, static_cast<uint32_t>(group));
            U16(e.body, static_cast<uint32_t>(stepIndex));
            U8(e.body, static_cast<uint32_t>(value));
        }
        return e;
    }
    Element Arpeggio(int group, int kindByte, int linked) const
    {
        Element e = Simple("arpg", 0);
        U16(e.body, static_cast<uint32_t>(group));
        U8(e.body, 0);
        U8(e.body, static_cast<uint32_t>(kindByte));
        U8(e.body, 0);
        // Exists only from 299 on; for older files the linked argument is lost.
        if (v >= 299)
            U8(e.body, static_cast<uint32_t>(linked));
        return e;
    }
    Element Chord(int x, const std::string& quality) const
    {
        Element e = Simple("guch", x);
        U8(e.body, 1);
        U8(e.body, 0);
        // The three strings vary in length, so the body does too: quality "m" makes 2 + 3 + 4 + 2
        // + 12 = 23 bytes.
        Str(e.body, quality);
        Str(e.body, "");
        Str(e.body, "");
        U8(e.body, 0x65);
        U8(e.body, 1);
        for (int i = 0; i < 6; ++i)
            U16(e.body, 0x10);
        return e;
    }
    Element Marker(const std::string& tag) const { return Simple(tag, 0); }

private:
    // Used once in the file header and once in each part, both only before 276. It takes 21 bytes
    // before 273 and 17 from then on.
    void OldBlock(Bytes& b) const
    {
        Zeros(b, 4);
        U16(b, 1);
        Zeros(b, 7);
        if (v < 273)
            Zeros(b, 4);
        Zeros(b, 4);
    }

    void WriteStyle(Bytes& b, const Style& style) const
    {
        // A fixed field padded with zeros. The copy does not check the length, so a name must fit
        // in 64 bytes, and the face below in 32. The whole record is 132 bytes.
        Bytes name(64, 0);
        std::copy(style.name.begin(), style.name.end(), name.begin());
        b.insert(b.end(), name.begin(), name.end());
        Le32(b, static_cast<uint32_t>(style.height));
        Le32(b, static_cast<uint32_t>(style.width));
        Le32(b, 0);
        Le32(b, 0);
        Le32(b, 400);
        Zeros(b, 8);
        Bytes face(32, 0);
        std::copy(style.face.begin(), style.face.end(), face.begin());
        b.insert(b.end(), face.begin(), face.end());
        Le32(b, style.colour);
        Le32(b, 0);
    }

    void WritePart(Bytes& b, const Part& part) const
    {
        Zeros(b, 4 + 22);
        if (v < 276)
            OldBlock(b);
        Zeros(b, 4);
        U16(b, static_cast<uint32_t>(part.staves.size()));
        // The staves are gone through twice, first for all the fixed records and then for all the
        // names, so the two loops cannot be merged.
        for (const Staff& staff : part.staves) {
            Zeros(b, 3);
            for (uint8_t program : staff.programs)
                U8(b, program);
            if (v < 273)
                Zeros(b, 4);
            Zeros(b, 2);
            U16(b, static_cast<uint32_t>(staff.bracketing));
        }
        for (const Staff& staff : part.staves) {
            if (v >= 276)
                U16(b, static_cast<uint32_t>(staff.templateNumber) & 0xFFFF);
            Str(b, staff.name);
            Str(b, staff.abbreviation);
        }
        // Forty records of zeros, 32 bytes each before 288 and 36 from then on: 1280 or 1440
        // bytes.
        if (v >= 276)
            Zeros(b, (v < 288 ? 32 : 36) * 40);
        if (v >= 282)
            Zeros(b, 3);
        if (v >= 283)
            Zeros(b, 1);
        Str(b, part.name);
        Str(b, "P.");
        U16(b, static_cast<uint32_t>(part.pages.size()));
        for (const Page& page : part.pages) {
            Zeros(b, 2);
            // Older page record: eleven words, the resolution in word 3.
            const uint32_t words[11] = {0, 0, 0, static_cast<uint32_t>(page.resolution), 0, 2550, 3300, 150, 150, 150, 150};
            for (uint32_t word : words)
                U16(b, word);
            Str(b, page.imagePath);
            U16(b, static_cast<uint32_t>(page.imageNumber));
            U16(b, static_cast<uint32_t>(page.lines.size()));
            for (const Line& line : page.lines)
                WriteLine(b, line);
        }
    }

    void WriteLine(Bytes& b, const Line& line) const
    {
        Zeros(b, 2 + 4);
        U16(b, static_cast<uint32_t>(line.rows.size()));
        for (const Row& row : line.rows) {
            U8(b, static_cast<uint32_t>(row.staff));
            Zeros(b, 1);
            U8(b, static_cast<uint32_t>(row.pair));
            Zeros(b, 4);
            if (v < 273)
                Zeros(b, 4);
            U16(b, static_cast<uint32_t>(row.y));
            Zeros(b, 2);
        }
        Zeros(b, 8 + 2);
        // Only the number of rows was written, so there must be exactly one list for each row, in
        // the same order.
        for (const List& list : line.lists)
            WriteList(b, list);
    }

    void WriteList(Bytes& b, const List& list) const
    {
        Zeros(b, 2);
        U16(b, static_cast<uint32_t>(list.left));
        Zeros(b, 2);
        U16(b, static_cast<uint32_t>(list.right));
        Zeros(b, 2);
        if (v >= 279)
            Zeros(b, 2);
        Zeros(b, 4);
        Zeros(b, 6);
        U16(b, static_cast<uint32_t>(list.declaredTotal));
        // Size here, bytes after the last element: both tests must use the same version, or the
        // reader would lose its place.
        if (v >= 266)
            U16(b, static_cast<uint32_t>(list.pool.size()));
        for (const Element& e : list.elements)
            WriteElement(b, e);
        // Nothing in the file sets these apart from the elements before them except that they
        // stand after `send`.
        for (const Element& e : list.extra)
            WriteElement(b, e);
        if (v >= 266)
            b.insert(b.end(), list.pool.begin(), list.pool.end());
    }

    void WriteElement(Bytes& b, const Element& e) const
    {
        b.insert(b.end(), e.tag.begin(), e.tag.end());
        // Before 285 the header is tag, seven bits of size and a one-byte x; from 285 size, flags
        // and a 16-bit x follow the tag, two bytes more.
        if (v < 285) {
            U8(b, static_cast<uint32_t>(e.size) & 0x7F);
            U8(b, static_cast<uint32_t>(e.x));
        } else {
            U8(b, static_cast<uint32_t>(e.size));
            U8(b, static_cast<uint32_t>(e.flags));
            U16(b, static_cast<uint32_t>(e.x));
        }
        const char last = e.tag.back();
        // Tags ending in ~ or ^ go straight from header to body.
        if (last != '~' && last != '^') {
            for (int edge : {e.left, e.top, e.right, e.bottom})
                U16(b, static_cast<uint32_t>(edge) & 0xFFFF);
        }
        b.insert(b.end(), e.body.begin(), e.body.end());
    }

    uint16_t v;
};

// A file of two parts with two lines of two staves; with spans, every
// converted tag in the first staff.
inline File SampleFile(uint16_t version, bool spans)
{
    Writer w(version);
    Pool pool;
    // Both texts must be in the pool before an offset is asked for. The finished pool has 28
    // bytes, with the lyric at offset 17 and "Allegro" at 4.
    const int lyric = pool.AddLyric({{"Hal", 0x0C}, {"", 0x0F}, {"lo", 0x01}});
    const int text = pool.AddText("Allegro", 2);
    List first;
    // Files before 266 have no string pool.
    const bool pooled = version >= 266;
    first.elements = {w.Simple("sbeg", 0), w.ByteAndSkip("clef", 5, 2), w.Key(20, 16, 2), w.Time(40, 3, 4),
                      w.Event(100, pooled ? pool.Offset(lyric) : 0),
                      w.Stem(4, 1, 0x08, 1, {0xC0, 0x80, 0xC0, 0x80, 0x03, 0x02}), w.Note(4, 128),
                      w.Text(120, pooled ? pool.Offset(text) : 0)};
    if (spans) {
        // Records that belong together share a group number: 3 for the tie, 7 for the beam, 9 for
        // the tuplet, 4 for the arpeggio and 5 for the pedal and its step.
        const Element more[] = {
            w.Arc("tieb", 3, 0, 0, 10, {0, 0, 0, 5, 10, 5, 10, 0}), w.Beam(7, true), w.Tuplet(9, 3, 2),
            w.Arpeggio(4, 1, 0), w.Event(150), w.Stem(4, 0, 8, 0), w.Note(0), w.Arc("tie-", 3, 0, 0, 10, {}),
            w.Beam(7, false), w.TupletEnd(9), w.Arpeggio(4, 0, 1), w.Stem(12, 0, 0, 0),
            w.Arc("slur", 1, 40, 0, 100, {0, 0, 30, -10, 70, -10, 100, 0}), w.Span("dyna", 40, 0, 100, 1, 2),
            w.Span("cres", 40, 0, 100, 1), w.Span("all8", 40, 0, 100, 4096), w.Span("acct", 40, 0, 100, 4),
            w.Span("ritt", 40, 0, 100, 0), w.Span("tril", 40, 0, 100, 2), w.LongPedal(5, 40, 0, 100, 3, 16),
            w.PedalStep(5, 0, 16, 50), w.ByteAndSkip("dyns", 60, 5), w.Temp(60, 2), w.OneByte("pedl", 60, 1),
            w.OneByte("brth", 60, 1), w.OneByte("fing", 60, 3), w.Chord(60, "m"), w.TempoMark(60, 0x0104, 96),
            w.ByteAndSkip("repe", 60, 3), w.ByteAndSkip("repe", 800, 10)};
        first.elements.insert(first.elements.end(), std::begin(more), std::end(more));
    }
    first.elements.push_back(w.Barline(500, 132, 0x13, 2));
    first.elements.push_back(w.Event(600));
    first.elements.push_back(w.Stem(4, 0, 0, 0));
    first.elements.push_back(w.Simple("send", 0));
    first.extra = {w.ByteAndSkip("clef", 10, 1)};
    // Taken after `send` is in, so it counts that too but not the extra clef: 12 elements without
    // spans and 42 with them.
    first.declaredTotal = static_cast<int>(first.elements.size());
    first.pool = pool.bytes;
    List second;
    second.elements = {w.Simple("sbeg", 0), w.ByteAndSkip("clef", 5, 3), w.Event(700), w.Stem(5, 0, 0x08, 0),
                       w.Note(2), w.Simple("send", 0)};

    File file;
    file.version = version;
    file.styles = {{"first", 14, 6, "A"}, {"second", 16, 7, "B"}, {"third", 18, 8, "C"}};
    file.instruments = {"Flute"};
    file.pairs = {{0, 48}, {0, 64}};
    Part part;
    part.staves.assign(2, Staff());
    // The first staff keeps -1, so both a set and an unset template number occur in the file.
    part.staves[1].templateNumber = 0;
    Page page;
    page.imagePath = "C:\\scans\\page.tif";
    Line line;
    line.rows = {{0, 0, 100}, {1, 1, 300}};
    line.lists = {first, second};
    // The same line twice and the same part twice: each list is written four times, eight lists in
    // all.
    page.lines = {line, line};
    part.pages = {page};
    file.parts = {part, part};
    return file;
}

} // namespace legacy
