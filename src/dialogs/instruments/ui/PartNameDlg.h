#pragma once
// "Part Name": names a part of the recognition page list (at most 64 characters).

#include <QDialog>

#include <string>

class QLineEdit;

class CPartNameDlg : public QDialog {
public:
    static constexpr int kMaxName = 64;
    explicit CPartNameDlg(QWidget* parent = nullptr);
    void SetName(const std::string& name);
    std::string GetName() const;
    QLineEdit* NameEdit() const { return m_name; }

private:
    QLineEdit* m_name;
};
