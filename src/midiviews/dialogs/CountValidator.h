#pragma once
// A count typed into a dialog's box: digits only, not only zeros.

#include <QValidator>

class CCountValidator : public QValidator {
public:
    // With allowEmpty an empty text passes while typing.
    CCountValidator(bool allowEmpty, QObject* parent) : QValidator(parent), m_allowEmpty(allowEmpty) {}
    State validate(QString& text, int&) const override
    {
        if (text.isEmpty())
            return m_allowEmpty ? Intermediate : Invalid;
        bool zeros = true;
        for (QChar c : text) {
            if (!c.isDigit())
                return Invalid;
            zeros = zeros && c == '0';
        }
        return zeros ? Invalid : Acceptable;
    }

private:
    bool m_allowEmpty;
};
