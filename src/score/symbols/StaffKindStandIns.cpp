// Stand-in until the column merge pass is in: recognised columns are not merged.

#include "score/System.h"

void CSystem::MergeNearbyChords(CEditTransaction* transaction)
{
    (void)transaction;
}
