#include "editing/HistoryLayout.h"

#include <cstdint>
#include <vector>

#include "score/edit/Operation.h"
#include "layout/LineRefresh.h"

bool RefreshLineOfAction(CScore& score, const CMultiOperation& action)
{
    if (action.GetLineSystemId() < 0)
        return false;
    std::vector<int32_t> ids{action.GetLineSystemId()};
    for (std::size_t n = 0; n < action.GetCount(); ++n) {
        const auto* operation = dynamic_cast<const CScoreAtomOperation*>(action.GetChild(n));
        const int32_t id = operation ? operation->GetIds()[CScoreAtomOperation::kSystem] : 0;
        if (id <= 0)
            return false;
        if (id != ids.back())
            ids.push_back(id);
    }
    return RefreshLineOfSystems(score, ids);
}
