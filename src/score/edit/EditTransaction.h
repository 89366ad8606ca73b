#pragma once
// Edit transactions collect the operations of one user action into one
// compound operation; the undo history keeps those and takes them back.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "score/ScoreObject.h"

class CAtomOperation;
class CMultiOperation;
class COperation;
class CScore;
class CScoreDocModel;

// Command ids of the undo and redo drop-down lists.
constexpr int kUndoListCommand = 57643;
constexpr int kRedoListCommand = 57644;

class CUndoHistory {
public:
    static constexpr std::size_t kMaxListRows = 1000;

    CUndoHistory();
    ~CUndoHistory();
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    void SetDocument(CScoreDocModel* document) { m_document = document; }

    bool CanUndo() const;
    bool CanRedo() const;
    // 1 when an operation was undone or redone, else 0.
    int Undo();
    int Redo();
    // Drops what could be redone, appends the operation and puts the cursor on it.
    void Push(std::unique_ptr<CMultiOperation> operation);
    void TruncateRedo();
    int UndoCount() const;
    int RedoCount() const;
    // The rows of the undo (57643) or redo (57644) drop-down: label texts,
    // nearest first, at most 1000.
    void FillActionList(std::vector<std::string>& rows, int command) const;

    std::size_t Size() const { return m_operations.size(); }
    // The step pushed last that the history still holds, done or undone; null when empty.
    const CMultiOperation* Newest() const { return m_operations.empty() ? nullptr : m_operations.back().get(); }

    // The saved state: marked at the current action; whether the history is
    // there again (false once the marked action was dropped).
    void MarkSaved();
    bool IsAtSavedMark() const;
    // The action the last Undo or Redo took back or did again; null before any.
    const CMultiOperation* GetLastStep() const { return m_lastStep; }

private:
    using List = std::list<std::unique_ptr<CMultiOperation>>;
    void NotifyAutosave();

    List m_operations;
    // The last operation done, or end() when nothing is done.
    List::iterator m_cursor;
    // The operations up to the cursor, the cursor's one included.
    int m_undoCount = 0;
    CScoreDocModel* m_document = nullptr;
    // The last action done at the save (null: none), and whether it still exists.
    const CMultiOperation* m_saved = nullptr;
    bool m_savedKept = true;
    const CMultiOperation* m_lastStep = nullptr;
};

class CEditTransaction {
public:
    // Without a counter the transaction keeps one of its own, starting at 0.
    CEditTransaction(CScoreDocModel* document, CUndoHistory* history, int32_t* idCounter);
    ~CEditTransaction();
    CEditTransaction(const CEditTransaction&) = delete;
    CEditTransaction& operator=(const CEditTransaction&) = delete;

    // Opens an action labelled by a string id; inner calls only count.
    void Begin(int32_t labelId);
    // Binds, executes and keeps the operation; false when nothing is open or it failed.
    bool Record(std::unique_ptr<CAtomOperation> operation);
    // Closes a level; the outermost hands the action to the history.
    void End();
    // Takes back everything recorded in the open action and closes it.
    void Cancel();
    int32_t NewObjectId();
    // The action the last outermost End handed to the history, until the next
    // Begin; taking it forgets it.
    CMultiOperation* TakeLastPushed();

    // Whether recorded operations are kept for undo; setters change the
    // model directly when they are not.
    bool IsRecording() const { return m_history != nullptr; }
    // True for a transaction that keeps operations for undo.
    static bool Records(const CEditTransaction* transaction)
    {
        return transaction && transaction->IsRecording();
    }

    int GetLevel() const { return m_level; }
    bool IsOpen() const { return m_open != nullptr; }
    CScoreDocModel* GetDocument() const { return m_document; }
    CUndoHistory* GetHistory() const { return m_history; }
    int32_t* GetIdCounter() const { return m_idCounter; }
    void SetScoreOverride(CScore* score) { m_scoreOverride = score; }
    // Objects that operations took out of the score during the action.
    RemovalList& GetRemovedObjects() { return m_removed; }

private:
    int m_level = 0;
    CScoreDocModel* m_document;
    CScore* m_scoreOverride = nullptr;
    std::unique_ptr<CMultiOperation> m_open;
    CMultiOperation* m_lastPushed = nullptr;
    CUndoHistory* m_history;
    int32_t* m_idCounter;
    std::unique_ptr<int32_t> m_ownCounter;
    RemovalList m_removed;
};
