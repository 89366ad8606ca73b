// Recognition into a new score document: the Recognize command, the page
// list dialog, the run under a multi-worker progress job, the naming of the
// score, and the steps after recognition that the view runs once.

#include <QApplication>

#include <algorithm>
#include <thread>

#include "app/ImageDocuments.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/Melvora4View.h"
#include "app/ProgressJob.h"
#include "app/RecognitionNaming.h"
#include "layout/TextMeasure.h"
#include "dialogs/palettes/PaletteSet.h"
#include "midi/Midi.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/driver/ui/RecognitionDlg.h"
#include "recognition/driver/ui/SummaryAfterRecogDlg.h"
#include "score/PageImages.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

namespace {

constexpr uint32_t kCancelledRequests = 0xA033;
constexpr uint32_t kAutoBeam = 0x800000, kAutoSpace = 0x400000;
constexpr uint32_t kRecognitionCount = 144;
constexpr uint32_t kScoreFolder = 266;
constexpr uint32_t kShowSummary = 8249;
constexpr int kSystemManager = 32819;
constexpr uint32_t kUnifyAfterRecognition = 530;
constexpr int kUnifyScoreCommand = 32853;

// The shell's side of the page list dialog.
class CAppRecognitionDialogHost final : public CQtRecognitionDialogHost {
public:
    explicit CAppRecognitionDialogHost(CMelvora4App& app)
        : CQtRecognitionDialogHost(app.GetMainFrame()), m_app(app) {}

    std::string TakePendingImagePath() override
    {
        CImageDocuments* images = m_app.GetImageDocuments();
        if (!images)
            return {};
        std::string path;
        path.swap(images->PendingRecognitionFile());
        return path;
    }
    void AddToRecentFiles(const std::string& path) override { m_app.AddToRecentFileList(path); }
    void OpenInImageEditor(const std::string& path) override { m_app.OpenDocumentFile(path); }
    void BeginWaitCursor() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWaitCursor() override { QApplication::restoreOverrideCursor(); }

private:
    CMelvora4App& m_app;
};

// The run's progress on the rows of a multi-worker job; any thread.
class CJobRecognitionProgress final : public IRecognitionProgress {
public:
    explicit CJobRecognitionProgress(CMultithreadProgressJob& job) : m_job(job) {}

    int GetRowCount() const override { return m_job.WorkerCount(); }
    IProgressJob* GetRow(int n) override { return n >= 0 && n < m_job.WorkerCount() ? &m_job.Worker(n) : nullptr; }
    void ResetRow(int n) override { m_job.ResetWorker(n); }
    void SetRowText(int n, const std::string& text) override
    {
        if (IProgressJob* row = GetRow(n))
            row->SetText(text);
    }
    void SetText(const std::string& text) override { m_job.SetText(text); }
    void SetFinishedPages(int finished, int total) override
    {
        // The job's total is fixed at its start; the finished pages count on top.
        m_job.AddCompleted(finished - m_finished.exchange(finished));
    }
    void CountFinishedPage() override
    {
        ++m_finished;
        m_job.AddCompleted(1);
    }
    bool IsCancelled() const override { return m_job.IsCancelled(); }
    void CancelAll() override { m_job.Cancel(); }

private:
    CMultithreadProgressJob& m_job;
    std::atomic<int> m_finished{0};
};

} // namespace

void CMelvora4App::OnRecognize()
{
    m_requestFlags |= kRecognizeRequest; // OnNewDocument clears it
    OnFileNew();
}

bool CMelvora4Doc::NewFromRecognition()
{
    const bool recognized = RecognizeIntoDocument();
    m_recognized = true;
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.SetModeBits(kAutoBeam, 0);
    palettes.SetModeBits(kAutoSpace, 0);
    if (recognized && m_app)
        m_app->CountUsage(kRecognitionCount);
    // A recognised score exists nowhere on disk until it is saved.
    if (recognized)
        SetModifiedFlag(true);
    return recognized;
}

bool CMelvora4Doc::RecognizeIntoDocument()
{
    if (!m_app)
        return false;
    CAppRecognitionDialogHost host(*m_app);
    m_pages = RunRecognitionDialog(host, *m_app, m_app->GetMainFrame());
    if (!m_pages) {
        m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kCancelledRequests);
        return false;
    }
    const int workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const RecognitionOptions options = ReadRecognitionOptions(*m_app);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The word list of setting 526; without one recognised texts keep their words as read.
    CWordDictionary* dictionary = m_app->GetWordDictionary(options.lyricsLanguage);
    CMultithreadProgressJob job(workers, std::max(1, m_pages->PageCount()),
                                [this, &options, dictionary](CMultithreadProgressJob& self) {
        CJobRecognitionProgress progress(self);
        return RecognizeIntoNewScore(progress, *this, m_pages.get(), dictionary, options, m_summary.get()) ? 1 : 0;
    });
    const bool result = job.Run() != 0;
    const CRecogItem* first = m_pages->FirstPage();
    const std::string firstFile = first ? first->FileName() : std::string();
    m_pages.reset();
    QApplication::restoreOverrideCursor();
    if (!result || !GetScore())
        return false;
    // The run filled a score the MIDI form was built on empty: the staves'
    // voices join the document's list and the form is built again, as for a
    // score read from a file.
    for (int p = 0; p < GetScore()->GetPartCount(); ++p) {
        const CSystemManager& staves = GetScore()->GetPart(p)->GetSystemManager();
        for (int s = 0; s < staves.GetStaffCount(); ++s)
            if (CStaff* staff = staves.GetStaff(s))
                staff->RegisterVoiceInstruments(&GetInstrumentList());
    }
    GetMidi()->SetScore(nullptr);
    GetMidi()->SetScore(GetScore());
    MeasureTextsWithFirstView(*GetScore());
    RefreshLayout();
    RefreshLayout();
    // The name is proposed, not taken: a file of that name may exist, so the first Save asks.
    m_proposedPath = RecognizedScorePath(m_app->GetSettingString(kScoreFolder), firstFile);
    return true;
}

void CMelvora4View::RunStepsAfterRecognition()
{
    if (!m_document->IsRecognized() || m_document->IsPostRecognitionDone())
        return;
    m_document->SetPostRecognitionDone();
    if (m_app && m_app->GetPrefBool(kShowSummary)) {
        CSummaryAfterRecogDlg dialog(m_document->GetRecognitionSummary(), m_app->GetMainFrame());
        const int answer = dialog.exec();
        if (dialog.DoNotShowAgain())
            m_app->SetPrefBool(kShowSummary, false);
        if (answer == CSummaryAfterRecogDlg::kOpenImageEditor && m_document->GetScore()) {
            std::vector<CImgItem> images;
            m_document->GetScore()->FillPageImageEntries(images);
            std::string previous;
            for (const CImgItem& image : images) {
                if (image.path.empty() || image.path == previous)
                    continue;
                previous = image.path;
                m_app->OpenDocumentFile(image.path);
            }
        } else if (answer == CSummaryAfterRecogDlg::kOpenSuperSystem) {
            OnCommand(kSystemManager);
        }
    }
    if (m_app && m_app->GetPrefBool(kUnifyAfterRecognition))
        OnCommand(kUnifyScoreCommand);
}
