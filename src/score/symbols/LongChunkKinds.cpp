// The data classes of the spanning symbols by tag: one line per kind.

#include <map>

#include "score/symbols/Beam.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Tuplet.h"

namespace {

// Drops the kind, because these data classes are constructed from an id alone. Its signature
// matches MakeWithKind, so one table column can hold either function.
template <class Data>
std::unique_ptr<CLongChunkData> Make(int32_t id, int32_t)
{
    return std::make_unique<Data>(id);
}

template <class Data>
std::unique_ptr<CLongChunkData> MakeWithKind(int32_t id, int32_t kind)
{
    return std::make_unique<Data>(id, kind);
}

struct DataClass {
    const char* tag;
    LongChunkDataMaker make;
};

// A class without a line here can still be created if RegisterLongChunkDataMaker supplies its
// maker at run time.
constexpr DataClass kDataClasses[] = {
    {"acc-", MakeWithKind<CAccelerandoChunkData>},
    {"al8-", MakeWithKind<CAll8ChunkData>},
    {"bea-", Make<CBeamChunkData>},
    {"cre-", MakeWithKind<CCrescendoChunkData>},
    {"dyn-", MakeWithKind<CHairpinChunkData>},
    {"gli-", Make<CGlissChunkData>},
    {"oss-", Make<COssiaChunkData>},
    {"ped-", MakeWithKind<CLongPedalChunkData>},
    {"slu-", Make<CSlurChunkData>},
    {"tie-", Make<CTieChunkData>},
    {"tre-", Make<CLongTremoloChunkData>},
    {"tri-", Make<CTrillChunkData>},
    {"tup-", Make<CTupletChunkData>},
};

// Built on the first call, so a registration made during static initialization would already find
// a constructed map.
std::map<Tag, LongChunkDataMaker>& RegisteredMakers()
{
    static std::map<Tag, LongChunkDataMaker> makers;
    return makers;
}

} // namespace

// A registered maker takes precedence over a built-in line with the same tag. Passing null erases
// the registration, after which the built-in line, if there is one, applies again. Tags that are
// not spanning data tags are ignored.
void RegisterLongChunkDataMaker(Tag tag, LongChunkDataMaker make)
{
    if (!IsSpanningDataTag(tag))
        return;
    if (make)
        RegisteredMakers()[tag] = make;
    else
        RegisteredMakers().erase(tag);
}

LongChunkDataMaker FindLongChunkDataMaker(Tag dataTag)
{
    if (!IsSpanningDataTag(dataTag))
        return nullptr;
    // Registrations are searched before the table; the reverse order would make it impossible to
    // replace a built-in class.
    if (const auto it = RegisteredMakers().find(dataTag); it != RegisteredMakers().end())
        return it->second;
    for (const DataClass& entry : kDataClasses)
        if (MakeTag(entry.tag) == dataTag)
            return entry.make;
    return nullptr;
}

std::unique_ptr<CLongChunkData> CreateLongChunkDataForTag(Tag tag, int32_t id, int32_t kind)
{
    const LongChunkDataMaker make = FindLongChunkDataMaker(tag);
    return make ? make(id, kind) : nullptr;
}

std::unique_ptr<CScoreObject> CreateLongChunkRecordObject(Tag tag, int32_t id)
{
    const char mark = SpanMark(tag);
    // The tag carries no kind, so 0 is passed; the pedal, for one, takes its real kind from the
    // record in Read.
    if (mark == span::kDataMark)
        return CreateLongChunkDataForTag(tag, id, 0);
    if (mark != span::kBeginMark && mark != span::kEndMark)
        return nullptr;
    // Markers of a family without its data class could never attach: skipped like it.
    const Tag dataTag = SpanTag(tag, span::kDataMark);
    if (!IsSpanningDataTag(dataTag) || !FindLongChunkDataMaker(dataTag))
        return nullptr;
    return std::make_unique<CLongChunkEnd>(tag, id);
}
