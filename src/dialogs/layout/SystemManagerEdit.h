#pragma once
// The System Manager's work on the score, without its widgets: the staff
// rows of every part, the current part's names, abbreviations and voice
// instruments as edited, which staves and voices show in the current line or
// the part, the switches each mode and scope allow, and the apply step (one
// "System manager changes" action), staff insertion and removal, and the
// same description applied to a part of a new document.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CEditTransaction;
class CPart;
class CScoreEditController;
class CStaff;
class IPropertiesOwner;

namespace system_manager {

// "Controlling System" choices (codes 128 and 8).
enum Mode { kActive = 0, kSuper = 1 };
// "Apply To" choices (codes 128, 4, 32, 8 and 16).
enum Scope { kSystem = 0, kSystemPlus = 1, kScorePart = 2, kSuperSystem = 3, kAll = 4 };
// List columns: marker, name, abbreviation, voices 1 to 4, visibility.
enum Column { kMarkerColumn = 0, kNameColumn = 1, kAbbreviationColumn = 2, kFirstVoiceColumn = 3,
              kVisibilityColumn = 7, kColumnCount = 8 };
// Row flags.
constexpr uint8_t kRowTicked = 0x01, kRowOtherPart = 0x10, kRowVisibilityFixed = 0x20;
constexpr int kMaxPartStaves = 100;
constexpr int kVoices = 4;

// The capability switches of a mode (see the table of the dialog).
bool TableSwitch(Mode mode, int n);
// A typed name's abbreviation: the name when shorter than 16 characters,
// else its first 14 and ".".
std::string AbbreviationFor(const std::string& name);

struct StaffEntry {
    CStaff* staff = nullptr;
    int index = 0; // among all staves of the part, ossia staves too
    std::string name;
    std::string abbreviation;
    int32_t instrument = 0;
    std::array<int, kVoices> programs{};
    bool inLine = false;
};

class CSystemEdit {
public:
    static constexpr int32_t kLabel = 44113, kCreateStaffLabel = 44112, kDeleteStaffLabel = 44004;
    static constexpr uint32_t kNoStaffChecked = 167, kDataLossQuestion = 47, kDoNotShowAgain = 30;
    static constexpr uint32_t kOkNew = 24608, kOk = 24604, kCancel = 24603, kAppTitle = 57344;
    static constexpr uint32_t kDataLossSetting = 770;
    enum class Result { kStayOpen, kApplied, kNewDocument };

    explicit CSystemEdit(CScoreEditController* controller);

    void SetPreferences(IPropertiesOwner* preferences) { m_preferences = preferences; }

    // Reads the instrument names, loads the current part, marks and fills
    // the rows, ticks every voice-kept flag and clears the aspects.
    void Open(bool superMode);
    // After a step to another position, or an apply.
    void Reload();

    // ---- rows
    int RowCount() const { return static_cast<int>(m_rowFlags.size()); }
    int FirstRow() const { return m_firstRow; }
    int PartStaffCount() const { return static_cast<int>(m_partStaves.size()); }
    bool InCurrentPart(int row) const;
    uint8_t RowFlags(int row) const;
    bool IsRowTicked(int row) const { return (RowFlags(row) & kRowTicked) != 0; }
    // A row's check box may change: neither another part's nor fixed.
    bool IsRowBoxEnabled(int row) const;
    std::string RowText(int row) const;
    // The current part's row entry, or null.
    const StaffEntry* Entry(int row) const;
    // The staff is shown in the array the mode uses.
    bool IsShown(const StaffEntry& entry) const;
    bool IsVoiceUsed(const StaffEntry& entry, int voice) const;
    CPart* Part() const { return m_part; }

    // ---- modes and switches
    Mode GetMode() const { return m_mode; }
    Scope GetScope() const { return m_scope; }
    // Each re-runs the rebuild of the row ticks and the switches.
    void SetMode(Mode mode);
    void SetScope(Scope scope);
    // The working switch n (0 to 7), or the table's beyond.
    bool Switch(int n) const;
    // Rows ticked from the array in use; the switches taken again.
    void Rebuild();

    // ---- the aspects
    bool Visibility() const { return m_visibility; }
    bool Names() const { return m_names; }
    bool Voices() const { return m_voices; }
    void SetVisibility(bool on);
    // Part names carries Voices with it.
    void SetNames(bool on);
    void SetVoicesAspect(bool on);
    bool IsVisibilityEnabled() const { return Switch(0); }
    bool IsNamesEnabled() const { return Switch(2); }
    bool IsVoicesEnabled() const { return TableSwitch(m_mode, 11); }
    // Drops the flags the switches do not allow.
    void SyncAspects();

    bool HasPendingChanges() const { return m_pending; }
    void SetPendingChanges(bool pending) { m_pending = pending; }
    bool HasDataLoss() const { return m_dataLoss; }
    bool CanApply() const { return m_visibility || m_names || m_voices || m_pending; }
    bool CanApplyToNew() const;
    bool CanInsert(int row) const;
    bool CanRemove(int row) const;

    // ---- check boxes
    void SetRowShown(int row, bool shown);
    bool IsVoiceBoxEnabled(int row, int voice) const;
    bool IsVoiceKept(int row, int voice) const;
    void SetVoiceKept(int row, int voice, bool kept);

    // ---- cell edits
    bool CanEditCell(int row, int column) const;
    // Each distinct name of the part's staves, then every template name.
    std::vector<std::string> NameChoices() const;
    const std::string& InstrumentName(int program) const;
    void CommitName(int row, const std::string& text);
    void CommitAbbreviation(int row, const std::string& text);
    void CommitVoice(int row, int voice, int program);
    const std::string& LastEditedName() const { return m_lastName; }

    // ---- applying
    // OK (`ok`), "Apply", and first in Insert and Remove.
    Result Apply(bool ok);
    // A staff above or below the row's, ticked in the current line; answers
    // its row, or -1.
    int Insert(int row, bool below);
    bool Remove(int row);
    // "Apply to New": the line's visibility becomes the part's; names are applied.
    void PrepareApplyToNew();
    // The description on a part of a new document, through its transaction.
    void ApplyToNewDocument(CEditTransaction* transaction, CPart& part);

private:
    struct StaffState {
        bool partVisible = false;
        bool lineVisible = false;
        bool savedVisible = false;
        std::array<bool, kVoices> usedInPart{};
        std::array<bool, kVoices> usedInLine{};
    };

    void Load(bool rebuildPartStaves);
    void MarkRows();
    void UpdateSwitches();
    CEditTransaction* Transaction() const;
    StaffState* State(int row);
    const StaffState* State(int row) const;
    bool AnyCurrentRowTicked() const;
    // The part's staves paired with the entries by their order.
    void ApplyNamesAndVoices(CEditTransaction* transaction, CPart& part) const;
    void RemoveUnkeptVoices(CEditTransaction* transaction, CPart& part, Scope scope) const;
    void ApplyStaffVisibility(CEditTransaction* transaction, CPart& part, Scope scope) const;
    void Refresh();

    CScoreEditController* m_controller;
    IPropertiesOwner* m_preferences = nullptr;
    CPart* m_part = nullptr;
    std::vector<StaffEntry> m_partStaves;
    // Keyed by the staff's index among all staves of the part.
    std::vector<StaffState> m_states;
    std::vector<std::array<bool, kVoices>> m_kept;
    std::vector<uint8_t> m_rowFlags;
    std::vector<std::string> m_otherTexts; // rows of other parts
    std::array<std::string, 128> m_instrumentNames;
    std::array<bool, 8> m_switches{};
    int m_firstRow = 0;
    Mode m_mode = kActive;
    Scope m_scope = kAll;
    bool m_visibility = false;
    bool m_names = false;
    bool m_voices = false;
    bool m_pending = false;
    bool m_dataLoss = false;
    std::string m_lastName;
};

} // namespace system_manager
