#pragma once
// The small controls of the MIDI views: the in-place editors of an event
// parameter (a text field, a list of values, a list of channels in their
// colours), the colour pickers (a drop-down list and a list box of colour
// swatches with labels) and the controller picker of the controllers view.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>

class CMidiParam;
class CMidiNumericBoundParam;
class CMidiChannelParam;
class CMidiViewBase;

// Posted by a parameter editor to its owner (else its parent) when the parameter took the editor's value.
class CMidiParamAppliedEvent : public QEvent {
public:
    static constexpr int kType = QEvent::User + 100;
    explicit CMidiParamAppliedEvent(CMidiParam* applied)
        : QEvent(static_cast<QEvent::Type>(kType)), param(applied)
    {
    }
    CMidiParam* param;
};

// Whether a typed character passes the parameter's input characters; beeps when not.
bool AcceptsTypedCharacter(const CMidiParam* param, const QString& text);

struct CColorEntry {
    uint32_t colour = 0; // 0x00BBGGRR
    std::string label;
};

// One colour entry into a cell: background, a square swatch, the label.
void DrawColorEntry(QPainter& painter, const QRect& cell, const CColorEntry& entry, bool highlighted, bool ownFont);
// Height of an entry (the font's) and width (label, swatch and 3 pixels).
QSize MeasureColorEntry(const QFont& font, const CColorEntry* entry);

class CColorCombo : public QComboBox {
public:
    explicit CColorCombo(QWidget* parent = nullptr);
    ~CColorCombo() override;

    int AddColor(uint32_t colour, const std::string& label);
    void Clear();
    const CColorEntry* GetEntry(int index) const;
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    void SetOwnFont(bool on) { m_ownFont = on; }
    bool HasOwnFont() const { return m_ownFont; }
    // The control's height less its selection field's.
    int GetBorderHeight() const;
    // Draws the entry of an index (nothing for -1 or an index without an entry).
    void DrawItem(QPainter& painter, const QRect& cell, int index, bool selected) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::unique_ptr<CColorEntry>> m_entries;
    bool m_ownFont = false;
};

class CColorListBox : public QListWidget {
public:
    explicit CColorListBox(QWidget* parent = nullptr);
    ~CColorListBox() override;

    int AddColor(uint32_t colour, const std::string& label);
    const CColorEntry* GetEntry(int index) const;
    void DrawItem(QPainter& painter, const QRect& cell, int index, bool selected) const;

private:
    std::vector<std::unique_ptr<CColorEntry>> m_entries;
    bool m_ownFont = false;
};

// The text field of a parameter edited in place.
class CMidiParamEdit : public QLineEdit {
public:
    CMidiParamEdit(CMidiParam* param, QWidget* parent);
    CMidiParam* GetParam() const { return m_param; }
    // Who hears the applied message; the parent without one.
    void SetOwner(QObject* owner) { m_owner = owner; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // True when the key was taken.
    bool HandleKey(QKeyEvent* event);
    void PostApplied();

    CMidiParam* m_param;
    QObject* m_owner = nullptr;
};

// A bounded number chosen from the list of its values.
class CMidiParamCombo : public QComboBox {
public:
    CMidiParamCombo(CMidiNumericBoundParam* param, QWidget* parent);
    CMidiNumericBoundParam* GetParam() const { return m_param; }
    void SetOwner(QObject* owner) { m_owner = owner; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    CMidiNumericBoundParam* m_param;
    QObject* m_owner = nullptr;
};

// A channel (or a voice on a staff's track) chosen from the channels in their colours.
class CMidiColorParamCombo : public CColorCombo {
public:
    CMidiColorParamCombo(CMidiChannelParam* param, QWidget* parent);
    CMidiChannelParam* GetParam() const { return m_param; }
    void SetOwner(QObject* owner) { m_owner = owner; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    CMidiChannelParam* m_param;
    QObject* m_owner = nullptr;
};

// The controller picker of the controllers view: "VELOCITY", "TEMPO" and controllers 1-127.
class CGrCtControllerCmb : public QComboBox {
public:
    static constexpr int kControlId = 32972;
    static constexpr int kVelocity = 255;
    static constexpr int kTempo = 254;

    explicit CGrCtControllerCmb(QWidget* parent = nullptr);
    // A child of the view at (0, 0), the view's left margin wide, dropping 18 times the height.
    bool Create(CMidiViewBase* owner, int width, int height);
    void Resize(int width, int height);
    CMidiViewBase* GetOwner() const { return m_owner; }
    // The entry of an item's data into a cell (data 0: an empty cell).
    void DrawItem(QPainter& painter, const QRect& cell, int itemData, bool selected) const;
    QSize MeasureItem() const;
    // The label of an item's data; empty for 0.
    static std::string GetItemLabel(int itemData);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Fill();

    CMidiViewBase* m_owner = nullptr;
};
