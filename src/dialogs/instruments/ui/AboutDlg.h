#pragma once
// The About box with its links and hidden usage figures, and the endings
// dialog of an alternate-ending symbol.

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>
#include <QLabel>

class QCheckBox;
class QPlainTextEdit;

// A text that opens its address when clicked.
class CLinkStatic final : public QLabel {
public:
    CLinkStatic(const QString& text, QWidget* parent);
    void SetLink(const std::string& address) { m_address = address; }
    // The address a click opens: its own, else its text (with "mailto:" when it holds "@").
    QString Target() const;
    // Opens addresses (the desktop's opener unless replaced); answers the one before.
    using Opener = std::function<void(const QString& address)>;
    static Opener SetOpener(Opener opener);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string m_address;
    bool m_pressed = false;
};

class CAboutDlg final : public QDialog {
public:
    void accept() override;
    // The figures of the hidden statistics.
    struct Usage {
        int32_t starts = 0;           // setting 146
        uint32_t runningSeconds = 0;  // setting 178 plus this run's
        int32_t recognitions = 0;     // setting 144
        int32_t midiConversions = 0;  // setting 145
    };
    explicit CAboutDlg(QWidget* parent = nullptr);
    std::function<Usage()> usage;
    int DoModal();
    void OnInitDialog();
    bool IsFullHeight() const;
    QString StatisticsText() const;
    // The double click with Shift and Ctrl: shows or hides the statistics.
    void ToggleStatistics();
    static QString VersionText();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPlainTextEdit* m_statistics;
    bool m_full = false;
};

class CAltEndRepDlg final : public QDialog {
public:
    void accept() override;
    explicit CAltEndRepDlg(QWidget* parent = nullptr);
    uint32_t m_mask = 0;
    int DoModal();
    void OnInitDialog();

private:
    QCheckBox* m_boxes[8] = {};
};
