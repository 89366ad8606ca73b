#pragma once
// The NIFF importer: one NIFF file becomes a new part of the score. The
// reader serves the file; the part builder makes every score object; the
// passes over each NIFF staff (signs, events, marks) live in
// NiffEvents.cpp and NiffMarks.cpp.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "import/niff/NiffRead.h"

class CEditTransaction;
class CNiffPartBuilder;
class CNoteChunk;
class CPart;
class CScore;
class CStemChunk;

// NIFF units to score units (9144 an inch).
struct NiffScale {
    int64_t numerator = 1;
    int64_t denominator = 1;
    int32_t Point(int64_t v) const;
    NiffRect Rect(const NiffRect& r) const;
};

// One staff's NIFF rectangle size against its score rectangle size.
struct NiffStaffRatio {
    int64_t niffWidth = 0, niffHeight = 0, scoreWidth = 0, scoreHeight = 0;
    int32_t MapX(int64_t x) const;
    int32_t MapY(int64_t y) const;
};

// Tie starts of the whole import.
struct CTieBegs {
    struct tie_beg {
        CNoteChunk* note;
        int direction;
        bool hidden;
    };
    std::vector<tie_beg> list;
    void AddTieBegin(CNoteChunk* note, int direction, bool hidden) { list.push_back({note, direction, hidden}); }
};

// Slur nodes of one staff by NIFF id.
struct CSlurData {
    struct data {
        CStemChunk* first = nullptr;
        CStemChunk* last = nullptr;
        int direction = 1;
        bool hidden = false;
    };
    std::map<int, data> map;
    void AddSlurStart(int id, CStemChunk* stem, int direction, bool hidden);
    void AddSlurEnd(int id, CStemChunk* stem);
};

// Trill records of one staff.
struct CTrilData {
    struct data {
        int32_t start = 0;
        int32_t end = -1;
        int accidental = 0;
        int id = -1;
        bool hidden = false;
    };
    std::vector<data> list;
};

class CNiffImport {
public:
    explicit CNiffImport(CScore& score);
    virtual ~CNiffImport();
    CNiffImport(const CNiffImport&) = delete;
    CNiffImport& operator=(const CNiffImport&) = delete;

    // 1 when a part was built (also when the conversion stopped part-way), 0 when nothing was.
    int Import(CEditTransaction* transaction, const std::string& path);
    // The same over bytes in memory (tests and the fuzzer); path names them in messages.
    int ImportBytes(CEditTransaction* transaction, std::vector<uint8_t> bytes, const std::string& path);

    CNiffRead& Reader() { return m_read; }
    CPart* GetPart() const { return m_part; }
    const std::vector<int>& FontStyleMap() const { return m_fontStyles; }

private:
    friend class CNiffImportTest;
    int Run(CEditTransaction* transaction);
    bool CheckLimits() const;
    void ImportPartsAndInfo();
    void ImportFonts();
    bool Convert();
    void SetPageFormat(int cursor);
    void ComputeMargins(int cursor, int32_t& left, int32_t& right);
    void AddSystem(int cursor);
    void AddStaff(int cursor);
    bool ConvertSystem(int cursor);
    bool ConvertBarlines(int cursor);
    NiffStaffRatio StaffRatio(int cursor) const;

    // Per-staff passes.
    void ConvertSigns(int cursor);
    void ConvertEvents(int cursor, bool gracePass, bool& graceSeen);
    void ConvertMarks(int cursor);
    void CreateSlurs();
    void CreateTrills();
    void ApplyTies();

    std::string m_fileName;
    CNiffRead m_read;
    CScore& m_score;
    CPart* m_part = nullptr;
    std::unique_ptr<CNiffPartBuilder> m_builder;
    NiffScale m_scale;
    CTieBegs m_tieBegs;
    CSlurData m_slurData;
    CTrilData m_trilData;
    std::map<int, std::string> m_lyricTexts;
    std::vector<int> m_fontStyles;
};
