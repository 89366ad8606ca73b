#pragma once
// Dialogs that editing opens from the model. They live in the dialog
// libraries above it and fill these seams at start-up; tests script them.
// An entry not filled answers as if the dialog was cancelled.

#include <cstdint>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/LogFont.h"
#include "score/symbols/GuitarChordEditor.h"

struct CArpeggioPropValues;
class CDrumDataList;
class CDrumMapSet;
class CDynaChunkProp;
class CStaffProp;
class CStemProp;
struct CBarlinePropValues;
struct CKeySignaturePropValues;
struct CMultiRestPropValues;
struct CTimeSignaturePropValues;
struct CTrillPropValues;
struct CTupletPropValues;
class CEditTransaction;
class CScore;
struct CNewScoreSettings;
class IPropertiesOwner;

// The Text Styles dialog over the score's style table, in one step of the
// transaction: the style current on OK, or -1 (also when not filled).
using TextStylesEditor =
    std::function<int(CScore& score, CEditTransaction* transaction, int preselected, bool locked)>;
TextStylesEditor SetTextStylesEditor(TextStylesEditor editor);
int RunTextStylesEditor(CScore& score, CEditTransaction* transaction, int preselected = 0, bool locked = false);
bool HasTextStylesEditor();

// The dialogs a click in insert mode opens. Each answers false on Cancel;
// an entry not filled answers false, and its tool stays disabled.
struct TempoDialogValues {
    int unit = 4;   // duration code of the beat
    int dots = 0;
    int32_t beatsPerMinute = 120;
};
using TempoDialog = std::function<bool(TempoDialogValues& values)>;
// The alternative ending's number, in and out.
using AltEndingDialog = std::function<bool(int32_t& number)>;
// The expression's text, in and out.
using ExpressionDialog = std::function<bool(std::string& text)>;
// Each answers the entry that was registered before.
TempoDialog SetTempoDialog(TempoDialog dialog);
AltEndingDialog SetAltEndingDialog(AltEndingDialog dialog);
ExpressionDialog SetExpressionDialog(ExpressionDialog dialog);
bool RunTempoDialog(TempoDialogValues& values);
bool RunAltEndingDialog(int32_t& number);
bool RunExpressionDialog(std::string& text);
// Whether the entry is filled.
bool HasTempoDialog();
bool HasAltEndingDialog();
bool HasExpressionDialog();

// The paste options dialog: the paster's choices in, the user's choices out.
struct CPasteDialogValues {
    bool beforeBarline = true;
    bool insertNewBars = false;
    bool replace = false;
    bool showDialog = true;
};

class IEditorDialogs {
public:
    virtual ~IEditorDialogs() = default;
    virtual bool RunPasteDialog(CPasteDialogValues& values) = 0;
};

// ---- Score-wide dialogs of the page-layout and tempo libraries. Each
// answers IDOK (1), another result, or IDCANCEL (2) when not filled.

// The tempo dialog: base note value (3 half, 4 quarter, 5 eighth), dots, tempo.
struct CTempoDialogValues {
    int value = 4;
    int dots = 0;
    int tempo = 120;
};

// "Format Score": lengths in the display unit named by `unitName`.
struct CFormatScoreValues {
    int setMeasures = 0;
    int measuresPerSystem = 0;
    int applyPunctuation = 0;
    int setIndents = 0;
    double firstIndent = 0;
    int setSpacing = 0;
    double spaceOver = 0;
    double spaceBelow = 0;
    double spaceBetween = 0;
    int scaleScore = 0;
    int scale = 100;
    int optimalScale = 100;
    std::string unitName = "mm";
};

// "Header": the score's texts, their shown flags, fonts and colours.
struct CScoreHeaderValues {
    std::string title;
    std::string composer;
    std::string partName;
    int titleShown = 0;
    int composerShown = 0;
    int partNameShown = 1;
    LOGFONT titleFont = DefaultLogFont();
    LOGFONT composerFont = DefaultLogFont();
    uint32_t titleColour = 0;
    uint32_t composerColour = 0;
};

struct CAddEmptyPagesValues {
    int systems = 3;
    int measuresPerSystem = 3;
};

struct CScoreDialogs {
    std::function<int(CTempoDialogValues&)> tempo;
    std::function<int(CFormatScoreValues&)> formatScore;
    std::function<int(CScoreHeaderValues&)> header;
    std::function<int(CAddEmptyPagesValues&)> addEmptyPages;
    // The new-score dialog for a new part of the score: its settings on IDOK.
    std::function<int(const CScore* score, CNewScoreSettings& settings)> newPart;
};

// Answers the dialogs registered before.
CScoreDialogs SetScoreDialogs(CScoreDialogs dialogs);
int RunTempoDialog(CTempoDialogValues& values);
int RunFormatScoreDialog(CFormatScoreValues& values);
int RunScoreHeaderDialog(CScoreHeaderValues& values);
int RunAddEmptyPagesDialog(CAddEmptyPagesValues& values);
int RunNewPartDialog(const CScore* score, CNewScoreSettings& settings);
bool HasFormatScoreDialog();
bool HasScoreHeaderDialog();
bool HasAddEmptyPagesDialog();
bool HasNewPartDialog();

// ---- Dialogs of the structure commands: Go To (32876), Unify Score (32853)
// and the bracketing of staves (32945). Each answers IDOK (1) or another
// result, IDCANCEL (2) when not filled; until filled its command stays disabled.

// Go To: for each kind (0 part, 1 page, 2 measure) its lowest, highest and
// current value; the kind chosen and whether a new view is opened.
struct CGotoValues {
    std::array<int, 3> lowest{1, 1, 1};
    std::array<int, 3> highest{1, 1, 1};
    std::array<int, 3> value{1, 1, 1};
    int kind = 0;
    bool newView = true;
};

struct CUnifyScoreValues {
    bool keys = true;
    int keyBasis = 1; // 0 topmost staff line, 1 first measure
    bool times = false;
    bool clefs = false;
    bool parseChanges = false;
    bool spacing = false;
    int spacingBasis = 0; // 0 active system, 1 first system
    bool noLaunchAfterRecognition = false;
};

// One staff of the bracketing dialog: its name and its group word.
struct CBracketRow {
    std::string name;
    uint32_t word = 0;
};

// The automatic drum track: the score's sections and the index of the part
// that plays them (-1 none), both in and out, with the names of the parts;
// on the result 2125 the name of the style to edit.
struct CDrumTrackValues {
    CDrumDataList* list = nullptr;
    int partIndex = -1;
    std::vector<std::string> partNames;
    std::string modifyStyle;
};

struct CStructureDialogs {
    std::function<int(CGotoValues&)> goTo;
    std::function<int(CUnifyScoreValues&)> unifyScore;
    // The part's staves in, their words out on IDOK.
    std::function<int(std::vector<CBracketRow>& rows)> bracket;
    // The automatic drum track (below).
    std::function<int(CDrumTrackValues& values)> drumTrack;
};

// Answers the dialogs registered before.
CStructureDialogs SetStructureDialogs(CStructureDialogs dialogs);
int RunGotoDialog(CGotoValues& values);
int RunUnifyScoreDialog(CUnifyScoreValues& values);
int RunBracketDialog(std::vector<CBracketRow>& rows);
bool HasGotoDialog();
bool HasUnifyScoreDialog();
bool HasBracketDialog();
int RunDrumTrackDialog(CDrumTrackValues& values);
bool HasDrumTrackDialog();

// ---- The symbol property dialogs that a click in properties mode opens
// (values and rules in dialogs/palettes/PropertyDialogs.h). Each answers
// IDOK (1), another result (the staff dialog's 2014), or IDCANCEL (2) when not filled.
struct CPropertyDialogs {
    std::function<int(CDynaChunkProp&)> twoSlider;
    std::function<int(CArpeggioPropValues&)> arpeggio;
    std::function<int(CBarlinePropValues&)> barline;
    std::function<int(CKeySignaturePropValues&)> keySignature;
    std::function<int(CTimeSignaturePropValues&)> timeSignature;
    std::function<int(CTrillPropValues&)> trill;
    std::function<int(CTupletPropValues&)> tuplet;
    std::function<int(CStemProp&)> note;
    std::function<int(CStaffProp&)> staff;
    // The percussion map: a staff's maps in and out, opened on a line count.
    std::function<int(CDrumMapSet& maps, int lines)> percussionMap;
};

// Answers the dialogs registered before.
CPropertyDialogs SetPropertyDialogs(CPropertyDialogs dialogs);
const CPropertyDialogs& GetPropertyDialogs();
