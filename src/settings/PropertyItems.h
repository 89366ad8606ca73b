#pragma once
// One typed setting addressed by its property id. Each item keeps its value
// (what the program reads and writes), an edit copy (what the Properties
// dialog edits) and its default, and knows its profile value and its record
// in score-file streams.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/LogFont.h"
#include "settings/PropertyControl.h"

class CEnfReadStream;
class CEnfWriteStream;
class CPropertyItemGroup;

// The profile section that holds the application's settings.
inline constexpr const char* kSettingsSection = "Settings";

// Streams below these versions hold narrower records.
constexpr uint16_t kFirstVersionWithFontSettingRecord = 526;
constexpr uint16_t kFirstVersionWithWideSettingNumbers = 528;

// The profile value name of a property id: lower-case hexadecimal.
std::string ProfileValueName(uint32_t id);

class CPropertyItem {
public:
    static constexpr char kTypeCode = 'u';

    CPropertyItem(const CPropertyItem&) = delete;
    CPropertyItem& operator=(const CPropertyItem&) = delete;
    virtual ~CPropertyItem();

    virtual void SaveToProfile() = 0;
    // Copies the edit copy into the value (toValue) or the value into the edit copy.
    virtual void ExchangeEdit(bool toValue) = 0;
    virtual void ResetEditToDefault() = 0;
    // Stores the profile's value, or the default when it has none, into the
    // edit copy (toEdit) or the value.
    virtual void LoadFromProfile(bool toEdit) = 0;
    // A record: its type byte (not checked) and the value by this item's own type.
    virtual void ReadStream(CEnfReadStream& stream);
    virtual void WriteStream(CEnfWriteStream& stream) const;

    char GetTypeCode() const { return m_typeCode; }
    uint32_t GetId() const { return m_id; }
    // The group that was current when the item was defined, or null.
    CPropertyItemGroup* GetGroup() const { return m_group; }

    // The kind of the control that edits the item in the dialog, 0 for none.
    int GetEditorKind() const { return m_editorKind; }
    void SetEditorKind(int kind) { m_editorKind = kind; }
    const std::vector<CPropertyControl>& Controls() const { return m_controls; }
    void AddControl(CPropertyControl control) { m_controls.push_back(std::move(control)); }

protected:
    CPropertyItem(CPropertyItemGroup* group, uint32_t id, char typeCode);
    std::string ProfileName() const { return ProfileValueName(m_id); }

private:
    CPropertyItemGroup* m_group;
    uint32_t m_id;
    char m_typeCode;
    int m_editorKind = 0;
    std::vector<CPropertyControl> m_controls;
};

// The three copies of a typed item's value. `Edit` differs from `Value` only
// where the dialog's exchange needs another form (a check box edits an int).
template <typename Value, typename Edit = Value>
class CPropertyValueItem : public CPropertyItem {
public:
    const Value& GetValue() const { return m_value; }
    void SetValue(Value value) { m_value = std::move(value); }
    const Edit& GetEdit() const { return m_edit; }
    void SetEdit(Edit edit) { m_edit = std::move(edit); }
    const Value& GetDefault() const { return m_default; }

    void ExchangeEdit(bool toValue) override
    {
        if (toValue)
            m_value = static_cast<Value>(m_edit);
        else
            m_edit = static_cast<Edit>(m_value);
    }
    void ResetEditToDefault() override { m_edit = static_cast<Edit>(m_default); }
    void LoadFromProfile(bool toEdit) override
    {
        Value stored = StoredValue();
        if (toEdit)
            m_edit = static_cast<Edit>(stored);
        else
            m_value = std::move(stored);
    }

protected:
    CPropertyValueItem(CPropertyItemGroup* group, uint32_t id, char typeCode, Value defaultValue)
        : CPropertyItem(group, id, typeCode),
          m_value(defaultValue),
          m_edit(static_cast<Edit>(defaultValue)),
          m_default(std::move(defaultValue))
    {
    }
    // The profile's value, or the default when it holds none.
    virtual Value StoredValue() const = 0;

private:
    Value m_value;
    Edit m_edit;
    Value m_default;
};

class CPropertyItem_bool final : public CPropertyValueItem<bool, int> {
public:
    static constexpr char kTypeCode = 'b';
    CPropertyItem_bool(CPropertyItemGroup* group, uint32_t id, bool defaultValue);
    void SaveToProfile() override;
    void ReadStream(CEnfReadStream& stream) override;
    void WriteStream(CEnfWriteStream& stream) const override;

protected:
    bool StoredValue() const override;
};

class CPropertyItem_int final : public CPropertyValueItem<int32_t> {
public:
    static constexpr char kTypeCode = 'i';
    CPropertyItem_int(CPropertyItemGroup* group, uint32_t id, int32_t defaultValue);
    void SaveToProfile() override;
    void ReadStream(CEnfReadStream& stream) override;
    void WriteStream(CEnfWriteStream& stream) const override;

protected:
    int32_t StoredValue() const override;
};

// Colours (0x00BBGGRR), key codes and masks.
class CPropertyItem_dword final : public CPropertyValueItem<uint32_t> {
public:
    static constexpr char kTypeCode = '2';
    CPropertyItem_dword(CPropertyItemGroup* group, uint32_t id, uint32_t defaultValue);
    void SaveToProfile() override;
    void ReadStream(CEnfReadStream& stream) override;
    void WriteStream(CEnfWriteStream& stream) const override;

protected:
    uint32_t StoredValue() const override;
};

// Stored as hundredths in an unsigned 32-bit number, rounded to nearest.
class CPropertyItem_double final : public CPropertyValueItem<double> {
public:
    static constexpr char kTypeCode = 'd';
    CPropertyItem_double(CPropertyItemGroup* group, uint32_t id, double defaultValue);
    void SaveToProfile() override;
    void ReadStream(CEnfReadStream& stream) override;
    void WriteStream(CEnfWriteStream& stream) const override;

protected:
    double StoredValue() const override;
};

// A UTF-8 text.
class CPropertyItem_string : public CPropertyValueItem<std::string> {
public:
    static constexpr char kTypeCode = 's';
    CPropertyItem_string(CPropertyItemGroup* group, uint32_t id, std::string defaultValue);
    void SaveToProfile() override;
    void ReadStream(CEnfReadStream& stream) override;
    void WriteStream(CEnfWriteStream& stream) const override;

protected:
    CPropertyItem_string(CPropertyItemGroup* group, uint32_t id, char typeCode,
                         std::string defaultValue);
    std::string StoredValue() const override;
};

class CPropertyItem_filepath final : public CPropertyItem_string {
public:
    static constexpr char kTypeCode = 'p';
    CPropertyItem_filepath(CPropertyItemGroup* group, uint32_t id, std::string defaultValue);
};

class CPropertyItem_font final : public CPropertyValueItem<LOGFONT> {
public:
    static constexpr char kTypeCode = 'f';
    CPropertyItem_font(CPropertyItemGroup* group, uint32_t id, LOGFONT defaultValue);
    void SaveToProfile() override;
    void ReadStream(CEnfReadStream& stream) override;
    void WriteStream(CEnfWriteStream& stream) const override;

protected:
    LOGFONT StoredValue() const override;
};

// A button of the Properties dialog that sends its command id; it has no
// value, no profile value and no stream record beyond its id.
class CPropertyItem_command final : public CPropertyItem {
public:
    static constexpr char kTypeCode = 'c';
    CPropertyItem_command(CPropertyItemGroup* group, uint32_t id, uint32_t commandId);
    uint32_t GetCommandId() const { return m_commandId; }

    void SaveToProfile() override {}
    void ExchangeEdit(bool) override {}
    void ResetEditToDefault() override {}
    void LoadFromProfile(bool) override {}

private:
    uint32_t m_commandId;
};

// A fresh item of a stream type code ('2', 'b', 'd', 'f', 'i', 'p', 's'),
// holding a zero or empty value; null for any other code.
std::unique_ptr<CPropertyItem> CreatePropertyItemOfType(char typeCode, uint32_t id);
