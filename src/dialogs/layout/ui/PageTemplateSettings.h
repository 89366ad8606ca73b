#pragma once
// "Page Margins": one named page layout with a preview whose margin lines
// can be dragged.

#include <array>

#include <QDialog>
#include <QWidget>

#include "score/PageFormat.h"

class CSpinArrows;
class IPropertiesOwner;
class QComboBox;
class QLabel;
class QLineEdit;

// The page drawn to scale with its four margin lines.
class CPagePreviewWnd final : public QWidget {
public:
    struct Placement {
        QRect page;
        double scale = 0;
    };

    explicit CPagePreviewWnd(QWidget* parent);

    // Margins in page units: left, top, right, bottom.
    void SetPage(int width, int height, const QRect& margins, bool shadow);
    Placement PageRect(const QRect& client) const;
    QPoint ClientToPage(const QPoint& point) const;
    // The last picture drawn.
    const QImage& Picture() const { return m_picture; }
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width = 1;
    int m_height = 1;
    QRect m_margins;
    bool m_shadow = false;
    QImage m_picture;
};

class CPageTemplateSettings final : public QDialog {
public:
    enum DragFlag { kBottom = 0x01, kRight = 0x02, kTop = 0x10, kLeft = 0x20 };

    explicit CPageTemplateSettings(const IPropertiesOwner* settings, QWidget* parent = nullptr);

    void SetFormat(const CPageFormat& format) { m_format = format; }
    const CPageFormat& GetFormat() const { return m_format; }
    // The name field's text as typed.
    std::string NameText() const;

    void OnInitDialog();
    int DoModal();
    void RefreshFields();
    // Standard size for kinds 0 to 2, then the orientation.
    void ApplyPaperKind();
    void ApplyOrientation();
    int HitTestMargins(const QPoint& pagePoint) const;
    int DragFlags() const { return m_drag; }
    CPagePreviewWnd* Preview() const { return m_preview; }
    // Score units per display unit.
    int Unit() const { return m_unit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override;

private:
    static constexpr int kFields = 6;
    int32_t& Field(int n);
    void OnFieldText(int n);
    void OnSpin(int n, int step);
    void OnPaperKind(int position);
    void OnOrientation(int position);
    void ShowField(int n);
    void UpdatePreview();
    void UpdateCursor();

    const IPropertiesOwner* m_settings;
    CPageFormat m_format;
    int m_unit = kPageUnitsPerInch;
    std::array<QLineEdit*, kFields> m_edits{};
    std::array<CSpinArrows*, kFields> m_spins{};
    std::array<QLabel*, kFields> m_unitLabels{};
    QComboBox* m_paper;
    QComboBox* m_orientation;
    QLineEdit* m_name;
    CPagePreviewWnd* m_preview;
    bool m_textGuard = false;
    bool m_listGuard = false;
    int m_drag = 0;
    bool m_capturing = false;
};
