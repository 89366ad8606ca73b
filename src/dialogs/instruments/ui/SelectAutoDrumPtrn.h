#pragma once
// "Automatic Drum Track": the styles available, placed on ranges of measures
// of the score, and the part that plays them.

#include <string>
#include <vector>

#include <QDialog>

#include "score/records/DrumData.h"

class CSpinArrows;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

class CSelectAutoDrumPtrn final : public QDialog {
public:
    static constexpr int kModify = 2125, kNewPattern = 2126;

    struct StyleRecord {
        std::string name;
        int beats = 1;
        int measures = 1;
        int category = 0;
    };

    explicit CSelectAutoDrumPtrn(QWidget* parent = nullptr);

    // In: the score's sections, its part names and the receiving part; out on OK.
    CDrumDataList m_list;
    std::vector<std::string> m_partNames;
    int m_partIndex = 0;
    // The style chosen for "Modify", loaded with its entries.
    CDrumData m_modify;

    void OnInitDialog();
    int DoModal();

    // The styles listed, in row order.
    const std::vector<StyleRecord>& Styles() const { return m_styles; }
    void SelectStyle(int row);
    void SortByColumn(int column);
    void SetInsertMeasure(int measure);
    void OnInsert();
    void OnInsertSilents();
    void OnDelete();
    void OnDeleteAll();
    void OnSwap(bool withNext);
    void SelectSection(int row);
    void SetBegin(int begin);
    void SetEnd(int end);
    void OnModify();

    QListWidget* SectionList() const { return m_sections; }
    QTreeWidget* StyleList() const { return m_styleList; }

    // The styles of the user's and the program's "Style" folders, sorted by
    // beats (most first) and name (descending), each name once.
    static std::vector<StyleRecord> GatherStyles();

private:
    void FillStyles();
    void ShowSections(int step = 0);
    void ShowSectionFields();
    int InsertMeasure() const;
    void SelectSectionStarting(int32_t first);

    std::vector<StyleRecord> m_styles;
    QTreeWidget* m_styleList;
    QLineEdit* m_insertEdit;
    CSpinArrows* m_insertSpin;
    QListWidget* m_sections;
    QLineEdit* m_beginEdit;
    CSpinArrows* m_beginSpin;
    QLineEdit* m_endEdit;
    CSpinArrows* m_endSpin;
    QPushButton* m_swapPrevious;
    QPushButton* m_swapNext;
    QLabel* m_partLabel;
    QComboBox* m_parts;
    bool m_initialised = false;
};
