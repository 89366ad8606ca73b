#pragma once
// One staff's share of one bar: the chunks on that stretch of staff, in
// position order.

#include <memory>
#include <vector>

#include "score/Chunk.h"

class CStaff;
class CSystem;

class CMeasure : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("meas");

    explicit CMeasure(int32_t id);
    ~CMeasure() override;

    CSystem* GetSystem() const { return m_system; }
    CStaff* GetStaff() const { return m_staff; }
    void SetSystem(CSystem* system) { m_system = system; }
    void SetStaff(CStaff* staff) { m_staff = staff; }

    CChunk* FindChunkById(int32_t id) const;

private:
    CSystem* m_system = nullptr;
    CStaff* m_staff = nullptr;
    std::vector<std::unique_ptr<CChunk>> m_chunks;
};
