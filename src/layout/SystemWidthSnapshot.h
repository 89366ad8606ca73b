#pragma once
// Keeps the systems of a part in proportion when its page formats change:
// before the change it records each page line's available width and the
// widths its systems take; afterwards every system gets its old width scaled
// by its line's new available width over the recorded one (recorded resizes).

#include <cstdint>
#include <vector>

#include "score/LayoutServices.h"

class CEditTransaction;
class CPart;
class IProgressJob;

class CSystemWidthSnapshot final : public ISystemWidthSnapshot {
public:
    struct Record {
        int32_t lineWidth = 0;
        std::vector<int32_t> systemWidths;
    };

    CSystemWidthSnapshot(IProgressJob* progress, CPart& part) : m_progress(progress), m_part(part) {}

    void Capture(bool paginateFirst) override;
    void Apply(CEditTransaction* transaction) override;

    const std::vector<Record>& GetRecords() const { return m_records; }

private:
    IProgressJob* m_progress;
    CPart& m_part;
    std::vector<Record> m_records;
};
