#include "convert/ConversionSettings.h"

#include <cassert>
#include <iterator>

namespace {

const int kBitrates[] = { 56, 64, 112, 128, 192, 256 };
const int kQualities[] = { 7, 5, 2 };   // "alacsony", "közepes", "magas"
const int kDefaultBitrateIndex = 4;     // 192k
const int kDefaultQualityIndex = 2;     // magas

template <size_t N>
int Lookup(const int (&table)[N], int& nIndex, int nDefaultIndex)
{
    if (nIndex == -1)
        nIndex = nDefaultIndex;
    assert(nIndex >= 0 && nIndex < static_cast<int>(N) && "combo box index outside its table");
    return table[nIndex];
}

} // namespace

int ConversionSettings::BitrateFromIndex(int& nIndex)
{
    return Lookup(kBitrates, nIndex, kDefaultBitrateIndex);
}

int ConversionSettings::QualityFromIndex(int& nIndex)
{
    return Lookup(kQualities, nIndex, kDefaultQualityIndex);
}
