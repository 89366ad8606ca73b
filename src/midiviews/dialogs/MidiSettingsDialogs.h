#pragma once
// The settings dialogs of a MIDI document: "File Settings" (tempo, time base,
// metre, key and the instruments identification system of the first bar),
// "System Settings" (tempo, metre and key of one bar) and "Track Properties"
// (name and transposition of a track, with buttons that make, copy or delete
// tracks and open views on it).

#include <functional>
#include <string>

#include <QDialog>

class CEditTransaction;
class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

// The common part of the file and system dialogs: tempo with its scroll bar, metre, key, mode.
class CMidiMetreDialog : public QDialog {
public:
    static constexpr int kTempoMinimum = 20;
    static constexpr int kTempoMaximum = 300;

    // numerator index + 1, or 0 when the list shows no metre.
    int GetNumerator() const;
    // 2 to the power of the list index, or 0 when the list shows none.
    int GetDenominator() const;
    int GetAccidentals() const { return m_keyIndex - 7; }
    int GetTempo() const { return m_tempo; }
    int GetMode() const { return m_mode; }

    void InitDialog();
    int exec() override;
    void accept() override;

    // The field was left (as on losing the focus).
    void TempoLeft();
    void Synchronise(int tempo);
    QLineEdit* GetTempoEdit() const { return m_tempoEdit; }
    QScrollBar* GetTempoBar() const { return m_tempoBar; }
    QComboBox* GetNumeratorList() const { return m_numeratorList; }
    QComboBox* GetDenominatorList() const { return m_denominatorList; }
    QComboBox* GetKeyList() const { return m_keyList; }

protected:
    CMidiMetreDialog(QWidget* parent, bool systemDialog);
    // The members from the bar: metre, key and mode.
    void TakeBar(const CMidiSystem* bar);
    // Builds the controls; the system dialog shows "No Key Signature" at the key of C.
    void BuildControls(int top);
    // False (and a message shown) when a field cannot be taken.
    virtual bool ReadFields();

    int m_keyIndex = 7;
    int m_denominator = 4;
    int m_numerator = 4;
    int m_tempo = 0;
    int m_mode = 0;
    bool m_systemDialog;
    bool m_initialised = false;

private:
    void TempoEdited(const QString& text);

    QLineEdit* m_tempoEdit = nullptr;
    QScrollBar* m_tempoBar = nullptr;
    QComboBox* m_numeratorList = nullptr;
    QComboBox* m_denominatorList = nullptr;
    QComboBox* m_keyList = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QString m_lastGoodTempo;
    QString m_syncedTempo;
    bool m_syncing = false;
};

class CMidiFileDialog : public CMidiMetreDialog {
public:
    static constexpr int kTemplateId = 20595;
    static constexpr int kLargestTimeBase = 32767;

    explicit CMidiFileDialog(CMidiPart* part, QWidget* parent = nullptr);

    // The time base typed or chosen; valid after OK (1 to 32767).
    int GetTimeBase() const { return m_timeBase; }
    int GetInstrumentSystem() const { return m_instrumentSystem; }
    QComboBox* GetTimeBaseList() const { return m_timeBaseList; }
    QComboBox* GetInstrumentSystemList() const { return m_systemList; }

protected:
    bool ReadFields() override;

private:
    QComboBox* m_timeBaseList = nullptr;
    QComboBox* m_systemList = nullptr;
    int m_timeBase = 0;
    int m_instrumentSystem = 0;
};

class CMidiSystemDialog : public CMidiMetreDialog {
public:
    static constexpr int kTemplateId = 313;

    CMidiSystemDialog(CMidiSystem* bar, QWidget* parent = nullptr);
};

class CMidiTrackDialog : public QDialog {
public:
    static constexpr int kTemplateId = 20594;
    enum ViewKind { kPianoRollView = 0, kEventListView = 1 };

    explicit CMidiTrackDialog(QWidget* parent = nullptr);

    void SetTrack(CMidiTrack* track) { m_track = track; }
    CMidiTrack* GetTrack() const { return m_track; }
    void SetTransaction(CEditTransaction* transaction) { m_transaction = transaction; }
    // Opens a MIDI view of a kind on a part and track (the document's OpenMidiView).
    void SetViewOpener(std::function<void(int kind, CMidiPart* part, CMidiTrack* track)> opener)
    {
        m_opener = std::move(opener);
    }

    void InitDialog();
    int exec() override;
    void accept() override;
    void NewTrack();
    void DuplicateTrack();
    void DeleteTrack();
    void OpenView(int kind);
    // A transposition step of the scroll bar (+1 up, -1 down).
    void StepTransposition(int delta);

    QLineEdit* GetNameEdit() const { return m_nameEdit; }
    QLineEdit* GetTransposeEdit() const { return m_transposeEdit; }
    QPushButton* GetButton(int id) const;

private:
    void TransposeEdited(const QString& text);
    void UpdateViews();

    CMidiTrack* m_track = nullptr;
    CEditTransaction* m_transaction = nullptr;
    std::function<void(int, CMidiPart*, CMidiTrack*)> m_opener;
    std::string m_name;
    int m_transposition = 0;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_transposeEdit = nullptr;
    QLabel* m_transposeLabel = nullptr;
    QScrollBar* m_transposeBar = nullptr;
    QString m_lastGoodTransposition = "0";
    bool m_initialised = false;
};

// Whether the MIDI document came from a file of several tracks (not format 0).
bool IsFormat1Midi(const CMidi* midi);
