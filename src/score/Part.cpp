#include "score/Part.h"

#include "score/SystemManager.h"

CPart::CPart(int32_t id) : CScoreObject(kTag, id), m_systemManager(std::make_unique<CSystemManager>())
{
    m_systemManager->SetPart(this);
}

CPart::~CPart() = default;

CStaff* CPart::FindStaff(int32_t id) const
{
    return m_systemManager->FindStaffById(id);
}

CSystem* CPart::FindSystem(int32_t id) const
{
    return m_systemManager->FindSystemById(id);
}

int CPart::GetParam(int number) const
{
    switch (number) {
    case 0:
    case 1:
        return m_flagParams[number] ? 1 : 0;
    case 2:
    case 3:
        return m_numberParams[number - 2];
    default:
        return 0;
    }
}

void CPart::SetParam(int number, int value)
{
    switch (number) {
    case 0:
    case 1:
        m_flagParams[number] = value != 0;
        break;
    case 2:
    case 3:
        m_numberParams[number - 2] = value;
        break;
    default:
        break;
    }
}
