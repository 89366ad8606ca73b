#pragma once
// Lists of back links kept in score order by a key (a system index): a member
// goes in after those of an equal key, as a stable sort would put it, and is
// found by a binary search. A member whose key no longer fits its place (its
// system left the grid) is looked for along the whole list.

#include <algorithm>
#include <vector>

template <class T, class KeyOf>
void InsertInKeyOrder(std::vector<T*>& list, T* member, KeyOf keyOf)
{
    const auto key = keyOf(member);
    const auto at = std::upper_bound(list.begin(), list.end(), key,
                                     [&](const auto& value, const T* listed) { return value < keyOf(listed); });
    list.insert(at, member);
}

// The member among those of its key, or end().
template <class T, class KeyOf>
typename std::vector<T*>::iterator FindAtKey(std::vector<T*>& list, const T* member, KeyOf keyOf)
{
    const auto key = keyOf(member);
    const auto first = std::lower_bound(list.begin(), list.end(), key,
                                        [&](const T* listed, const auto& value) { return keyOf(listed) < value; });
    for (auto it = first; it != list.end() && !(key < keyOf(*it)); ++it)
        if (*it == member)
            return it;
    return list.end();
}

// The member wherever it stands, or end(): a member leaving the list.
template <class T, class KeyOf>
typename std::vector<T*>::iterator FindInKeyOrder(std::vector<T*>& list, const T* member, KeyOf keyOf)
{
    const auto it = FindAtKey(list, member, keyOf);
    return it != list.end() ? it : std::find(list.begin(), list.end(), member);
}
