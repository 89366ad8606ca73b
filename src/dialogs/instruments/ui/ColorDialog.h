#pragma once
// The system's colour dialog: the platform's colour chooser whose 16 custom
// colours are one process-wide table, kept across the dialog's uses.

#include <array>
#include <cstdint>

#include <QColorDialog>

// Colours as 0x00BBGGRR; a free entry holds all bits set.
constexpr uint32_t kFreeCustomColor = 0xFFFFFFFFU;
using CustomColorTable = std::array<uint32_t, 16>;

// The table: seven pale colours, then nine free entries.
CustomColorTable& CustomColors();
void ResetCustomColors();
// A colour not in the table goes into its first free entry, or entry 0.
void AddCustomColor(uint32_t colour);

QColor ColorRefToQColor(uint32_t colour);
uint32_t QColorToColorRef(const QColor& colour);

class CMVColorDlg final : public QColorDialog {
public:
    CMVColorDlg(uint32_t initial, uint32_t flags = 0, QWidget* parent = nullptr);
    ~CMVColorDlg() override;

    int DoModal();
    uint32_t GetColor() const { return m_colour; }

protected:
    void done(int result) override;

private:
    uint32_t m_colour;
};
