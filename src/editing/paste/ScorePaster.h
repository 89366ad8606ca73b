#pragma once
// The score clipboard: the application's one paste engine holds the last
// copied fragment (one part of a small score of its own, never the system
// clipboard) and pastes it any number of times at a barline, at a position
// in a measure, or into a staff.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "editing/ScoreClipboard.h"
#include "editing/paste/PasteAssociationsMap.h"
#include "score/PasteContext.h"
#include "score/ScoreObject.h"

class CEditTransaction;
class CMeasure;
class CPart;
class CScore;
class CScoreDocModel;
class CStaff;
class CSystemManager;
class IEditorDialogs;

constexpr int32_t kPasteLabel = 44093;
// "The copied music could not be read; nothing was copied."
constexpr uint32_t kFragmentUnreadableMessage = 93600;

class CScorePaster final : public IScoreClipboard {
public:
    CScorePaster();
    ~CScorePaster();
    CScorePaster(const CScorePaster&) = delete;
    CScorePaster& operator=(const CScorePaster&) = delete;

    void SetShowDialog(bool show) { m_showDialog = show; }
    bool GetShowDialog() const { return m_showDialog; }
    CPasteContext& GetContext() { return m_context; }
    const CPasteContext& GetContext() const { return m_context; }
    // The program's dialogs; without them the paste runs with the current options.
    void SetDialogs(IEditorDialogs* dialogs) { m_dialogs = dialogs; }

    bool HasFragment() const override { return m_fragmentPart != nullptr; }
    CPart* GetFragmentPart() const { return m_fragmentPart; }
    CScore* GetFragmentScore() const;
    CScoreDocModel* GetFragmentDocument() const { return m_fragmentDocument.get(); }
    CPasteAssociationsMap& GetAssociations() { return m_associations; }
    // The message of the last copy that failed to read, or empty.
    const std::string& GetLastError() const { return m_lastError; }

    // ---- copying
    // The part's selection becomes the fragment (systems and staves without
    // selected content trimmed when asked); an empty result clears it.
    // False when nothing was copied.
    bool CopyPart(CPart& part, bool trimSystems, bool trimStaves);
    // The editor's copy: systems and staves trimmed.
    bool CopySelectionOf(CPart& part) override { return CopyPart(part, true, true); }
    // The same for the MIDI-to-score conversion: the part's marks as the caller set
    // them (not its selection) choose the content, and only staff `fromStaff` stays.
    bool CopyPartForConversion(CPart& part, bool trimSystems, int fromStaff);
    // Writes the part and reads it back as the fragment part; `objects` lists
    // what was read, still under the source's ids. False (and the fragment
    // cleared) when the records do not read.
    bool BuildFragment(const CPart& part, ScoreObjectList& objects);
    // The fragment of the given bars of the part (in order), keys running into them owned.
    bool BuildWindowFragment(CPart& part, const std::vector<int>& bars);
    // The same from records of a part (untrusted: a damaged fragment is
    // refused with a message); `source` gives the instruments and styles.
    bool BuildFragmentFromRecords(const std::vector<uint8_t>& records, const CScore* source,
                                  ScoreObjectList& objects);

    // ---- pasting; each does nothing without a fragment
    // At the barline before bar `barIndex` of the target part (the bar count
    // for the part's end): one "Paste" step, after the dialog when shown.
    void PasteAtBarline(CSystemManager& target, int barIndex, CEditTransaction* transaction,
                        bool forceReplace) override;
    // From `position` (1/32768 of the measure) of the target measure on, inside
    // the caller's "Paste" step.
    void PasteAtVerticalEvent(CMeasure* target, int32_t position, CEditTransaction* transaction,
                              bool replace) override;
    // The fragment's first staff into the target staff from bar barIndex, in
    // the caller's transaction and with the caller's options.
    void PasteStaff(CStaff* target, CEditTransaction* transaction, CPasteContext& context, int barIndex);
    // Expands the fragment's multi-bar rests.
    void ExpandMultiRests();
    void ClearFragment();

private:
    struct StyleMerge {
        int before = 0;
        int after = 0;
    };
    CScoreDocModel& FragmentDocument();
    // Trims the read-back part to the source's marks: steps 2 to 6 of a copy.
    // `marked` holds the ids of the source's marked objects.
    bool TrimFragment(const std::unordered_set<int32_t>& marked, bool trimSystems, bool trimStaves, int fromStaff);
    StyleMerge MergeTextStyles(CScore& target, CEditTransaction* transaction, CPasteContext& context);
    void KeepUsedTextStyles(CScore& target, CEditTransaction* transaction, const StyleMerge& merge);
    bool AskOptions();

    bool m_showDialog = true;
    CPasteContext m_context;
    std::map<int, int> m_styleMap;
    std::map<int, int> m_usedStyles;
    CPasteAssociationsMap m_associations;
    std::unique_ptr<CScoreDocModel> m_fragmentDocument;
    CPart* m_fragmentPart = nullptr;
    IEditorDialogs* m_dialogs = nullptr;
    std::string m_lastError;
};
