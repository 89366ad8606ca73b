// A stave record inserted into the page's table (the ossia staves): the
// records and both barline tables from the index on move down together.

#include "recognition/page/PageRecognizer.h"

bool CPageRecognizer::InsertStaveRecord(int index, const CStaveRecord& record)
{
    CStaveTable& table = *m_staves;
    if (table.count < 0 || table.count >= kMaxStaves || index < 0 || index > table.count)
        return false;
    for (int k = table.count; k > index; --k) {
        table.records[size_t(k)] = table.records[size_t(k - 1)];
        m_barlines[size_t(k)] = m_barlines[size_t(k - 1)];
        m_spaceBarlines[size_t(k)] = m_spaceBarlines[size_t(k - 1)];
    }
    table.records[size_t(index)] = record;
    m_barlines[size_t(index)].Reset();
    m_spaceBarlines[size_t(index)].Reset();
    ++table.count;
    if (table.current >= index && table.current < table.count - 1)
        table.SetCurrent(table.current + 1);
    return true;
}
