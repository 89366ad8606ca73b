#pragma once
// A pool of fixed records handed out by index and recycled through a stack
// of free indexes, so that layout allocates nothing per item once warm.

#include <algorithm>
#include <cstdint>
#include <memory>

template <class Record>
class ItemPool {
public:
    static constexpr int32_t kGrowth = 1000;

    ItemPool() = default;
    ItemPool(const ItemPool&) = delete;
    ItemPool& operator=(const ItemPool&) = delete;

    // Makes room for newCapacity records; the new indexes are handed out highest first.
    void Grow(int32_t newCapacity)
    {
        if (newCapacity < m_capacity)
            return;
        auto records = std::make_unique<Record[]>(static_cast<std::size_t>(newCapacity));
        auto freeStack = std::make_unique<int32_t[]>(static_cast<std::size_t>(newCapacity));
        std::copy(m_records.get(), m_records.get() + m_capacity, records.get());
        std::copy(m_freeStack.get(), m_freeStack.get() + m_capacity, freeStack.get());
        for (int32_t index = m_capacity; index < newCapacity; ++index)
            freeStack[static_cast<std::size_t>(m_freeCount++)] = index;
        m_capacity = newCapacity;
        m_records = std::move(records);
        m_freeStack = std::move(freeStack);
    }

    // The next size: at least 1000 more, and half again once large, so that a
    // score of many thousand bars is not copied again every thousand items.
    int32_t NextCapacity() const { return m_capacity + std::max(kGrowth, m_capacity / 2); }

    // Hands out a reset record's index, growing when none is free.
    int32_t Take()
    {
        if (m_freeCount == 0)
            Grow(NextCapacity());
        const int32_t index = m_freeStack[static_cast<std::size_t>(--m_freeCount)];
        m_records[static_cast<std::size_t>(index)].Reset(this, index);
        return index;
    }

    // Resets the record and puts its index back on the free stack.
    void Release(int32_t index)
    {
        if (index < 0 || index >= m_capacity || m_freeCount >= m_capacity)
            return;
        m_records[static_cast<std::size_t>(index)].Reset(this, index);
        m_freeStack[static_cast<std::size_t>(m_freeCount++)] = index;
    }

    Record& operator[](int32_t index) { return m_records[static_cast<std::size_t>(index)]; }
    const Record& operator[](int32_t index) const
    {
        return m_records[static_cast<std::size_t>(index)];
    }

    int32_t Capacity() const { return m_capacity; }
    int32_t FreeCount() const { return m_freeCount; }

private:
    std::unique_ptr<Record[]> m_records;
    std::unique_ptr<int32_t[]> m_freeStack;
    int32_t m_capacity = 0;
    int32_t m_freeCount = 0;
};
