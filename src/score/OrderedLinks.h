#pragma once
// Lists of back links kept in score order by a key (a system index): a member
// goes in after those of an equal key, as a stable sort would put it, and is
// found by a binary search. A member whose key no longer fits its place (its
// system left the grid) is looked for along the whole list.

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

template <class T, class KeyOf>
void InsertInKeyOrder(std::vector<T*>& list, T* member, KeyOf keyOf)
{
    const auto key = keyOf(member);
    // Members adopted in score order go to the back without a search.
    if (list.empty() || !(key < keyOf(list.back()))) {
        list.push_back(member);
        return;
    }
    const auto at = std::upper_bound(list.begin(), list.end(), key,
                                     [&](const auto& value, const T* listed) { return value < keyOf(listed); });
    list.insert(at, member);
}

// The member among those of its key, or end().
template <class T, class KeyOf>
typename std::vector<T*>::iterator FindAtKey(std::vector<T*>& list, const T* member, KeyOf keyOf)
{
    const auto key = keyOf(member);
    if (list.empty() || keyOf(list.back()) < key)
        return list.end();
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

// Members whose keys changed (each with its former key, all new keys
// different) back in key order, where a stable sort would put them, in time
// logarithmic in the list: the list was in key order by the former keys. False, with the list untouched,
// when a member listed here is not at its former key (the list was out of
// order); a member not in the list is passed over.
template <class T, class Key, class KeyOf>
bool RestoreKeyOrder(std::vector<T*>& list, std::span<const std::pair<T*, Key>> moved, KeyOf keyOf)
{
    auto keyFormer = [&](const T* listed) {
        for (const auto& [member, former] : moved)
            if (member == listed)
                return former;
        return keyOf(listed);
    };
    for (const auto& entry : moved)
        if (FindAtKey(list, entry.first, keyFormer) == list.end()
            && std::find(list.begin(), list.end(), entry.first) != list.end())
            return false;
    for (std::size_t done = 0; done < moved.size(); ++done) {
        T* const member = moved[done].first;
        const Key former = moved[done].second;
        // Members not yet placed count at their former keys.
        auto keyNow = [&](const T* listed) {
            for (std::size_t later = done + 1; later < moved.size(); ++later)
                if (moved[later].first == listed)
                    return moved[later].second;
            return keyOf(listed);
        };
        auto keyBefore = [&](const T* listed) { return listed == member ? former : keyNow(listed); };
        const auto it = FindAtKey(list, member, keyBefore);
        if (it == list.end())
            continue;
        const Key key = keyOf(member);
        if (!(key < former) && !(former < key))
            continue;
        list.erase(it);
        // Members of an equal key stood before it when it moved back, after it when it moved on.
        const auto at = key < former
                            ? std::upper_bound(list.begin(), list.end(), key,
                                               [&](const Key& value, const T* listed) { return value < keyNow(listed); })
                            : std::lower_bound(list.begin(), list.end(), key,
                                               [&](const T* listed, const Key& value) { return keyNow(listed) < value; });
        list.insert(at, member);
    }
    return true;
}
