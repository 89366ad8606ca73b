#pragma once
// The page scores of a run with their builders, in page order; their merge
// into the document's score, its finishing, and the run's summary.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "recognition/finish/WornTuplets.h"
#include "recognition/page/PageRecognizer.h"
#include "score/records/InstrumentTable.h"

class CPageScoreBuilder;
class CPart;
class CScore;
class CWordDictionary;
class IProgressJob;

struct RecogSummary {
    int32_t systems = 0;
    int32_t pages = 0;
    int32_t largest = 0;
    int32_t largestCount = 0;
    int32_t largestPage = 0;
    int32_t smallest = 0x7FFFFFFF;
    int32_t smallestCount = 0;
    int32_t smallestPage = 0;
};

class CRecognitionResults {
public:
    CRecognitionResults(CScore& score, CWordDictionary* dictionary, const RecognitionOptions& options);
    ~CRecognitionResults();
    CRecognitionResults(const CRecognitionResults&) = delete;
    CRecognitionResults& operator=(const CRecognitionResults&) = delete;

    // A new page score with its builder, appended to the list; newPart: the
    // page starts a new part of the score.
    CPageScoreBuilder* CreatePageScore(bool newPart);
    void DiscardPageScore(CPageScoreBuilder* builder);
    // The page scores in list order into the score, then every object of the
    // score renumbered from the document's counter; false without a page score.
    bool MergeIntoScore();
    // The score marked as just recognised and finished, on the row.
    void FinishScore(IProgressJob* row);
    void GetSummary(RecogSummary& summary) const;
    int Count() const { return int(m_entries.size()); }
    CPageScoreBuilder* At(int index) const;
    CWordDictionary* Dictionary() const { return m_dictionary; }

private:
    struct Entry {
        std::unique_ptr<CPageScoreBuilder> builder;
        bool newPart = false;
    };
    CScore& m_score;
    CWordDictionary* m_dictionary;
    RecognitionOptions m_options;
    std::atomic<bool> m_chordLibraryReported{false};
    // Read once as the run is made; every page score starts from a copy.
    const CInstrumentTable m_instruments;
    std::vector<Entry> m_entries;
    // The tuplet numbers the builders left out, by the part their pages joined,
    // on its page-image numbering.
    std::unordered_map<const CPart*, std::vector<RefusedTupletNumber>> m_refused;
};

// The report text of the summary (strings 63032, then 63033 or 63034, then 63035 or 63036).
std::string FormatSummaryReport(const RecogSummary& summary);
