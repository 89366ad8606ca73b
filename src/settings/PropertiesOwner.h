#pragma once
// The settings registry: every option of the program as a typed setting
// addressed by a numeric property id. The application and every score
// document carry one. The preference set holds what the Properties dialog
// shows; the setting set holds values the program keeps for itself.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/LogFont.h"
#include "settings/PropertyControl.h"

class CEnfReadStream;
class CEnfWriteStream;
class CPropertyItem;
class CPropertyItem_bool;
class CPropertyItem_command;
class CPropertyItem_double;
class CPropertyItem_dword;
class CPropertyItem_int;
class CPropertyItem_string;
class CPropertySet;
struct CPropertyDefinitionCursor;

class IPropertiesOwner {
public:
    IPropertiesOwner();
    virtual ~IPropertiesOwner();
    IPropertiesOwner(const IPropertiesOwner&) = delete;
    IPropertiesOwner& operator=(const IPropertiesOwner&) = delete;

    // ---- definitions, run by the schemas

    // Replaces the set with an empty one and points the definition cursor at it.
    void BeginPrefSet(bool persist);
    void BeginSettingSet(bool persist);
    void SetPrefTitle(std::string title);

    // Each defines one item in the set under definition. With `load` the
    // first value comes from the profile (the default when it has none),
    // otherwise it is the default. An id the set already has keeps its first
    // item; the answer is then null, as it is when no set is being defined.
    CPropertyItem_bool* DefineBool(uint32_t id, bool load, bool defaultValue);
    CPropertyItem_int* DefineInt(uint32_t id, bool load, int32_t defaultValue);
    CPropertyItem_dword* DefineDword(uint32_t id, bool load, uint32_t defaultValue);
    CPropertyItem_double* DefineDouble(uint32_t id, bool load, double defaultValue);
    // `emptyMeansDefault`: an empty text loaded from the profile becomes the default.
    CPropertyItem_string* DefineString(uint32_t id, bool load, std::string defaultValue,
                                       bool emptyMeansDefault);
    CPropertyItem_command* DefineCommand(uint32_t id, uint32_t commandId);

    // ---- pages, groups and controls of the Properties dialog. A control
    // belongs to the last defined item; without one it is not defined.

    void DefinePage(const CPropertyText& label);
    void DefineGroup(const CPropertyText& label, int32_t left, int32_t top, int32_t right,
                     int32_t bottom);
    void AddStatic(const CPropertyText& label, CPropertyRect rect, int role, int fill = 0,
                   uint32_t fillColour = 0);
    void AddText(std::string text, CPropertyRect rect, int role, int fill = 0,
                 uint32_t fillColour = 0);
    void AddButton(const CPropertyText& label, CPropertyRect rect, int role);
    void AddCheckBox(const CPropertyText& label, CPropertyRect rect, int role);
    void AddRadioButton(const CPropertyText& label, CPropertyRect rect, int role, int offset);
    void AddEdit(CPropertyRect rect, int role, int companion = kCompanionNone, int low = 0,
                 int high = 0, CPropertyRect companionRect = {},
                 const CPropertyText& companionLabel = "");
    void AddComboTexts(std::vector<std::string> texts, CPropertyRect rect, int role,
                       bool sorted = false);
    void AddComboIds(std::initializer_list<uint32_t> ids, CPropertyRect rect, int role);
    // A list the dialog fills when it opens (installed fonts, instruments).
    void AddComboSource(PropertyListSource source, CPropertyRect rect, int role, bool sorted);
    void AddSlider(CPropertyRect rect, int low, int high, int role,
                   int companion = kCompanionNone, CPropertyRect companionRect = {},
                   std::string format = {});

    // ---- values by id. An id the set lacks, or of another type, answers
    // false, -1, -1.0, 0 or "error"; a set not yet defined answers false, 0,
    // 0.0, 0 or "". Setters ignore both; in a persisting set they write the
    // profile at once.

    bool GetPrefBool(uint32_t id) const;
    int32_t GetPrefInt(uint32_t id) const;
    double GetPrefDouble(uint32_t id) const;
    uint32_t GetPrefDword(uint32_t id) const;
    std::string GetPrefString(uint32_t id) const;
    bool GetSettingBool(uint32_t id) const;
    int32_t GetSettingInt(uint32_t id) const;
    uint32_t GetSettingDword(uint32_t id) const;
    std::string GetSettingString(uint32_t id) const;

    void SetPrefBool(uint32_t id, bool value);
    void SetPrefInt(uint32_t id, int32_t value);
    void SetPrefDword(uint32_t id, uint32_t value);
    void SetSettingBool(uint32_t id, bool value);
    void SetSettingInt(uint32_t id, int32_t value);
    void SetSettingDword(uint32_t id, uint32_t value);
    void SetSettingString(uint32_t id, std::string value);

    // ---- whole registry

    // Every value of both sets becomes its default.
    void RestoreDefaults();
    // Every value of both sets becomes its profile value, or its default
    // when the profile has none.
    void ReloadFromProfile();
    // The preference set, then the setting set; a missing set reads or writes nothing.
    void ReadStream(CEnfReadStream& stream);
    void WriteStream(CEnfWriteStream& stream) const;

    CPropertySet* GetPrefSet() const { return m_prefSet.get(); }
    CPropertySet* GetSettingSet() const { return m_settingSet.get(); }
    CPropertyDefinitionCursor& GetDefinitionCursor() { return *m_cursor; }
    const LOGFONT& GetDefaultFont() const { return m_defaultFont; }

private:
    // Loads a new item's first value from the profile when asked, lists it in
    // the current group and the set under definition, and makes it the last item.
    CPropertyItem* AddDefinedItem(std::unique_ptr<CPropertyItem> item, bool load);
    void BeginSet(std::unique_ptr<CPropertySet>& set, bool persist);
    // Gives the control its id by role and attaches it to the last item.
    void AttachControl(CPropertyControl control, int role);

    std::unique_ptr<CPropertySet> m_prefSet;
    std::unique_ptr<CPropertySet> m_settingSet;
    std::unique_ptr<CPropertyDefinitionCursor> m_cursor;
    LOGFONT m_defaultFont;
};
