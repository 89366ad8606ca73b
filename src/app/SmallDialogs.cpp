// The small dialogs that the editing commands open, filled into the editor's
// dialog seam at start-up.

#include <algorithm>

#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "dialogs/instruments/ui/AboutDlg.h"
#include "dialogs/instruments/ui/BracketDlg.h"
#include "dialogs/instruments/ui/ExpressionDlg.h"
#include "dialogs/instruments/ui/GotoDlg.h"
#include "dialogs/instruments/ui/SelectAutoDrumPtrn.h"
#include "dialogs/instruments/ui/TaskDlg.h"
#include "editing/EditorDialogs.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"

namespace {

constexpr uint32_t kUnifyAfterRecognition = 530;
constexpr uint32_t kRecentScore = 265;
constexpr uint32_t kRecognitionCount = 144;
constexpr uint32_t kMidiConversionCount = 145;
constexpr uint32_t kStartCount = 146;
constexpr uint32_t kRunningSeconds = 178;
// The status bar's request for the go-to kind: 1 part, 2 page, 3 measure.
constexpr uint32_t kGotoRequestMask = 0x300;
constexpr int kGotoRequestShift = 8;

} // namespace

// Registers callbacks that build a fresh dialog for each request, copy the caller's values in and
// copy them back when the dialog is confirmed. They capture this application object, so it must
// outlive their use.
void CMelvora4App::InstallSmallDialogs()
{
    CStructureDialogs dialogs;
    dialogs.goTo = [this](CGotoValues& values) {
        // The two request bits hold 1 to 3 while the dialog counts kinds from 0: flags of 0x200
        // give request 2 and kind 1. Zero means no request and leaves the dialog's kind as it is.
        // The bits are cleared at once so that a request affects one opening only.
        const uint32_t request = (GetRequestFlags() & kGotoRequestMask) >> kGotoRequestShift;
        if (request) {
            CGotoDlg::SetKind(static_cast<int>(request) - 1);
            SetRequestFlags(GetRequestFlags() & ~kGotoRequestMask);
        }
        CGotoDlg dialog(m_mainFrame.get());
        dialog.m_lowest = values.lowest;
        dialog.m_highest = values.highest;
        dialog.m_value = values.value;
        dialog.m_newView = values.newView;
        const int result = dialog.DoModal();
        if (result == 1) {
            // The kind is read from the dialog class rather than the object, and the caller's
            // values change only when the result is 1.
            values.kind = CGotoDlg::Kind();
            values.value = dialog.m_value;
            values.newView = dialog.m_newView;
        }
        return result;
    };
    dialogs.unifyScore = [this](CUnifyScoreValues& values) {
        CUnifyScoreDlg dialog(m_mainFrame.get());
        dialog.m_keys = values.keys;
        dialog.m_keyBasis = values.keyBasis;
        dialog.m_times = values.times;
        dialog.m_clefs = values.clefs;
        dialog.m_parseChanges = values.parseChanges;
        dialog.m_spacing = values.spacing;
        dialog.m_spacingBasis = values.spacingBasis;
        // The setting says "launch" and the check box says "do not launch", so the value is
        // inverted in both directions.
        dialog.m_noLaunch = !GetPrefBool(kUnifyAfterRecognition);
        dialog.onNoLaunch = [this](bool on) { SetPrefBool(kUnifyAfterRecognition, !on); };
        const int result = dialog.DoModal();
        // Stored whatever the result is, so the check box survives Cancel, unlike the other
        // values, which are copied back for result 1 alone.
        SetPrefBool(kUnifyAfterRecognition, !dialog.m_noLaunch);
        // The values are assigned by position, so this list has to follow the order of the fields
        // in CUnifyScoreValues.
        if (result == 1)
            values = {dialog.m_keys,    dialog.m_keyBasis,     dialog.m_times,        dialog.m_clefs,
                      dialog.m_parseChanges, dialog.m_spacing, dialog.m_spacingBasis, dialog.m_noLaunch};
        return result;
    };
    dialogs.bracket = [this](std::vector<CBracketRow>& rows) {
        // The dialog edits a copy: Cancel leaves the rows as they were.
        std::vector<CBracketEntry> entries;
        entries.reserve(rows.size());
        // One entry is made per row in the same order, which lets the copy back pair them by
        // index. Only the word is returned; the name serves for display.
        for (const CBracketRow& row : rows)
            entries.push_back({row.name, row.word});
        CBracketDlg dialog(entries, m_mainFrame.get());
        const int result = dialog.DoModal();
        if (result == 1)
            for (std::size_t n = 0; n < rows.size(); ++n)
                rows[n].word = entries[n].word;
        return result;
    };
    dialogs.drumTrack = [this](CDrumTrackValues& values) {
        CSelectAutoDrumPtrn dialog(m_mainFrame.get());
        // The list is reached through a pointer that must not be null here. The dialog gets a
        // copy, which replaces the caller's list only after result 1.
        dialog.m_list = *values.list;
        dialog.m_partNames = values.partNames;
        // A negative index, such as -1 for no part, becomes the first entry.
        dialog.m_partIndex = std::max(values.partIndex, 0);
        const int result = dialog.DoModal();
        if (result == 1) {
            *values.list = dialog.m_list;
            values.partIndex = dialog.m_partIndex;
        } else if (result == CSelectAutoDrumPtrn::kModify) {
            // Here only the name of the style to modify is handed back; the caller's list and part
            // index keep their old values. The caller tells this case apart by the returned
            // result.
            values.modifyStyle = dialog.m_modify.GetName();
        }
        return result;
    };
    SetStructureDialogs(std::move(dialogs));
    // Unlike the dialogs above, this callback reports a plain bool. The casts between signed and
    // unsigned carry the mask's bits over unchanged, and the mask is left alone unless the result
    // is 1.
    SetAltEndingDialog([this](int32_t& mask) {
        CAltEndRepDlg dialog(m_mainFrame.get());
        dialog.m_mask = static_cast<uint32_t>(mask);
        if (dialog.DoModal() != 1)
            return false;
        mask = static_cast<int32_t>(dialog.m_mask);
        return true;
    });
    // The text is edited in the dialog's own member, so a cancelled dialog leaves the caller's
    // string unchanged.
    SetExpressionDialog([this](std::string& text) {
        CExpressionDlg dialog(m_mainFrame.get());
        dialog.m_text = text;
        if (dialog.DoModal() != QDialog::Accepted)
            return false;
        text = dialog.m_text;
        return true;
    });
}

// Does nothing if a task window is already open, which keeps a second one from being stacked on
// it. Otherwise it blocks until the window is closed.
void CMelvora4App::ShowTaskWindow()
{
    if (CTaskDlg::Open())
        return;
    CTaskDlg dialog(m_mainFrame.get());
    dialog.m_recentFile = GetSettingString(kRecentScore);
    dialog.postCommand = [this](int command) { PostCommand(command); };
    dialog.DoModal();
}

void CMelvora4App::ShowAbout()
{
    CAboutDlg dialog(m_mainFrame.get());
    // The numbers are gathered when the dialog calls this, not when it is created, so the running
    // time is that of the moment.
    dialog.usage = [this] {
        CAboutDlg::Usage usage;
        usage.starts = GetSettingInt(kStartCount);
        // The stored total is joined by the current run, converted from milliseconds to whole
        // seconds: 3600 stored and 90500 ms elapsed show 3690.
        usage.runningSeconds = static_cast<uint32_t>(GetSettingInt(kRunningSeconds)) +
                               static_cast<uint32_t>(m_runClock.elapsed() / 1000);
        usage.recognitions = GetSettingInt(kRecognitionCount);
        usage.midiConversions = GetSettingInt(kMidiConversionCount);
        return usage;
    };
    dialog.DoModal();
}
