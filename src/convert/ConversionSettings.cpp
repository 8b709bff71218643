/*
 * Both conversions go through one lookup and differ only in table, length and default index.
 */
#include "convert/ConversionSettings.h"

#include <cassert>

namespace {

int Lookup(const int* table, [[maybe_unused]] int nCount, int& nIndex, int nDefaultIndex)
{
    // Writes through the reference, so the caller's index changes too: a bitrate index of -1
    // becomes 4, giving 192.
    if (nIndex == -1)
        nIndex = nDefaultIndex;
    assert(nIndex >= 0 && nIndex < nCount && "combo box index outside its table");
    return table[nIndex];
}

} // namespace

int ConversionSettings::BitrateFromIndex(int& nIndex)
{
    return Lookup(kBitrates, kBitrateCount, nIndex, kDefaultBitrateIndex);
}

int ConversionSettings::QualityFromIndex(int& nIndex)
{
    return Lookup(kQualities, kQualityCount, nIndex, kDefaultQualityIndex);
}
