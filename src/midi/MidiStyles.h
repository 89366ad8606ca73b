#pragma once
// The performance styles of a document, part or track. One style object is
// shared by the groups of the document, its parts and its tracks; it counts
// the groups that hold it and goes when the last one lets it go.

#include <vector>

// A performance style (what it does comes with the styles themselves).
class CMidiStyle {
public:
    static constexpr int kKindSwing = 20;
    static constexpr int kKindRandomizer = 21;

    explicit CMidiStyle(int kind) : m_kind(kind) {}
    virtual ~CMidiStyle() = default;
    CMidiStyle(const CMidiStyle&) = delete;
    CMidiStyle& operator=(const CMidiStyle&) = delete;

    int GetKind() const { return m_kind; }
    int GetReferenceCount() const { return m_references; }
    void AddReference() { ++m_references; }
    // Drops one reference; the style is deleted when none is left.
    void Release();

private:
    int m_kind;
    int m_references = 0;
};

class CMidiStylesGroup {
public:
    CMidiStylesGroup();
    ~CMidiStylesGroup();
    CMidiStylesGroup(const CMidiStylesGroup&) = delete;
    CMidiStylesGroup& operator=(const CMidiStylesGroup&) = delete;

    int GetStyleCount() const { return static_cast<int>(m_styles.size()); }
    CMidiStyle* GetStyle(int index) const;
    CMidiStyle* FindStyle(int kind) const;
    // Takes a reference; the randomizer goes last, other styles first.
    void AddStyle(CMidiStyle* style);
    void RemoveStyle(int kind);
    void Clear();
    void CopyFrom(const CMidiStylesGroup& other);

private:
    std::vector<CMidiStyle*> m_styles;
};
