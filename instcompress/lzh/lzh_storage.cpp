// The LZH work storage: allocated when a run of the decoder or encoder
// starts, held by the run's objects and released when the run ends.
#include <cstring>

#include "lzh/lzh_internal.h"
#include "rtl/heap_array.h"

namespace instcompress::lzh {

using rtl::AllocateArray;
using rtl::FreeArray;

void Model::Allocate() {
    // Room for the sentinel at 627 and kFreqPadding entries after it (636 in all), so eight-wide
    // scans stay inside.
    AllocateArray(ModelFreq, kNodeCount + 1 + kFreqPadding);
    AllocateArray(ModelChild, kNodeCount + 1);
    // Indexed up to 627 + symbol: 627 + 314 + 1 = 942 entries.
    AllocateArray(ModelParent, kLeafBase + kSymbolCount + 1);
}

// The table keeps this ModelChild pointer, so the model's arrays must be allocated first.
void Model::AllocateTopTable() { top.Allocate(ModelChild); }

void Model::Free() {
    FreeArray(ModelFreq);
    FreeArray(ModelChild);
    FreeArray(ModelParent);
    if constexpr (kFastDecoder) top.Free();
}

void TopTable::Allocate(const int16_t* modelChild) {
    child_ = modelChild;
    AllocateArray(LZHTopTable, size_t{1} << kTopBits);
    AllocateArray(LZHTopPlace, kNodeCount);
    // Forget sets LZHTopStale, so the decoder builds the table before the first symbol.
    Forget();
}

void TopTable::Free() {
    FreeArray(LZHTopTable);
    FreeArray(LZHTopPlace);
}

void AllocateRing(uint8_t*& ring) {
    AllocateArray(ring, kRingStorageSize);
    std::memset(ring, ' ', kRingStorageSize);
}

void MatchFinder::Allocate() {
    AllocateRing(LZHRing);
    // The slot at kNil absorbs writes for missing children.
    AllocateArray(LZHLeft, kRingSize + 1);
    // Roots follow kNil: 4097 + 4096 + 1 = 8194 entries.
    AllocateArray(LZHRight, kRootBase + kRootCount + 1);
    AllocateArray(LZHParent, kRingSize + 2);
    AllocateArray(LZHShared, kRingSize + 2);
}

void MatchFinder::Free() {
    FreeArray(LZHRing);
    FreeArray(LZHLeft);
    FreeArray(LZHRight);
    FreeArray(LZHParent);
    FreeArray(LZHShared);
}

}  // namespace instcompress::lzh
