#pragma once
// A recognition run: one worker per progress row takes pages from the page
// list under the run lock, prepares them, recognises each with its own page
// recogniser into a page score of its own, and asks about failed pages; when
// every worker has ended, the page scores are merged into the score and the
// score is finished.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "recognition/driver/RecognitionResults.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/SignDriver.h"

class CRecogItem;
class CRecogList;
class CRecognitionRun;
class IRecognitionProgress;
struct ImageRecord;

// The page handed from the page loop to preparation and recognition.
struct RecogPageInfo {
    std::string fileName;
    int32_t pageIndex = 0; // the item's page number, used in texts
    const BITMAPINFOHEADER* imageHeader = nullptr;
    const ImageRecord* bilevel = nullptr;
    const ImageRecord* grey = nullptr;
    int32_t constant = 4;
    bool textOption = false;   // 515
    bool tupletOption = false; // 517
    int32_t retryAllowed = 1;
    int32_t skew = 0; // set when the first attempt was given up for rotation
    int32_t reserved = 0;
    CRecogItem* item = nullptr;
    bool newPart = false; // a group item came before this page
    // Paper of the page list's largest page: code 0 to 3 and orientation.
    int32_t paper = 0;
    bool landscape = false;
    bool waitCursor = false; // raised for this page and not yet lowered
};

// One worker: owns its page recogniser for its whole life.
class CRecogThread {
public:
    CRecogThread(CRecognitionRun& run, int index);
    ~CRecogThread();
    // The page loop; answers its result.
    uint8_t Run();

    CPageRecognizer& Recognizer() { return m_recognizer; }
    CRecognitionRun& GetRun() { return m_run; }
    int Index() const { return m_index; }

    const BITMAPINFOHEADER* imageHeader = nullptr;
    const ImageRecord* greyImage = nullptr;
    CPageScoreBuilder* builder = nullptr;
    uint8_t result = 0;

private:
    CRecognitionRun& m_run;
    int m_index;
    CPageRecognizer m_recognizer;
};

class CRecognitionRun {
public:
    // Recognises one page on a worker; answers 1 or 0 as the page recogniser does.
    using PageFunction = std::function<int(CRecogThread& worker, RecogPageInfo& info, IProgressJob* row)>;

    CRecognitionRun(CScore& score, CRecogList* pages, CWordDictionary* dictionary, const RecognitionOptions& options);
    ~CRecognitionRun();
    CRecognitionRun(const CRecognitionRun&) = delete;
    CRecognitionRun& operator=(const CRecognitionRun&) = delete;

    // The whole run; true when a worker started and the merge found a page score.
    bool RunRecognition(IRecognitionProgress& job);
    // The page loop of one worker.
    uint8_t RecognizePages(CRecogThread& worker);

    bool TakeNextPage(RecogPageInfo& info, CRecogThread& worker, bool skipped);
    bool PreparePage(RecogPageInfo& info, CRecogThread& worker);
    bool RetryRotated(RecogPageInfo& info, CRecogThread& worker, int skew);
    bool CompletePage(RecogPageInfo& info);

    void ResetProgressRow(int n);
    void CountFinishedPage();
    bool IsCancelled() const;
    void GetSummary(RecogSummary& summary) const { m_results.GetSummary(summary); }

    const RecognitionOptions& Options() const { return m_options; }
    CRecognitionResults& Results() { return m_results; }
    IRecognitionProgress* Job() const { return m_job; }
    int WorkersStarted() const { return m_workersStarted.load(); }
    // Pages each worker recognised (index: worker), for checks of the spread.
    std::vector<int> PagesByWorker() const;
    // Replaces the page recogniser's RecognizePage (tests, tools).
    void SetPageFunction(PageFunction function) { m_pageFunction = std::move(function); }
    // Stage replacements and the stage watcher of the sign driver; set before the run.
    SignDriverHooks& Hooks() { return m_hooks; }
    const SignDriverHooks& Hooks() const { return m_hooks; }

private:
    void EndWaitCursor(RecogPageInfo& info);
    // A page ends as failed: discarded, reported; false when the loop must stop.
    bool FailPage(CRecogThread& worker, RecogPageInfo& info, const std::string& label);
    void ShowPageReport(CRecogThread& worker);

    CScore& m_score;
    CRecogList* m_pages;
    RecognitionOptions m_options;
    CRecognitionResults m_results;
    IRecognitionProgress* m_job = nullptr;
    std::mutex m_lock;
    std::atomic<int> m_workersStarted{0};
    std::vector<int> m_pagesByWorker;
    PageFunction m_pageFunction;
    SignDriverHooks m_hooks;
};

class IPropertiesOwner;
// The recognition settings 513 to 547, read once at the start of a run.
RecognitionOptions ReadRecognitionOptions(const IPropertiesOwner& settings);

// The page label: the file name after its last "/" or "\", then ", p. " and the page index.
std::string PageLabel(const std::string& fileName, int pageIndex);
// The paper code (0 up to 11 inches on the longer side, 1 up to 11.7, 2 up
// to 14, 3 above) and whether the page lies landscape.
int PaperCode(double width, double height, bool* landscape);
// The corrected resolution of a page whose stated resolution is taken as
// wrong, or 0 when it stands (dots per inch from pixels per metre x 0.0254).
int CorrectedResolution(int width, int height, int32_t xPelsPerMeter, int32_t yPelsPerMeter);
// The turn of a retried page, in degrees clockwise on the screen, from the
// stave table's skew: it levels staves that fall or rise to the right.
double RetryAngle(int skew);
