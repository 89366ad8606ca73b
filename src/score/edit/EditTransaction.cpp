/*
 * Runs the edits of one user action, gathers them into a compound step and keeps such steps for
 * undo and redo. Record executes an operation before storing it, and the outermost End pushes the
 * collected step, so the history receives work already done. The history is one list with a cursor
 * on the last step done; end() stands for nothing done, and then the whole list can be redone.
 * Begin must come before Record, and each Begin needs its End unless Cancel closes them all.
 */
#include "score/edit/EditTransaction.h"

#include <utility>

#include "score/edit/Operation.h"
#include "score/edit/ScoreDocModel.h"
#include "platform/StringTable.h"

// ------------------------------------------------------------ history

CUndoHistory::CUndoHistory() : m_cursor(m_operations.end()) {}

CUndoHistory::~CUndoHistory() = default;

bool CUndoHistory::CanUndo() const
{
    return !m_operations.empty() && m_cursor != m_operations.end();
}

bool CUndoHistory::CanRedo() const
{
    if (m_operations.empty())
        return false;
    // At end() nothing is done, so the first step is the one to redo; otherwise a step must follow
    // the cursor. With steps A, B, C the cursor on A gives true, on C false.
    return m_cursor == m_operations.end() || std::next(m_cursor) != m_operations.end();
}

void CUndoHistory::NotifyAutosave()
{
    if (m_document)
        m_document->CountEdit();
    if (m_document && m_document->GetScore())
        m_document->OnUndoHistoryAction();
}

int CUndoHistory::Undo()
{
    if (!CanUndo())
        return 0;
    NotifyAutosave();
    m_lastStep = m_cursor->get();
    if (*m_cursor) {
        if (auto inverse = (*m_cursor)->CreateInverse())
            inverse->Execute();
    }
    // The first step has no predecessor to step back to, so undoing it moves the cursor to end().
    m_cursor = m_cursor == m_operations.begin() ? m_operations.end() : std::prev(m_cursor);
    --m_undoCount;
    return 1;
}

int CUndoHistory::Redo()
{
    if (!CanRedo())
        return 0;
    NotifyAutosave();
    m_cursor = m_cursor == m_operations.end() ? m_operations.begin() : std::next(m_cursor);
    ++m_undoCount;
    m_lastStep = m_cursor->get();
    if (*m_cursor)
        (*m_cursor)->Execute();
    return 1;
}

void CUndoHistory::Push(std::unique_ptr<CMultiOperation> operation)
{
    NotifyAutosave();
    TruncateRedo();
    m_operations.push_back(std::move(operation));
    m_cursor = std::prev(m_operations.end());
    m_undoCount = static_cast<int>(m_operations.size());
}

void CUndoHistory::MarkSaved()
{
    m_saved = m_cursor == m_operations.end() ? nullptr : m_cursor->get();
    m_savedKept = true;
}

bool CUndoHistory::IsAtSavedMark() const
{
    return m_savedKept && m_saved == (m_cursor == m_operations.end() ? nullptr : m_cursor->get());
}

void CUndoHistory::TruncateRedo()
{
    const auto firstRedo = m_cursor == m_operations.end() ? m_operations.begin() : std::next(m_cursor);
    // The loop stops once the marked step is found among those to be erased. IsAtSavedMark needs
    // this flag beside the pointer, because a later step could be allocated at the freed address.
    // A null mark, saved with nothing done, matches no real step and stays valid.
    for (auto it = firstRedo; it != m_operations.end() && m_savedKept; ++it)
        m_savedKept = it->get() != m_saved;
    m_lastStep = nullptr;
    m_operations.erase(firstRedo, m_operations.end());
    if (m_cursor != m_operations.end())
        return;
    m_cursor = m_operations.end();
}

int CUndoHistory::UndoCount() const
{
    return m_undoCount;
}

int CUndoHistory::RedoCount() const
{
    return static_cast<int>(m_operations.size()) - UndoCount();
}

void CUndoHistory::FillActionList(std::vector<std::string>& rows, int command) const
{
    rows.clear();
    auto addRow = [&rows](const CMultiOperation* operation) {
        rows.push_back(operation ? LoadResString(static_cast<uint32_t>(operation->GetLabelId()))
                                 : std::string());
        return rows.size() < kMaxListRows;
    };
    if (command == kUndoListCommand) {
        if (m_cursor == m_operations.end())
            return;
        for (auto it = List::const_iterator(m_cursor);; --it) {
            if (!addRow(it->get()) || it == m_operations.begin())
                break;
        }
    } else if (command == kRedoListCommand) {
        auto it = m_cursor == m_operations.end() ? m_operations.begin() : std::next(m_cursor);
        for (; it != m_operations.end(); ++it)
            if (!addRow(it->get()))
                break;
    }
}

// ------------------------------------------------------------ transaction

CEditTransaction::CEditTransaction(CScoreDocModel* document, CUndoHistory* history,
                                   int32_t* idCounter)
    : m_document(document), m_history(history), m_idCounter(idCounter)
{
    if (!m_idCounter) {
        m_ownCounter = std::make_unique<int32_t>(0);
        m_idCounter = m_ownCounter.get();
    }
}

CEditTransaction::~CEditTransaction() = default;

void CEditTransaction::Begin(int32_t labelId)
{
    if (++m_level == 1) {
        m_open = std::make_unique<CMultiOperation>(labelId);
        m_lastPushed = nullptr;
    }
}

bool CEditTransaction::Record(std::unique_ptr<CAtomOperation> operation)
{
    if (!m_open || !operation)
        return false;
    operation->Bind(m_document);
    if (m_scoreOverride)
        operation->SetScoreOverride(m_scoreOverride);
    // Operations run in the order recorded, each on the model its predecessors left. A failed one
    // is destroyed on return and never becomes part of the step.
    if (!operation->Execute())
        return false;
    m_open->Add(std::move(operation));
    return true;
}

void CEditTransaction::End()
{
    // An End without a Begin changes nothing.
    if (m_level <= 0)
        return;
    if (--m_level > 0)
        return;
    std::unique_ptr<CMultiOperation> action = std::move(m_open);
    if (action)
        action->CloseMerging();
    // An action that recorded nothing is not pushed, so it leaves the redo steps intact.
    if (action && action->GetCount() > 0 && m_history) {
        m_lastPushed = action.get();
        m_history->Push(std::move(action));
    }
    m_removed.clear();
}

void CEditTransaction::Cancel()
{
    if (!m_open)
        return;
    if (auto inverse = m_open->CreateInverse())
        inverse->Execute();
    m_open.reset();
    // All nested levels close at once; End calls still due from outer callers then find level 0
    // and do nothing.
    m_level = 0;
    m_removed.clear();
}

CMultiOperation* CEditTransaction::TakeLastPushed()
{
    // Pushed last, it stays the newest step until the history drops it (an
    // undo followed by a new step or a cut of the redo steps).
    CMultiOperation* action = std::exchange(m_lastPushed, nullptr);
    // Only addresses are compared, so nothing is read through a step the history may have deleted.
    return action && m_history && m_history->Newest() == action ? action : nullptr;
}

int32_t CEditTransaction::NewObjectId()
{
    return ++*m_idCounter;
}
