#pragma once
// Typed parameters of a MIDI event: a working copy of one field that the
// event list and the event dialogs show as text, edit in an editor the
// parameter describes, and apply back to the event as one undoable edit.

#include <cstdint>
#include <string>
#include <vector>

class CEditTransaction;
class CMidiLengthWalk;
class CMidiPart;
class CMidiTrackEvent;

// The editor a parameter wants; the widgets that show it live with the views.
struct SMidiParamEditor {
    enum class Kind { None, Text, List };
    Kind kind = Kind::None;
    // Text edit: the starting text and the characters it accepts (empty: any).
    std::string text;
    std::string inputChars;
    // List: its rows, a colour per row (empty when the rows have none), the row shown selected.
    std::vector<std::string> items;
    std::vector<uint32_t> colours;
    int selected = -1;
    // Rows shown when the list drops down.
    static constexpr int kVisibleRows = 12;
};

// What an editor hands back: the text of a text edit or the row of a list.
struct SMidiParamEditorResult {
    SMidiParamEditor::Kind kind = SMidiParamEditor::Kind::None;
    std::string text;
    int row = -1;
};

class CMidiParam {
public:
    CMidiParam(CMidiTrackEvent* event, int number, std::string name);
    virtual ~CMidiParam();
    CMidiParam(const CMidiParam&) = delete;
    CMidiParam& operator=(const CMidiParam&) = delete;

    int GetNumber() const { return m_number; }
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    // 1: the entered values of the event; other values: its current ones.
    int GetLayer() const { return m_layer; }
    void SetLayer(int layer) { m_layer = layer; }

    // Null once the event is gone.
    virtual CMidiTrackEvent* GetEvent() const { return m_event; }
    virtual std::string GetInputChars() const { return {}; }
    virtual std::string GetText() const { return {}; }
    virtual bool IsValidText(const std::string& text) const = 0;
    virtual bool SetText(const std::string& text) = 0;
    virtual bool IsModified() const { return true; }
    virtual SMidiParamEditor CreateEditor() const { return {}; }
    virtual bool ReadEditor(const SMidiParamEditorResult& /*result*/) { return true; }
    // Applies the working value to the event as an edit, then re-reads it; false when
    // nothing changed or the event is gone.
    bool Apply(CEditTransaction* transaction);
    // Re-reads the value from the event and makes it the start value.
    virtual void Reload();

    // The event is being destroyed.
    void ForgetEvent() { m_event = nullptr; }

protected:
    int32_t GetSetting(uint32_t id) const;
    uint32_t GetSettingDword(uint32_t id) const;
    CMidiPart* GetPart() const;
    // The event's time in the parameter's layer, from the start of its part.
    int32_t GetEventAbsoluteTime() const;

private:
    int m_number;
    std::string m_name;
    CMidiTrackEvent* m_event;
    int m_layer = 1;
};

class CMidiNumericParam : public CMidiParam {
public:
    CMidiNumericParam(int32_t value, CMidiTrackEvent* event, int number, std::string name, int radix = 10);

    std::string GetInputChars() const override;
    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    bool IsModified() const override { return m_value != m_start; }
    SMidiParamEditor CreateEditor() const override;
    bool ReadEditor(const SMidiParamEditorResult& result) override;
    void Reload() override;

    virtual int32_t GetValue() const { return m_value; }
    virtual bool IsValueAllowed(int32_t /*value*/) const { return true; }
    virtual void SetValue(int32_t value) { m_value = value; }
    int32_t GetStartValue() const { return m_start; }
    int GetRadix() const { return m_radix; }

protected:
    // Reads a number in the radix; false when the text holds none (a 0 followed by more).
    bool ParseNumber(const std::string& text, int32_t& value) const;
    // Reads the value from the event; false when the event is not of the expected class.
    virtual bool ReadValue(int32_t& value) const;
    void Restart() { m_start = m_value; }
    void StoreValue(int32_t value) { m_value = value; }

private:
    int32_t m_value;
    int32_t m_start;
    int m_radix;
};

class CMidiNumericBoundParam : public CMidiNumericParam {
public:
    CMidiNumericBoundParam(int32_t value, int32_t minimum, int32_t maximum, CMidiTrackEvent* event, int number,
                           std::string name, int radix = 10, uint32_t percentSetting = 0);

    std::string GetText() const override;
    bool SetText(const std::string& text) override;
    bool ReadEditor(const SMidiParamEditorResult& result) override;
    bool IsValueAllowed(int32_t value) const override { return value >= m_minimum && value <= m_maximum; }
    void SetValue(int32_t value) override;
    int32_t GetMinimum() const { return m_minimum; }
    int32_t GetMaximum() const { return m_maximum; }

    // The text of a value, in percent when the setting asks for it.
    static std::string FormatValue(int32_t value, int32_t minimum, int32_t maximum, bool percent);

protected:
    bool ShowsPercent() const;

private:
    int32_t m_minimum;
    int32_t m_maximum;
    uint32_t m_percentSetting;
};

// An absolute time, shown and read in the document's time format.
class CMidiTimeParam : public CMidiNumericParam {
public:
    CMidiTimeParam(CMidiTrackEvent* event, int number, std::string name);

    std::string GetInputChars() const override;
    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    void SetValue(int32_t value) override { CMidiNumericParam::SetValue(value < 0 ? 0 : value); }

protected:
    CMidiTimeParam(int32_t value, CMidiTrackEvent* event, int number, std::string name);
    bool ShowsTicks() const;
    bool ReadValue(int32_t& value) const override;
};

// A note's whole tied length (a duration event's own length otherwise).
class CMidiDurationParam : public CMidiTimeParam {
public:
    CMidiDurationParam(CMidiTrackEvent* event, int number, std::string name);
    // A length given directly (the end marker's time becomes its note's length).
    CMidiDurationParam(int32_t value, CMidiTrackEvent* event, int number, std::string name);

    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;

    // "bars:beats:ticks" of a length counted in the event's bar and those after it, or plain
    // ticks under the ticks setting; empty without a bar.
    static std::string FormatLength(const CMidiTrackEvent& event, int32_t length);
    // The same with a walk of that length, moved on to the event's bar (events in bar order).
    static std::string FormatLength(const CMidiTrackEvent& event, int32_t length, CMidiLengthWalk& walk);
    // The event's length in a layer: a note's tie chain, another duration event's own; 0 else.
    static int32_t ReadLength(const CMidiTrackEvent& event, int layer);

protected:
    bool ReadValue(int32_t& value) const override;

private:
    bool ParseLength(const std::string& text, int32_t* length) const;
};

class CMidiPitchParam : public CMidiNumericBoundParam {
public:
    CMidiPitchParam(int32_t key, CMidiTrackEvent* event, int number, std::string name);
    SMidiParamEditor CreateEditor() const override;
    bool ReadEditor(const SMidiParamEditorResult& result) override;

protected:
    bool ReadValue(int32_t& value) const override;
};

// A channel 0-15, or a voice 0-3 on a track linked to a score staff.
class CMidiChannelParam : public CMidiNumericBoundParam {
public:
    CMidiChannelParam(int32_t channel, CMidiTrackEvent* event, int number, std::string name);
    bool IsVoice() const { return m_voice; }
    SMidiParamEditor CreateEditor() const override;

protected:
    bool ReadValue(int32_t& value) const override;

private:
    bool m_voice;
};

class CMidiInstrumentParam : public CMidiNumericBoundParam {
public:
    CMidiInstrumentParam(int32_t program, CMidiTrackEvent* event, int number, std::string name);
    SMidiParamEditor CreateEditor() const override;

protected:
    bool ReadValue(int32_t& value) const override;
};

// Sharps (positive) or flats (negative) of a key-signature event.
class CMidiKeySignatureParam : public CMidiNumericBoundParam {
public:
    CMidiKeySignatureParam(CMidiTrackEvent* event, int number, std::string name);
    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    SMidiParamEditor CreateEditor() const override;
    bool ReadEditor(const SMidiParamEditorResult& result) override;

    static std::string FormatKey(int32_t key);

protected:
    bool ReadValue(int32_t& value) const override;

private:
    bool ParseKey(const std::string& text, int32_t& key) const;
};

// 0 major, 1 minor.
class CMidiTonalityParam : public CMidiNumericBoundParam {
public:
    CMidiTonalityParam(CMidiTrackEvent* event, int number, std::string name);
    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    SMidiParamEditor CreateEditor() const override;

protected:
    bool ReadValue(int32_t& value) const override;

private:
    int ParseTonality(const std::string& text) const;
};

class CMidiMetrumNumerator : public CMidiNumericBoundParam {
public:
    CMidiMetrumNumerator(CMidiTrackEvent* event, int number, std::string name);
    SMidiParamEditor CreateEditor() const override;

protected:
    bool ReadValue(int32_t& value) const override;
};

class CMidiMetrumDenominator : public CMidiNumericBoundParam {
public:
    CMidiMetrumDenominator(CMidiTrackEvent* event, int number, std::string name);
    SMidiParamEditor CreateEditor() const override;
    bool ReadEditor(const SMidiParamEditorResult& result) override;

protected:
    bool ReadValue(int32_t& value) const override;
};

class CMidiStringParam : public CMidiParam {
public:
    // A negative maximum length keeps texts of any length.
    CMidiStringParam(std::string text, CMidiTrackEvent* event, int number, std::string name, int maxLength);

    std::string GetText() const override { return m_text; }
    bool IsValidText(const std::string& /*text*/) const override { return true; }
    bool SetText(const std::string& text) override;
    bool IsModified() const override { return m_text != m_start; }
    SMidiParamEditor CreateEditor() const override;
    bool ReadEditor(const SMidiParamEditorResult& result) override;
    void Reload() override;

private:
    std::string m_text;
    std::string m_start;
    int m_maxLength;
};

class CMidiHexDataParam : public CMidiParam {
public:
    CMidiHexDataParam(int32_t count, const uint8_t* bytes, CMidiTrackEvent* event, int number, std::string name);

    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
    std::string GetInputChars() const override;
    std::string GetText() const override;
    // Upper-case hexadecimal digits and spaces only.
    bool IsValidText(const std::string& text) const override;
    // Each piece between white space is one byte of at most two digits.
    bool SetText(const std::string& text) override;
    bool IsModified() const override { return m_bytes != m_start; }
    SMidiParamEditor CreateEditor() const override;
    bool ReadEditor(const SMidiParamEditorResult& result) override;
    void Reload() override;

private:
    std::vector<uint8_t> m_bytes;
    std::vector<uint8_t> m_start;
};
