#pragma once
// "Percussion map": which drum key each of the 25 positions of a percussion
// staff plays, edited by dragging links between positions and key names.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QWidget>

#include "dialogs/instruments/TemplateFiles.h"
#include "dialogs/instruments/ui/TemplateDlg.h"

class QLabel;
class QPainter;
class QTabBar;

// What Shift+click sounds: a key (0 on an unlinked position), and the stop.
struct DrumAudition {
    std::function<void(int key)> play;
    std::function<void()> stop;
};
// Answers the entry installed before; an empty entry restores the preview.
DrumAudition SetDrumAudition(DrumAudition audition);

// One hit rectangle: a key name or a staff position.
struct CDrumField {
    enum Kind { kKey = 0, kPosition = 1 };
    int left = 0, top = 0, right = 0, bottom = 0;
    int key = 0;   // the key field's key, or the position's linked key (0 none)
    int index = 0; // key-field index, or position 0 to 24
    int kind = kKey;
    int x1 = -1, y1 = -1, x2 = -1, y2 = -1; // anchors; -1 none

    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class CDrumStatic final : public QWidget {
public:
    static constexpr int kWidth = 460, kHeight = 400;

    explicit CDrumStatic(QWidget* parent = nullptr);
    ~CDrumStatic() override;

    // Binds the set and the line count and builds the fields.
    bool Setup(CDrumMapSet* set, int lines);
    void BuildFields();

    const CDrumMapSet::Map& WorkingMap() const { return m_working; }
    CDrumMapSet* BoundSet() const { return m_set; }
    int Lines() const { return m_lines; }
    const std::vector<CDrumField>& KeyFields() const { return m_keyFields; }
    const std::vector<CDrumField>& PositionFields() const { return m_positionFields; }
    // The field under the point, or none.
    const CDrumField* HitTest(int x, int y) const;
    const CDrumField* KeyField(int key) const;
    bool IsDragging() const { return m_dragging; }
    bool HasTarget() const { return m_targetValid; }
    // The picture as painted last.
    const QImage& Picture() const { return m_picture; }
    void Render();

    // After every change of a link.
    std::function<void()> onLinkChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Paint(QPainter& painter);
    void PaintStaff(QPainter& painter);
    void PaintLink(QPainter& painter, const CDrumField& a, const CDrumField& b);
    void Audition(int x, int y);
    void StopAudition();
    void EndDrag();
    void Notify();
    void SetPositionKey(int index, int key);

    CDrumMapSet* m_set = nullptr;
    int m_lines = 5;
    CDrumMapSet::Map m_working{};
    std::vector<CDrumField> m_keyFields;
    std::vector<CDrumField> m_positionFields;
    std::map<int, int> m_keyIndex;
    std::vector<std::string> m_keyNames;
    bool m_dragging = false;
    CDrumField m_source;
    bool m_targetValid = false;
    CDrumField m_target;
    int m_auditioned = 0;
    bool m_auditioning = false;
    QImage m_picture;
    QFont m_font;
};

class CDrumSetLoadTemplateDlg final : public CLoadTemplateDlg {
public:
    using CLoadTemplateDlg::CLoadTemplateDlg;
    DrumSetTemplates m_templates;

protected:
    std::vector<std::string> TemplateNames() override;
};

class CDrumSetSaveTemplateDlg final : public CSaveTemplateDlg {
public:
    using CSaveTemplateDlg::CSaveTemplateDlg;

protected:
    std::vector<std::string> TemplateNames() override;
};

class CDrumSetDlg final : public QDialog {
public:
    explicit CDrumSetDlg(QWidget* parent = nullptr);
    void accept() override;

    // The caller's set, returned on OK, and the line count to show first.
    CDrumMapSet m_result;
    int m_lines = 5;

    void OnInitDialog();
    int DoModal();
    void SelectTab(int index);
    void OnDefault();
    void OnLoadTemplate();
    void OnSaveTemplate();

    CDrumStatic* Static() const { return m_static; }
    const CDrumMapSet& ShownSet() const { return m_shown; }
    QString TemplateName() const;

private:
    void OnLinkChanged();
    void OnTabChanged(int index);

    CDrumMapSet m_shown;
    DrumSetTemplates m_templates;
    CDrumStatic* m_static;
    QTabBar* m_tabs;
    QLabel* m_templateName;
};
