#pragma once
// The Properties dialog: one generic dialog that shows and edits the
// preference set of a settings registry, built at run time from the pages,
// groups and control descriptions the schemas attached to the set. It edits
// the items' edit copies and writes them into the values on Apply or OK.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDialog>

class CPropertyItem;
class CPropertySet;
class IPropertiesOwner;
struct CPropertyControl;
class QButtonGroup;
class QListWidget;
class QScrollBar;
class QWidget;

// What the dialog reaches outside itself.
struct CPropertiesDialogHooks {
    // Sends a command item's command to the command target (the main window
    // when the caller has none).
    std::function<void(uint32_t command)> sendCommand;
    // Refreshes the current score view's document after Apply.
    std::function<void()> applied;
    // The entries of an instrument list: the instrument table in order.
    std::function<std::vector<std::string>()> instrumentNames;
};

class CDialogPropertiesManager : public QDialog {
public:
    // `option` non-zero: "Restore default" restores the profile's values.
    // `openingPage`: the string id of the page title to select, 0 the first.
    CDialogPropertiesManager(CPropertySet& set, int option, uint32_t openingPage,
                             CPropertiesDialogHooks hooks, QWidget* parent = nullptr);
    ~CDialogPropertiesManager() override;

    // The window of a control id, or null.
    QWidget* Window(uint32_t id) const;
    QListWidget* PageList() const { return m_pageList; }
    int CurrentPage() const { return m_currentPage; }
    const std::string& PageTitle() const { return m_pageTitle; }

    // Saves the controls and writes the edit copies into the values. A text
    // that does not parse applies nothing and keeps the focus on its field.
    bool Apply();
    void RestoreDefault();
    void ShowPage(int index);
    // A press of control id n, as its button would send it.
    void OnClicked(uint32_t id);
    // The up-down control of an edit moved to `position`.
    void OnUpDown(uint32_t editId, int position);

    void accept() override;

protected:
    // Choosers; tests replace them.
    virtual bool ChooseColour(uint32_t& colour);
    virtual bool ChooseVstFile(std::string& path);

private:
    void Build(uint32_t openingPage);
    QWidget* CreateControl(const CPropertyItem& item, const CPropertyControl& control,
                           QWidget* page, int originX, int originY);
    void Register(uint32_t id, QWidget* window, int pageIndex);
    void LoadControls();
    // False, with the field focused, when a number does not parse.
    bool SaveControls();
    void PaintDisplays();
    void OnUnitsChanged(int index);
    void OnAutosaveMode(int value);
    void OnSlider(uint32_t id, int position);

    CPropertySet& m_set;
    int m_option;
    CPropertiesDialogHooks m_hooks;
    QListWidget* m_pageList = nullptr;
    QWidget* m_header = nullptr;
    std::vector<QWidget*> m_pageAreas;
    std::map<uint32_t, QWidget*> m_windows;
    std::map<uint32_t, QButtonGroup*> m_radioGroups;
    std::map<uint32_t, const CPropertyControl*> m_sliders;
    int m_currentPage = -1;
    std::string m_pageTitle;
    // The unit conversion's memory: control 48's last selection and the
    // last chosen button of the radio group 112 to 115.
    int m_lastUnits = -1;
    int m_lastAutosaveMode = -1;
};

// Sets the edit copies from the values and runs the dialog over the owner's
// preference set; answers the dialog's result.
int RunPrefDialog(IPropertiesOwner& owner, CPropertiesDialogHooks hooks, int option,
                  uint32_t openingPage, QWidget* parent = nullptr);
