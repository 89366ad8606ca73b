#pragma once
// The base of the objects that travel with a view update: a numeric hint
// code that the views switch on.

class CHint {
public:
    explicit CHint(int code) : m_code(code) {}
    virtual ~CHint() = default;
    int GetCode() const { return m_code; }

private:
    int m_code;
};
