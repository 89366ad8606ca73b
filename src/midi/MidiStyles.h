#pragma once
// The performance styles of a document, part or track.

#include <memory>
#include <vector>

class CMidiStyle;

class CMidiStylesGroup {
public:
    CMidiStylesGroup();
    ~CMidiStylesGroup();
    CMidiStylesGroup(const CMidiStylesGroup&) = delete;
    CMidiStylesGroup& operator=(const CMidiStylesGroup&) = delete;

    int GetStyleCount() const { return static_cast<int>(m_styles.size()); }

private:
    std::vector<std::unique_ptr<CMidiStyle>> m_styles;
};
