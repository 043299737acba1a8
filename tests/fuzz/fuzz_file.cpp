// File layer: any file loaded by name, stored raw, as DKPR or as DKPR in gzip. A file that is
// not gzip-compressed must load as stored: a DKPR record's data part when the record holds all
// it promises, nothing when it holds less, any other file whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

// What a file stored without gzip loads as; false when it must not load.
bool Expected(const uint8_t* data, size_t size, const uint8_t** ppData, size_t* pSize)
{
    *ppData = data;
    *pSize = size;
    if (size < 8 || std::memcmp(data, "DKPR", 4) != 0)
        return true;
    const uint32_t uLength = static_cast<uint32_t>(fuzz::Word(data, size, 4));
    *ppData = data + 8;
    *pSize = uLength;
    return uLength <= size - 8;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngineHeaps(4 * 1024 * 1024, 1024 * 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two names: ".bmp" loads onto the temporary heap, ".dat" onto the main one.
    static const std::string dat = fuzz::DriveCPath("input.dat");
    static const std::string bmp = fuzz::DriveCPath("input.bmp");
    fuzz::WriteFile(dat, data, size);
    fuzz::WriteFile(bmp, data, size);
    // gzip's first magic byte: such a file may be a compressed stream, read through.
    const bool boStored = size == 0 || data[0] != 0x1F;
    const uint8_t* pWant = nullptr;
    size_t uWant = 0;
    const bool boLoads = Expected(data, size, &pWant, &uWant);
    for (const char* name : {"c:\\input.dat", "c:\\INPUT.BMP"})
    {
        const volatile uint8_t* loaded =
            static_cast<const uint8_t*>(DkMallocLoadFile(name, DKLF_AS_GIVEN));
        if (loaded != nullptr)
        {
            // Every byte the loader claims is there must be readable.
            const uint32_t length = DkGetLastFileSize();
            uint8_t sum = 0;
            for (uint32_t i = 0; i < length; ++i)
                sum ^= loaded[i];
            (void)sum;
            if (boStored && (!boLoads || length != uWant ||
                             std::memcmp(const_cast<const uint8_t*>(loaded), pWant, uWant) != 0))
                std::abort();
        }
        else if (boStored && boLoads && uWant > 0 && uWant <= fuzz::kSureLoadBytes)
            std::abort(); // a whole file that fits the heaps must load
        DkHeapReset();
        DkTempHeapReset();
    }
    return 0;
}
