/*
 * Collects the page scores of a run and turns them into one finished score. Builders are appended
 * as pages are taken, and a failed page's builder is discarded again. After the workers have
 * ended, the merge moves the page scores into the document's score and the finishing step mends
 * its parts, using the refused tuplet numbers the merge has filed by part. The builders stay in
 * the list after the merge, so the summary can still be read from them. The list has no lock of
 * its own: the run changes it under its lock.
 */
#include "recognition/driver/RecognitionResults.h"

#include <algorithm>
#include <cstdio>

#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/finish/BarMends.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/EditTransaction.h"

namespace {

constexpr uint32_t kSystemsFoundId = 63032;
constexpr uint32_t kLargestOnPageId = 63033;
constexpr uint32_t kLargestCountId = 63034;
constexpr uint32_t kSmallestOnPageId = 63035;
constexpr uint32_t kSmallestCountId = 63036;

// Fills the table text's "%i" places in order.
std::string FillNumbers(const std::string& format, std::initializer_list<int> values)
{
    std::string out;
    auto value = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // Without a value left, a further "%i" is copied as it stands, and surplus values are
        // dropped. "%i of %i" with 3 and 7 gives "3 of 7".
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'i' && value != values.end()) {
            out += std::to_string(*value++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

CRecognitionResults::CRecognitionResults(CScore& score, CWordDictionary* dictionary, const RecognitionOptions& options)
    : m_score(score), m_dictionary(dictionary), m_options(options)
{}

CRecognitionResults::~CRecognitionResults()
{
    // Destroys the builders from last to first, while the members they were given pointers to
    // still exist.
    while (!m_entries.empty())
        m_entries.pop_back();
}

CPageScoreBuilder* CRecognitionResults::CreatePageScore(bool newPart)
{
    CPageScoreBuilder::Options options;
    options.partLinking = m_options.partLinking;
    options.tripletsOnly = m_options.tripletsOnly;
    // The flag and the instrument table belong to this object and are shared by address, so a
    // builder must not outlive it. The flag is atomic because the builders serve different worker
    // threads.
    options.chordLibraryReported = &m_chordLibraryReported;
    options.dictionary = m_dictionary;
    options.instruments = &m_instruments;
    Entry entry;
    entry.builder = std::make_unique<CPageScoreBuilder>(options);
    entry.newPart = newPart;
    m_entries.push_back(std::move(entry));
    // The builder lives on the heap, so this pointer stays valid when the list grows or other
    // entries are erased.
    return m_entries.back().builder.get();
}

void CRecognitionResults::DiscardPageScore(CPageScoreBuilder* builder)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [builder](const Entry& e) { return e.builder.get() == builder; });
    if (found != m_entries.end())
        m_entries.erase(found);
}

CPageScoreBuilder* CRecognitionResults::At(int index) const
{
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].builder.get() : nullptr;
}

bool CRecognitionResults::MergeIntoScore()
{
    if (m_entries.empty())
        return false;
    const bool fromBottom = m_options.partLinking == 0;
    for (Entry& entry : m_entries) {
        std::unique_ptr<CScore> page = entry.builder->TakePageScore();
        if (!page)
            continue;
        // A page joining the last part takes its page images after the part's.
        const int parts = m_score.GetPartCount();
        // Counted before the merge, which may change the part's images. With 3 images in the last
        // part, a refused number on page index 0 of the joining page moves to index 3; a page that
        // starts a part keeps its indices.
        const int shift = entry.newPart || parts == 0 ? 0 : m_score.GetPart(parts - 1)->GetPageImages().Count();
        const bool hadPart = page->GetPartCount() > 0;
        m_score.MergePageScore(*page, entry.newPart, fromBottom ? 1 : 0);
        if (!hadPart || m_score.GetPartCount() == 0)
            continue;
        // After the merge the page's music is in the last part, so its refused numbers are filed
        // under that part's address.
        std::vector<RefusedTupletNumber>& refused = m_refused[m_score.GetPart(m_score.GetPartCount() - 1)];
        for (RefusedTupletNumber number : entry.builder->RefusedNumbers()) {
            number.place.pageIndex += shift;
            refused.push_back(number);
        }
    }
    // Numbering waits until the pages are merged, so that it covers the whole score in one
    // sequence. The counter is raised before use: at 10, the first object gets 11. Without a
    // counter the ids stay as they are.
    if (int32_t* counter = m_score.GetIdCounter()) {
        ScoreObjectList objects;
        for (int p = 0; p < m_score.GetPartCount(); ++p) {
            CPart* part = m_score.GetPart(p);
            part->CollectObjects(objects);
            // The collect walk leaves out the measures.
            CSystemManager& grid = part->GetSystemManager();
            for (int index = 0; index < grid.GetSystemCount(); ++index)
                for (int slot = 0; slot < grid.GetSystem(index)->GetMeasureCount(); ++slot)
                    if (CMeasure* measure = grid.GetSystem(index)->GetMeasure(slot))
                        objects.push_back(measure);
            grid.SetIdCounter(counter);
        }
        for (CScoreObject* object : objects)
            object->SetId(++*counter);
    }
    return true;
}

void CRecognitionResults::FinishScore(IProgressJob* row)
{
    m_score.SetParam(0, 1);
    if (row)
        row->BeginSubRange(1);
    InstallRecognisedBarMends();
    m_score.FinishRecognition(m_dictionary, row);
    for (int p = 0; p < m_score.GetPartCount(); ++p) {
        CPart* part = m_score.GetPart(p);
        CEditTransaction transaction(m_score.GetDocument(), nullptr, part->GetSystemManager().GetIdCounter());
        transaction.Begin(0);
        // Looked up with find, so a part without refused numbers adds no entry and is mended with
        // an empty list.
        const auto refused = m_refused.find(part);
        MendFinishedPart(*part, &transaction, m_options.tuplets, m_options.tripletsOnly,
                         refused == m_refused.end() ? std::vector<RefusedTupletNumber>{} : refused->second);
        transaction.End();
    }
    if (row) {
        row->Step();
        row->EndSubRange();
    }
}

void CRecognitionResults::GetSummary(RecogSummary& summary) const
{
    summary = RecogSummary{};
    int position = 0;
    for (const Entry& entry : m_entries) {
        // Counts page scores, including those without systems, so a reported page is a position in
        // the run and not a page number within an image file. Discarded pages take no position.
        ++position;
        const CPageScoreBuilder& b = *entry.builder;
        summary.systems += b.SystemsFound();
        summary.pages += b.PagesFinished();
        // A page without systems has no sizes to compare, but its finished pages have been added
        // above.
        if (b.SystemsFound() == 0)
            continue;
        if (b.SmallestSystem() < summary.smallest) {
            summary.smallest = b.SmallestSystem();
            summary.smallestCount = b.SmallestCount();
            summary.smallestPage = position;
        } else if (b.SmallestSystem() == summary.smallest) {
            // A tie adds up the counts and keeps the first page. Smallest size 2 found once on
            // page 1 and three times on page 4 gives count 4, page 1.
            summary.smallestCount += b.SmallestCount();
        }
        if (b.LargestSystem() > summary.largest) {
            summary.largest = b.LargestSystem();
            summary.largestCount = b.LargestCount();
            summary.largestPage = position;
        } else if (b.LargestSystem() == summary.largest) {
            summary.largestCount += b.LargestCount();
        }
    }
}

std::string FormatSummaryReport(const RecogSummary& s)
{
    std::string text = FillNumbers(LoadResString(kSystemsFoundId), {s.systems, s.pages});
    // A size found once is reported with its page, otherwise with its count: largest 12 on page 3
    // fills in 12 and 3, but 12 and 2 if two systems share it.
    text += s.largestCount == 1 ? FillNumbers(LoadResString(kLargestOnPageId), {s.largest, s.largestPage})
                                : FillNumbers(LoadResString(kLargestCountId), {s.largest, s.largestCount});
    text += s.smallestCount == 1 ? FillNumbers(LoadResString(kSmallestOnPageId), {s.smallest, s.smallestPage})
                                 : FillNumbers(LoadResString(kSmallestCountId), {s.smallest, s.smallestCount});
    return text;
}
