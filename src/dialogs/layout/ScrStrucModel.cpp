/*
 * Turns open score documents into a grid of documents, score parts, staves and voices, and turns
 * an edited grid back into descriptions of new documents. Fill makes each item its own source and
 * records in four maps what the ids stand for; the constructor then copies the grid as the
 * reference. BuildDocList walks the edited grid from left to right but resolves staff and voice
 * sources through the reference, whose parent links still tell where an item came from after the
 * grid was rearranged. The snapshot must therefore follow Fill and precede any edit.
 */
#include "dialogs/layout/ScrStrucModel.h"

#include "score/edit/ScoreDocModel.h"
#include "platform/StringTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/StaffVoices.h"
#include "score/SystemManager.h"

namespace {

// "Super System": the name of a score's only, unnamed part.
constexpr uint32_t kSuperSystemText = 24722;
// "Voice %1"
constexpr uint32_t kVoiceText = 97300;
// The colours of voices 1 to 4.
constexpr uint32_t kVoiceColourSetting = 1554;
constexpr int kVoiceCount = 4;

// Indexes directly instead of searching, which works because ids run from 0 in the order of
// appending. The id is still compared, so an item out of place gives null rather than a wrong
// parent.
const CScrStrucItem* ReferenceItem(const CScrStrucGrid& grid, int column, int32_t id)
{
    // The reference ids are dense: item n is at index n.
    if (id < 0 || id >= grid.Count(column))
        return nullptr;
    const CScrStrucItem& item = grid.Column(column)[static_cast<std::size_t>(id)];
    return item.id == id ? &item : nullptr;
}

} // namespace

// Tries source n first, then the voices in order; an n out of range, negative included, goes
// straight to the voices. The out parameters are written only when a score is found, and on the
// fallback they describe the voice's staff, not source n.
CScore* CScrStrucPart::SourceScore(int n, int* scorePartIndex, int* staffIndex) const
{
    const auto answer = [&](CScoreDocModel* document, int part, int staff) -> CScore* {
        if (scorePartIndex)
            *scorePartIndex = part;
        if (staffIndex)
            *staffIndex = staff;
        return document->GetScore();
    };
    if (n >= 0 && n < SourceCount()) {
        CScoreDocModel* document = documents[static_cast<std::size_t>(n)];
        if (document && document->GetScore())
            return answer(document, scorePartIndexes[static_cast<std::size_t>(n)],
                          staffIndexes[static_cast<std::size_t>(n)]);
    }
    for (const CScrStrucVoice& voice : voices)
        if (voice.document && voice.document->GetScore())
            return answer(voice.document, voice.scorePartIndex, voice.staffIndex);
    return nullptr;
}

CScrStrucModel::CScrStrucModel(CScrStrucGrid& grid, const std::vector<CScrStrucSource>& documents)
{
    Fill(grid, documents);
    TakeSnapshot(grid);
}

// Document, part and staff items share one running row that only a staff advances, so a document,
// its first part and that part's first staff start level. Two staves, the first with voices 1 and
// 2 and the second with voice 1, get rows 0 and 4, while their voices get rows 0, 1 and 2.
void CScrStrucModel::Fill(CScrStrucGrid& grid, const std::vector<CScrStrucSource>& documents)
{
    int row = 0;
    for (const CScrStrucSource& source : documents) {
        CScore* score = source.document ? source.document->GetScore() : nullptr;
        // A skipped source takes no id and no row, so document ids need not match positions in the
        // list.
        if (!score)
            continue;
        CScrStrucItem documentItem;
        documentItem.row = row;
        documentItem.lines = {source.title};
        // Read before Append takes the same id, so the item names itself as its source.
        documentItem.sources = {static_cast<int16_t>(grid.NextId(CScrStrucGrid::kDocuments))};
        const int n = grid.Append(CScrStrucGrid::kDocuments, documentItem);
        const int32_t documentId = grid.Column(CScrStrucGrid::kDocuments)[static_cast<std::size_t>(n)].id;
        // Only the pointer is kept, so the document must stay alive as long as lookups through
        // this map are used.
        m_documents[documentId] = source.document;
        for (int p = 0; p < score->GetPartCount(); ++p) {
            CPart* part = score->GetPart(p);
            CScrStrucItem partItem;
            partItem.row = row;
            partItem.parent = documentId;
            std::string name = part->GetName();
            // An unnamed part among several keeps its empty name.
            if (name.empty() && score->GetPartCount() == 1)
                name = LoadResString(kSuperSystemText);
            partItem.lines = {name};
            partItem.sources = {static_cast<int16_t>(grid.NextId(CScrStrucGrid::kScoreParts))};
            const int m = grid.Append(CScrStrucGrid::kScoreParts, partItem);
            const int32_t partId = grid.Column(CScrStrucGrid::kScoreParts)[static_cast<std::size_t>(m)].id;
            m_scoreParts[partId] = p;
            std::vector<uint16_t> masks;
            GetVoiceMasks(*part, masks);
            const CSystemManager& manager = part->GetSystemManager();
            for (int s = 0; s < manager.GetNonOssiaStaffCount(); ++s) {
                const CStaff* staff = manager.GetNonOssiaStaff(s);
                CScrStrucItem staffItem;
                staffItem.row = row;
                staffItem.parent = partId;
                staffItem.lines = {staff ? staff->GetName() : std::string()};
                staffItem.sources = {static_cast<int16_t>(grid.NextId(CScrStrucGrid::kParts))};
                const int k = grid.Append(CScrStrucGrid::kParts, staffItem);
                const int32_t staffId = grid.Column(CScrStrucGrid::kParts)[static_cast<std::size_t>(k)].id;
                m_staves[staffId] = s;
                // A staff past the end of the masks counts as having no voices but still gets its
                // own item.
                const uint16_t mask = s < static_cast<int>(masks.size()) ? masks[static_cast<std::size_t>(s)] : 0;
                for (int v = 0; v < kVoiceCount; ++v) {
                    // Bit v stands for the zero-based voice v: a mask of 5 gives items for v = 0
                    // and v = 2, labelled 1 and 3, while m_voices keeps 0 and 2.
                    if (!(mask & (1u << v)))
                        continue;
                    CScrStrucItem voiceItem;
                    const int32_t voiceId = grid.NextId(CScrStrucGrid::kVoices);
                    voiceItem.row = voiceId;
                    voiceItem.parent = staffId;
                    voiceItem.lines = {FormatResString(kVoiceText, {std::to_string(v + 1)})};
                    voiceItem.colour = static_cast<uint32_t>(
                        source.document->GetModelSetting(kVoiceColourSetting + static_cast<uint32_t>(v)));
                    voiceItem.sources = {static_cast<int16_t>(voiceId)};
                    grid.Append(CScrStrucGrid::kVoices, voiceItem);
                    m_voices[voiceId] = v;
                }
                // Leaves a row for each of the kVoiceCount voices a staff can have. A part without
                // staves does not advance it, so the next part starts on the same row.
                row += 4;
            }
        }
    }
    grid.RecountRows();
}

int CScrStrucModel::Lookup(const std::unordered_map<int32_t, int>& map, int32_t id)
{
    const auto found = map.find(id);
    return found == map.end() ? -1 : found->second;
}

CScoreDocModel* CScrStrucModel::DocumentOf(int32_t id) const
{
    const auto found = m_documents.find(id);
    return found == m_documents.end() ? nullptr : found->second;
}

int32_t CScrStrucModel::ReferenceParent(int column, int32_t id) const
{
    const CScrStrucItem* item = ReferenceItem(m_reference, column, id);
    return item ? item->parent : -1;
}

// Sources that cannot be resolved do not fail the call; they come through as -1 and null. Items
// are reached only by way of their parent's id, which is how those hanging from nothing drop out.
bool CScrStrucModel::BuildDocList(const CScrStrucGrid& grid, std::vector<CScrStrucDoc>& list) const
{
    using G = CScrStrucGrid;
    list.clear();
    // Children by parent id, in storage order, for one pass per column.
    const auto childrenByParent = [&grid](int column) {
        // Holds pointers into the grid's columns, so the grid must not change until the list is
        // built.
        std::unordered_map<int32_t, std::vector<const CScrStrucItem*>> children;
        for (const CScrStrucItem& item : grid.Column(column))
            children[item.parent].push_back(&item);
        return children;
    };
    const auto scoreParts = childrenByParent(G::kScoreParts);
    const auto parts = childrenByParent(G::kParts);
    const auto voices = childrenByParent(G::kVoices);
    const auto childrenOf = [](const auto& map, int32_t id) -> const std::vector<const CScrStrucItem*>* {
        const auto found = map.find(id);
        return found == map.end() ? nullptr : &found->second;
    };
    // A Score Parts source resolved to its part index and document.
    const auto resolveScorePart = [this](int source, int& partIndex, CScoreDocModel*& document) {
        // Sets both results or neither: if the document is missing, the part index goes back to
        // -1.
        partIndex = -1;
        document = nullptr;
        if (source < 0 || !ReferenceItem(m_reference, G::kScoreParts, source))
            return;
        partIndex = ScorePartOf(source);
        document = DocumentOf(ReferenceParent(G::kScoreParts, source));
        if (!document)
            partIndex = -1;
    };

    for (const CScrStrucItem& documentItem : grid.Column(G::kDocuments)) {
        // Added before its children are looked up, so a document item without score parts still
        // yields an empty description. The reference stays valid because the list grows again only
        // in the next round.
        CScrStrucDoc& doc = list.emplace_back();
        const auto* partItems = childrenOf(scoreParts, documentItem.id);
        if (!partItems)
            continue;
        for (const CScrStrucItem* scorePartItem : *partItems) {
            CScrStrucScorePart& scorePart = doc.scoreParts.emplace_back();
            scorePart.name = scorePartItem->Name();
            const auto* staffItems = childrenOf(parts, scorePartItem->id);
            if (!staffItems)
                continue;
            for (const CScrStrucItem* staffItem : *staffItems) {
                CScrStrucPart& part = scorePart.parts.emplace_back();
                // Each round adds one entry to all five lists, resolved or not, because
                // SourceScore uses one index for them all.
                for (std::size_t n = 0; n < staffItem->sources.size(); ++n) {
                    const int source = staffItem->sources[n];
                    int staff = -1, partIndex = -1, spanPart = -1;
                    CScoreDocModel* document = nullptr;
                    CScoreDocModel* spanDocument = nullptr;
                    // The span is looked up only when the staff source is not in the reference.
                    // With staff sources {5, -1} and score part sources {1, 2}, entry 0 takes
                    // staff 5 and its reference parent, while entry 1 has staff -1 and spans score
                    // part 2.
                    if (source >= 0 && ReferenceItem(m_reference, G::kParts, source)) {
                        const int32_t parentId = ReferenceParent(G::kParts, source);
                        resolveScorePart(parentId, partIndex, document);
                        staff = document ? StaffOf(source) : -1;
                    } else if (n < scorePartItem->sources.size()) {
                        resolveScorePart(scorePartItem->sources[n], spanPart, spanDocument);
                    }
                    part.staffIndexes.push_back(staff);
                    part.scorePartIndexes.push_back(partIndex);
                    part.documents.push_back(document);
                    part.spanScorePartIndexes.push_back(spanPart);
                    part.spanDocuments.push_back(spanDocument);
                }
                const auto* voiceItems = childrenOf(voices, staffItem->id);
                if (!voiceItems)
                    continue;
                for (const CScrStrucItem* voiceItem : *voiceItems) {
                    // A voice item without any source is left out, whereas a source the reference
                    // lacks still adds a voice with its default -1 and null fields.
                    const int source = voiceItem->FirstSource();
                    if (source < 0)
                        continue;
                    CScrStrucVoice voice;
                    if (ReferenceItem(m_reference, G::kVoices, source)) {
                        voice.voice = VoiceOf(source);
                        const int32_t staffId = ReferenceParent(G::kVoices, source);
                        voice.staffIndex = StaffOf(staffId);
                        // Climbs the reference from staff to score part to document. A failed step
                        // gives -1, which the next lookup rejects, so the chain ends in -1 and
                        // null.
                        resolveScorePart(ReferenceParent(G::kParts, staffId), voice.scorePartIndex, voice.document);
                    }
                    part.voices.push_back(voice);
                }
            }
        }
    }
    return true;
}
