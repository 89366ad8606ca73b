// Stand-ins for passes built elsewhere: until they land, columns keep their
// stems when their staff changes kind, tablature staves are formatted by the
// ordinary passes, and recognised columns are not merged.

#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/VerticalEvent.h"

void CVerticalEventChunk::ConvertForStaffKindUndoable(CEditTransaction* transaction, bool toTablature)
{
    (void)transaction;
    (void)toTablature;
}

void CSystemManager::LinkTablatureStaves() {}

void CSystem::MergeNearbyChords(CEditTransaction* transaction)
{
    (void)transaction;
}
