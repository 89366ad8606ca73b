/*
 * Runs the recognition of a page list on several worker threads and then builds the score on the
 * calling thread. The workers draw pages from one shared cursor; taking, preparing and completing
 * a page happen under the run's lock, and the recognition itself runs outside it. A page that
 * fails but reports a skew is turned and tried once more, and other failures are put to the user,
 * who may stop the run. Merging and finishing start after the workers have been joined, because
 * they use the page scores without locking.
 */
#include "recognition/driver/RecognitionRun.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "images/ImageConvert.h"
#include "images/ImageRecord.h"
#include "images/ImageRotate.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"

namespace {

constexpr uint32_t kRunTextId = 258;
constexpr uint32_t kPostprocessTextId = 272;
constexpr uint32_t kPageFailedId = 24596;
constexpr uint32_t kWarningId = 24597;
constexpr uint32_t kErrorCaptionId = 24642;
// Our own texts: a page that ended on an internal limit or out of memory.
constexpr uint32_t kPageStoppedId = 93300;
constexpr uint32_t kPageOutOfMemoryId = 93301;

} // namespace

// Cuts at the last slash of either kind, so "scans/a.png" with page 2 gives "a.png, p. 2".
std::string PageLabel(const std::string& fileName, int pageIndex)
{
    const size_t cut = fileName.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    return name + ", p. " + std::to_string(pageIndex);
}

// Classifies by the longer side, so turning the paper does not change the code: 8.5 by 11 and 11
// by 8.5 both give 0, the second as landscape. A square counts as upright, and the unmeasured size
// 0 by 0 gives 0.
int PaperCode(double width, double height, bool* landscape)
{
    if (landscape)
        *landscape = height < width;
    const double longer = std::max(width, height);
    if (longer <= 11.0)
        return 0;
    if (longer <= 11.7)
        return 1;
    if (longer <= 14.0)
        return 2;
    return 3;
}

// Returns a replacement resolution in dpi, or 0 to keep the stated one. It acts on pages below 200
// dpi that would be at least 8.5 inches wide, and picks the resolution at which the page still
// covers 8 by 10.5 inches.
int CorrectedResolution(int width, int height, int32_t xPelsPerMeter, int32_t yPelsPerMeter)
{
    const double x = xPelsPerMeter * 0.0254;
    const double y = yPelsPerMeter * 0.0254;
    const double e = std::trunc((x + y) / 2 + 0.5);
    // Without a resolution the page counts as 300 dpi and is left as it is.
    if (!(e >= 1) || width <= 0 || height <= 0)
        return 0;
    if (e >= 200 || width / e < 8.5)
        return 0;
    // 1700 by 2200 pixels at 96 dpi would be 17.7 inches wide. The height allows 2200 / 10.5 =
    // 209.5 and the width 1700 / 8 = 212.5; the smaller, truncated, gives 209.
    const double r = std::trunc(e * std::min(height / e / 10.5, width / e / 8));
    return r >= 1 && r < 100000 ? int(r) : 0;
}

// Turns a page clockwise on the screen by angle degrees, whatever its kind:
// the library turns a bilevel page with white fill the other way round.
static int TurnClockwise(ImageRecord* page, double angle)
{
    return RotateImageInPlace(page, GetImageKind(page) == IMAGE_BILEVEL ? -angle : angle);
}

// Takes the skew as a slope of 1 in skew, so larger values mean smaller angles: 20 gives about
// -2.86 degrees. Zero has no slope and is answered before the division.
double RetryAngle(int skew)
{
    return skew ? -std::atan(1.0 / skew) * 57.29577950560105 : 0.0;
}

// ---------------------------------------------------------------- worker

CRecogThread::CRecogThread(CRecognitionRun& run, int index) : m_run(run), m_index(index)
{
    m_recognizer.owner = this;
    m_recognizer.options = run.Options();
}

CRecogThread::~CRecogThread() = default;

uint8_t CRecogThread::Run()
{
    try {
        result = m_run.RecognizePages(*this);
    } catch (...) {
        result = 0;
    }
    return result;
}

// ---------------------------------------------------------------- run

CRecognitionRun::CRecognitionRun(CScore& score, CRecogList* pages, CWordDictionary* dictionary,
                                 const RecognitionOptions& options)
    : m_score(score), m_pages(pages), m_options(options), m_results(score, dictionary, options)
{}

CRecognitionRun::~CRecognitionRun() = default;

bool CRecognitionRun::IsCancelled() const
{
    return m_job && m_job->IsCancelled();
}

void CRecognitionRun::ResetProgressRow(int n)
{
    if (m_job)
        m_job->ResetRow(n);
}

void CRecognitionRun::CountFinishedPage()
{
    if (m_job)
        m_job->CountFinishedPage();
}

std::vector<int> CRecognitionRun::PagesByWorker() const
{
    return m_pagesByWorker;
}

namespace {

// Each page allocates and frees images of many megabytes in its worker. By
// default the allocator gives the freed top of a worker's heap back to the
// system at once and maps the next page's images afresh, and every page then
// pays the faults on memory it had a moment before: keep up to 32 MB free per
// heap, and take blocks of up to 32 MB from the heaps.
void KeepPageMemory()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    // The settings hold for the whole process, so one call serves later runs too. Setting them
    // also turns off glibc's own adjustment of these thresholds.
    std::call_once(once, [] {
        constexpr int kKeptBytes = 32 * 1024 * 1024;
        mallopt(M_MMAP_THRESHOLD, kKeptBytes);
        mallopt(M_TRIM_THRESHOLD, kKeptBytes);
    });
#endif
}

} // namespace

// Returns false when there is no list, when no worker could start or when no page score is left to
// merge. The cancel flag is not read here, so pages finished before a cancel are still merged.
bool CRecognitionRun::RunRecognition(IRecognitionProgress& job)
{
    if (!m_pages)
        return false;
    KeepPageMemory();
    m_job = &job;
    m_pages->ResetCursor();
    job.SetText(LoadResString(kRunTextId));
    const int workers = std::max(1, job.GetRowCount());
    m_pagesByWorker.assign(size_t(workers), 0);
    std::vector<std::unique_ptr<CRecogThread>> threads;
    std::vector<std::thread> running;
    for (int i = 0; i < workers; ++i) {
        try {
            auto worker = std::make_unique<CRecogThread>(*this, i);
            CRecogThread* body = worker.get();
            // The thread works on a bare pointer, so the worker objects are kept until the joins
            // below are done.
            running.emplace_back([body] { body->Run(); });
            threads.push_back(std::move(worker));
            ++m_workersStarted;
        } catch (const std::system_error&) {
            // A worker that cannot start is not waited for.
        } catch (const std::bad_alloc&) {}
    }
    for (std::thread& t : running)
        t.join();
    threads.clear();
    // Fewer workers than rows are enough, because pages come from the shared cursor: three out of
    // four still work through the whole list.
    if (m_workersStarted == 0)
        return false;
    if (!m_results.MergeIntoScore())
        return false;
    // From here the job shows one unit of finishing work instead of the page count. Row 0 is free
    // again, as its worker has ended.
    job.SetFinishedPages(0, 1);
    job.RestartTimer();
    job.ResetRow(0);
    job.SetText(LoadResString(kPostprocessTextId));
    m_results.FinishScore(job.GetRow(0));
    return true;
}

// The flag in the page info pairs each raise with one lower, so a second call for the same page
// does nothing.
void CRecognitionRun::EndWaitCursor(RecogPageInfo& info)
{
    if (info.waitCursor && m_job)
        m_job->EndWaitCursor();
    info.waitCursor = false;
}

// Called with the run's lock held, so the messages of two workers do not mix; the others wait when
// they next need the lock. The report is emptied because the recogniser goes on to the next page.
void CRecognitionRun::ShowPageReport(CRecogThread& worker)
{
    PageReport& report = worker.Recognizer().report;
    for (const PageReportEntry& entry : report.entries)
        ShowMessageText(entry.text,
                        MB_OK | (entry.caption == LoadResString(kErrorCaptionId) ? MB_ICONERROR : MB_ICONWARNING),
                        entry.caption);
    report.Clear();
}

// Removes the page's score from the results and asks whether to go on; false means stop. After a
// cancel the question is left out.
bool CRecognitionRun::FailPage(CRecogThread& worker, RecogPageInfo& info, const std::string& label)
{
    if (worker.builder) {
        // The part is released first, since discarding destroys the builder.
        worker.builder->ReleasePart();
        m_results.DiscardPageScore(worker.builder);
        worker.builder = nullptr;
    }
    EndWaitCursor(info);
    info.item = nullptr;
    if (IsCancelled())
        return false;
    const std::string text = LoadResString(kPageFailedId) + label;
    return ShowMessageText(text, MB_OKCANCEL | MB_ICONWARNING, LoadResString(kWarningId)) != IDCANCEL;
}

// One worker's loop over the pages: 1 when the list is used up, 0 when the run is to stop. The
// lock is held from taking a page until its recognition, and again from the end of recognition
// into the next round.
uint8_t CRecognitionRun::RecognizePages(CRecogThread& worker)
{
    const int w = worker.Index();
    std::unique_lock lock(m_lock);
    ResetProgressRow(w);
    uint8_t result = 1;
    bool retry = false;
    RecogPageInfo info;
    for (;;) {
        bool prepared = false;
        if (!retry) {
            prepared = TakeNextPage(info, worker, false);
            // No item means the end of the list. An item that could not be prepared goes on and
            // ends as a failed page below.
            if (!prepared && !info.item)
                break;
            // Made under the same hold of the lock that took the page, so the page scores stand in
            // list order whichever worker finishes first.
            worker.builder = m_results.CreatePageScore(info.newPart);
            if (!worker.builder) {
                EndWaitCursor(info);
                return 0;
            }
            worker.builder->CreatePart();
        } else {
            prepared = RetryRotated(info, worker, info.skew);
        }
        const std::string label = PageLabel(info.fileName, info.pageIndex);
        if (m_job)
            m_job->SetRowText(w, label);
        // Cleared after the turn has used it, so that a value found after recognition comes from
        // this attempt. With retryAllowed at 0 on the second attempt, a page is turned at most
        // once.
        info.skew = 0;
        info.retryAllowed = retry ? 0 : 1;
        retry = false;
        int recognised = 0;
        if (prepared) {
            IProgressJob* row = m_job ? m_job->GetRow(w) : nullptr;
            lock.unlock();
            try {
                recognised =
                    m_pageFunction ? m_pageFunction(worker, info, row) : worker.Recognizer().RecognizePage(info, row);
            } catch (const std::bad_alloc&) {
                worker.Recognizer().report.Add(LoadResString(kPageOutOfMemoryId), LoadResString(kErrorCaptionId));
                recognised = 0;
                // Without a skew, a page that ended in an exception is not tried again.
                info.skew = 0;
            } catch (...) {
                worker.Recognizer().report.Add(LoadResString(kPageStoppedId), LoadResString(kErrorCaptionId));
                recognised = 0;
                info.skew = 0;
            }
            lock.lock();
            ShowPageReport(worker);
        }
        if (recognised) {
            ++m_pagesByWorker[size_t(w)];
            CountFinishedPage();
            CompletePage(info);
            // The worker lets go of the builder, but the results keep it for the merge.
            worker.builder->ReleasePart();
            worker.builder = nullptr;
        } else if (prepared && info.skew != 0 && info.retryAllowed) {
            // Item, builder and wait cursor are all kept for the second attempt, which continues
            // with the same page score.
            retry = true;
        } else if (!FailPage(worker, info, label)) {
            // Sets the flag shared by the whole job, so that the other workers see the cancel too.
            if (m_job)
                m_job->CancelAll();
            return 0;
        }
        result = 1;
    }
    return result;
}

// ---------------------------------------------------------------- preparation

bool CRecognitionRun::TakeNextPage(RecogPageInfo& info, CRecogThread& worker, bool skipped)
{
    CRecogItem* item = nullptr;
    for (;;) {
        info = RecogPageInfo{};
        // Set again in each round because the info has just been reset. For page A, a group, then
        // page B, B is marked as starting a new part; several groups in a row still start one.
        info.newPart = skipped;
        info.textOption = m_options.text;
        info.tupletOption = m_options.tuplets;
        info.retryAllowed = 1;
        info.skew = 0;
        item = m_pages ? m_pages->GetNext() : nullptr;
        if (!item)
            return false;
        // Only a group item starts a new part; a page whose images fail is a failed page.
        if (!item->IsGroup())
            break;
        skipped = true;
    }
    info.item = item;
    info.fileName = item->FileName();
    info.pageIndex = item->PageNumber();
    return PreparePage(info, worker);
}

bool CRecognitionRun::PreparePage(RecogPageInfo& info, CRecogThread& worker)
{
    CRecogItem* item = info.item;
    if (!item)
        return false;
    // Images that are already loaded stay as they are, which lets a turned page pass through here
    // again.
    if (item->IsGroup() || !item->LoadImages(true, true))
        return false;
    ImageRecord* bilevel = item->Bilevel();
    ImageRecord* grey = item->Grey();
    // The engine takes the grey page inverted, once however often the page is prepared.
    if (!item->greyInverted) {
        InvertImage(grey);
        item->greyInverted = true;
    }
    info.imageHeader = GetImageHeader(bilevel);
    info.bilevel = bilevel;
    info.grey = grey;
    worker.imageHeader = info.imageHeader;
    worker.greyImage = grey;
    info.pageIndex = item->PageNumber();

    const BITMAPINFOHEADER& header = *info.imageHeader;
    // The height may be negative in a bitmap header, where the sign gives the row order, hence the
    // absolute value.
    const int corrected =
        CorrectedResolution(header.biWidth, std::abs(header.biHeight), header.biXPelsPerMeter, header.biYPelsPerMeter);
    if (corrected > 0) {
        // Back to pixels per metre, truncated: 209 dpi become 8228. Both images get the same value
        // so that they stay in step.
        const int32_t ppm = int32_t(corrected / 0.0254);
        for (ImageRecord* record : {bilevel, grey}) {
            SetImageXPelsPerMeter(record, ppm);
            SetImageYPelsPerMeter(record, ppm);
        }
    }
    info.paper = m_pages ? PaperCode(m_pages->paperWidth, m_pages->paperHeight, &info.landscape) : 0;
    // On a retry the cursor is still raised from the first attempt and is not raised again.
    if (!info.waitCursor && m_job) {
        m_job->BeginWaitCursor();
        info.waitCursor = true;
    }
    return true;
}

// Turns both images by the same angle and prepares the page again. False makes the caller treat
// the page as failed.
bool CRecognitionRun::RetryRotated(RecogPageInfo& info, CRecogThread& worker, int skew)
{
    CRecogItem* item = info.item;
    if (!item || !item->Bilevel() || !item->Grey())
        return false;
    const double angle = RetryAngle(skew);
    if (TurnClockwise(item->Bilevel(), angle) != IMAGE_OK)
        return false;
    // The grey page turns in its own polarity; preparation inverts it again.
    if (item->greyInverted) {
        InvertImage(item->Grey());
        item->greyInverted = false;
    }
    if (TurnClockwise(item->Grey(), angle) != IMAGE_OK)
        return false;
    // The turn widens the page, not the paper: the resolution stays the
    // one the first preparation settled on.
    const BITMAPINFOHEADER before = *GetImageHeader(item->Bilevel());
    if (!PreparePage(info, worker))
        return false;
    for (ImageRecord* record : {item->Bilevel(), item->Grey()}) {
        SetImageXPelsPerMeter(record, before.biXPelsPerMeter);
        SetImageYPelsPerMeter(record, before.biYPelsPerMeter);
    }
    return true;
}

bool CRecognitionRun::CompletePage(RecogPageInfo& info)
{
    EndWaitCursor(info);
    CRecogItem* item = info.item;
    if (!item || !item->Bilevel() || !item->Grey())
        return false;
    // Frees the images as soon as the page is done, so that memory does not grow with the length
    // of the list.
    item->ClearImages();
    info.item = nullptr;
    return true;
}
