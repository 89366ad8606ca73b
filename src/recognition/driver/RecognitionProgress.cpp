/*
 * Keeps the progress figures of a run in memory, with one mutex shared by the main figures and the
 * rows. Workers write through the row objects or the row methods, and the getters return copies
 * taken under the same lock. The mutex is not recursive, so a method that holds it must not call
 * another one that locks.
 */
#include "recognition/driver/RecognitionProgress.h"

class CHeadlessRecognitionProgress::Row final : public IProgressJob {
public:
    explicit Row(std::mutex& mutex) : m_mutex(mutex) {}
    void SetText(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
    // Sub-ranges are ignored, so the step count is the plain sum of the steps reported, without
    // scaling.
    void BeginSubRange(int) override {}
    void Step(int steps) override
    {
        std::lock_guard lock(m_mutex);
        m_steps += steps;
    }
    void EndSubRange() override {}
    std::string m_text;
    int m_steps = 0;

private:
    std::mutex& m_mutex;
};

CHeadlessRecognitionProgress::CHeadlessRecognitionProgress(int rows)
{
    // At least one row is made, so a request for 0 rows still gives a run one worker and a row 0
    // for its finishing.
    for (int n = 0; n < std::max(1, rows); ++n)
        m_rows.push_back(std::make_unique<Row>(m_mutex));
}

CHeadlessRecognitionProgress::~CHeadlessRecognitionProgress() = default;

IProgressJob* CHeadlessRecognitionProgress::GetRow(int n)
{
    // Needs no lock: the rows are made in the constructor and the list does not change afterwards.
    // A number out of range gives null.
    return n >= 0 && n < int(m_rows.size()) ? m_rows[size_t(n)].get() : nullptr;
}

void CHeadlessRecognitionProgress::ResetRow(int n)
{
    std::lock_guard lock(m_mutex);
    if (n >= 0 && n < int(m_rows.size())) {
        // Writes the fields directly, because the row's own methods would take the mutex already
        // held here.
        m_rows[size_t(n)]->m_text.clear();
        m_rows[size_t(n)]->m_steps = 0;
    }
}

void CHeadlessRecognitionProgress::SetRowText(int n, const std::string& text)
{
    // No lock here, since the row's SetText takes the shared mutex itself.
    if (IProgressJob* row = GetRow(n))
        row->SetText(text);
}

void CHeadlessRecognitionProgress::SetText(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_text = text;
}

void CHeadlessRecognitionProgress::SetFinishedPages(int finished, int total)
{
    std::lock_guard lock(m_mutex);
    m_finished = finished;
    m_total = total;
}

void CHeadlessRecognitionProgress::CountFinishedPage()
{
    std::lock_guard lock(m_mutex);
    ++m_finished;
}

void CHeadlessRecognitionProgress::BeginWaitCursor()
{
    std::lock_guard lock(m_mutex);
    // The count goes up before the comparison. Two raises, one lower and another raise leave both
    // the count and the peak at 2.
    m_waitPeak = std::max(m_waitPeak, ++m_waitCursor);
}

void CHeadlessRecognitionProgress::EndWaitCursor()
{
    std::lock_guard lock(m_mutex);
    --m_waitCursor;
}

std::string CHeadlessRecognitionProgress::GetText() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

std::string CHeadlessRecognitionProgress::GetRowText(int n) const
{
    std::lock_guard lock(m_mutex);
    return n >= 0 && n < int(m_rows.size()) ? m_rows[size_t(n)]->m_text : std::string();
}

int CHeadlessRecognitionProgress::GetFinishedPages() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

int CHeadlessRecognitionProgress::GetTotalPages() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

int CHeadlessRecognitionProgress::GetWaitCursorCount() const
{
    std::lock_guard lock(m_mutex);
    return m_waitCursor;
}

int CHeadlessRecognitionProgress::GetWaitCursorPeak() const
{
    std::lock_guard lock(m_mutex);
    return m_waitPeak;
}

int CHeadlessRecognitionProgress::GetRowSteps(int n) const
{
    std::lock_guard lock(m_mutex);
    return n >= 0 && n < int(m_rows.size()) ? m_rows[size_t(n)]->m_steps : 0;
}
