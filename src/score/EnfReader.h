#pragma once
// Reading ENF score files: the record loop with its tag factory, the score
// header, and the record scan that tools use to look inside a file.
// CScore::LoadEnf and CScore::ReadBody (declared in Score.h) are defined
// beside these in EnfReader.cpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "score/ScoreObject.h"

class CEnfReadStream;
class CPart;
class CScore;

// Oldest version read here; older files need the reader of older versions.
constexpr uint16_t kFirstDirectEnfVersion = 512;
// Files of this version and later come from a newer program.
constexpr uint16_t kFirstUnreadableEnfVersion = 586;

// The object of a record tag, constructed with the record's id; null for a
// tag this program does not read (its record is skipped).
std::unique_ptr<CScoreObject> CreateObjectForTag(Tag tag, int32_t id);

// The record loop: from the stream's position to its end, one object per
// record of a known tag, appended to the list (the caller owns them). False
// when a record has length 0 or a body would read past the data; the
// objects read so far stay in the list for the caller to delete.
bool ReadScoreRecords(ScoreObjectList& objects, CEnfReadStream& stream);

// The score fields of the file header, after the magic and the version: the
// skipped score record header, the part ids and the fields themselves. The
// drum-track part id stays in the score for the placing of the parts.
// Throws CCorruptFileError when the data ends inside them.
void ReadScoreHeader(CScore& score, CEnfReadStream& stream, std::vector<int32_t>& partIds);

// Adds to the score the part of records as CPart::Write writes them, read and
// linked the way a file's parts are: what the structure does not hold goes,
// a broken structure is refused. Ids stay as written when asked. Null when
// nothing sound came of the records (the score is as it was).
CPart* AddPartFromRecords(CScore& score, const std::vector<uint8_t>& records, bool keepIds);

struct EnfRecordInfo {
    int32_t offset;
    Tag tag;
    uint16_t length;
    int32_t id;
    bool known;
};
// Walks the record headers as the record loop does, without reading bodies.
// False at a record of length 0 or a header cut by the end of the data.
bool ScanRecordHeaders(CEnfReadStream& stream, std::vector<EnfRecordInfo>& records);

// The loaded objects by id in one flat table (no allocation per object):
// a later object with the same id wins, and a dropped object's id finds nothing.
class CLoadedIds final : public IObjectsById {
public:
    void Build(const std::vector<int32_t>& ids, const ScoreObjectList& objects);
    void Clear();
    CScoreObject* Find(int32_t id) const override;
    // Unless a later object took its id; the id keeps its place, so that the
    // ids placed after it are still found.
    void Forget(int32_t id, const CScoreObject* object);

private:
    struct Slot {
        int32_t id = 0;
        bool used = false;
        CScoreObject* object = nullptr;
    };

    // The place of the id, or the free place where it would go.
    std::size_t PlaceOf(int32_t id) const;

    std::vector<Slot> m_slots;
    int m_bits = 4;
};
