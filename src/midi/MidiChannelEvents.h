/*
 * Declares the track events that carry one controller-like change each and their undoable insert
 * functions. Every event class overrides cloning, short-message output, stream reading and
 * writing, and a set of indexed parameters that an editor can read, create and apply. Plain
 * setters change the object directly, while the methods ending in AsEdit take a transaction and
 * are the route for changes to a document. InsertCopyAsEdit lets an event that lives outside a
 * document, such as one held by the clipboard, put a copy of itself into a measure.
 */
#pragma once
// Channel events other than notes: channel and key pressure, controllers
// (14-bit pairs for controllers 0 to 31), program changes and pitch bend.

#include "midi/MidiEvent.h"

class IControlChange;

class CMidiChannelPressure : public CMidiEvent {
public:
    // The status argument exists for derived classes: key pressure passes its own status and
    // shares the value storage and the value edit.
    explicit CMidiChannelPressure(int32_t id, int status = kMidiChannelPressure) : CMidiEvent(id, status) {}
    int GetValue() const { return m_value; }
    // Stores the value as given, without clamping and without a transaction; SetValueAsEdit is the
    // undoable counterpart.
    void SetValue(int value) { m_value = value; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    int32_t GetShortMessage(int index) const override;
    bool ReadData(CMidiByteStream& stream) override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    bool GetParamValue(int index, int layer, int32_t& value) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetValueAsEdit(CEditTransaction* transaction, int value);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    // The time counts from the start of the measure's bar, not from the start of the piece; the
    // clipboard subtracts the bar start before it calls this.
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    int m_value = 0;
};

// Adds a key to channel pressure and keeps the pressure in the inherited m_value. SetValueAsEdit
// and DeleteAsEdit are inherited, so a change to either in the base class also affects key
// pressure.
class CMidiKeyPressure : public CMidiChannelPressure {
public:
    explicit CMidiKeyPressure(int32_t id) : CMidiChannelPressure(id, kMidiKeyPressure) {}
    int GetKey() const { return m_key; }
    // The key is clamped here, whereas a pressure set through the inherited SetValue is not.
    void SetKey(int key) { m_key = ClampMidiDataByte(key); }
    // The pressure is the channel-pressure value.
    int GetPressure() const { return m_value; }

    // Overridden again, like the methods below, because the base class knows nothing of m_key.
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    int32_t GetShortMessage(int index) const override;
    bool ReadData(CMidiByteStream& stream) override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    bool GetParamValue(int index, int layer, int32_t& value) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetKeyAsEdit(CEditTransaction* transaction, int key);
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

private:
    int m_key = 0;
};

// A controller change; controllers 0 to 31 keep coarse x 128 + fine.
class CMidiControlEvent : public CMidiEvent {
public:
    explicit CMidiControlEvent(int32_t id) : CMidiEvent(id, kMidiController) {}
    // Takes the controller together with its value because the number decides whether the value is
    // a 14-bit pair.
    CMidiControlEvent(int32_t id, int controller, int32_t value);
    ~CMidiControlEvent() override;

    // The controller number doubles as the subtype, so code comparing status and subtype tells two
    // different controllers apart.
    int GetSubType() const override { return m_controller; }
    int32_t GetOrderValue() const override { return m_value; }
    int GetController() const { return m_controller; }
    void SetController(int controller) { m_controller = controller; }
    // The lower bound keeps the unset controller -1 out. Controller 31 is the last that counts as
    // a pair; 32 does not.
    bool Is14Bit() const { return m_controller >= 0 && m_controller < 32; }
    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value);
    // In a pair the coarse part weighs 128: coarse 64 with fine 5 gives 64 x 128 + 5 = 8197.
    void SetCoarseValue(int value);
    void SetFineValue(int value);
    int GetCoarseValue() const;
    IControlChange* GetControlSource() const { return m_source; }
    int GetSourceIndex() const { return m_sourceIndex; }
    // The event keeps the source as a raw pointer that it does not own, together with an index; a
    // new event starts with null and -1.
    void SetControlSource(IControlChange* source, int index);

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    int32_t GetShortMessage(int index) const override;
    bool ReadData(CMidiByteStream& stream) override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    // The count follows the current controller: changing from 7 to 64 lowers it from 7 to 6, so a
    // parameter index kept from before the change may no longer be valid.
    int GetParamCount() const override { return Is14Bit() ? 7 : 6; }
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    bool GetParamValue(int index, int layer, int32_t& value) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetVoiceAsEdit(CEditTransaction* transaction, int voice) override;
    // Channel lookup and voice edits are overridden for controllers alone; the other classes here
    // use what CMidiEvent provides.
    int GetChannel() const override;
    // Changes both in one call, since the same number means different things for a 14-bit and a
    // 7-bit controller.
    bool SetControllerAndValueAsEdit(CEditTransaction* transaction, int controller, int32_t value);
    void RecordDefaultValues(CEditTransaction* transaction) override;
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

private:
    // Until a controller is set, -1 makes Is14Bit false and the parameter count 6.
    int m_controller = -1;
    int32_t m_value = 0;
    IControlChange* m_source = nullptr;
    int m_sourceIndex = -1;
};

class CMidiProgramChange : public CMidiEvent {
public:
    explicit CMidiProgramChange(int32_t id) : CMidiEvent(id, kMidiProgramChange) {}

    // The instrument's program when following it, else the stored one.
    int GetProgram() const;
    // Returns m_program whatever the follow flag says, so it can differ from GetProgram while the
    // event follows its instrument.
    int GetStoredProgram() const { return m_program; }
    void SetProgram(int program);
    bool FollowsInstrument() const { return m_follows; }
    // Flips the flag alone and leaves m_program untouched, so the stored number applies again once
    // following ends. The clipboard neither cuts nor pastes an event that follows its instrument.
    void SetFollowsInstrument(bool follows) { m_follows = follows; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    int32_t GetShortMessage(int index) const override;
    std::string GetDisplayName() const override;
    bool ReadData(CMidiByteStream& stream) override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    bool GetParamValue(int index, int layer, int32_t& value) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetProgramAsEdit(CEditTransaction* transaction, int program);
    void RecordDefaultValues(CEditTransaction* transaction) override;
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

private:
    int m_program = 0;
    // A new event uses its own stored program until told to follow.
    bool m_follows = false;
};

class CMidiPitchBend : public CMidiEvent {
public:
    explicit CMidiPitchBend(int32_t id) : CMidiEvent(id, kMidiPitchBend) {}
    int GetValue() const { return m_value; }
    // Stores the bend unclamped and without a transaction, so a caller must pass a value already
    // in range.
    void SetValue(int value) { m_value = value; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    int32_t GetShortMessage(int index) const override;
    bool ReadData(CMidiByteStream& stream) override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    bool GetParamValue(int index, int layer, int32_t& value) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetValueAsEdit(CEditTransaction* transaction, int value);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

private:
    int m_value = 0;
};

// Insert operations of the unlinked measures, each one undo step.
CMidiChannelPressure* InsertMidiChannelPressureEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                    CMidiInstrument* instrument, int32_t time, int value);
// Pressure comes before key, and both are int, so swapped arguments compile without a warning.
CMidiKeyPressure* InsertMidiKeyPressureEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                            CMidiInstrument* instrument, int32_t time, int pressure, int key);
// The controller precedes the value; for controllers 0 to 31 the value is the combined 14-bit
// number.
CMidiControlEvent* InsertMidiControlEventEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                              CMidiInstrument* instrument, int32_t time, int controller,
                                              int32_t value);
// The follow flag stands before the program number; bool and int convert into each other silently,
// so the order needs care.
CMidiProgramChange* InsertMidiProgramChangeEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                CMidiInstrument* instrument, int32_t time, bool follows, int program);
CMidiPitchBend* InsertMidiPitchBendEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                        CMidiInstrument* instrument, int32_t time, int value);
