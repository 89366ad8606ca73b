#pragma once
// One part of a score: its staves and bars, held by its system manager.

#include <memory>

#include "score/ScoreObject.h"

class CScore;
class CStaff;
class CSystem;
class CSystemManager;

class CPart : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("part");

    explicit CPart(int32_t id);
    ~CPart() override;

    CScore* GetScore() const { return m_score; }
    void SetScore(CScore* score) { m_score = score; }
    CSystemManager& GetSystemManager() { return *m_systemManager; }

    CStaff* FindStaff(int32_t id) const;
    CSystem* FindSystem(int32_t id) const;

    // Parameters 0 and 1 are flags, 2 and 3 numbers; other numbers read 0.
    int GetParam(int number) const;
    void SetParam(int number, int value);

private:
    CScore* m_score = nullptr;
    std::unique_ptr<CSystemManager> m_systemManager;
    bool m_flagParams[2] = {false, false};
    int m_numberParams[2] = {0, 0};
};
