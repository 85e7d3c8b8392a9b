// UTF-8 <-> wide conversion on arbitrary bytes: valid text must round-trip exactly,
// invalid text must be refused without touching memory outside the blocks.
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstring.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace diviva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    wchar_t* wide = nullptr;
    if (!DezUTF8ToWC(text.c_str(), wide))
        return 0;
    char* back = nullptr;
    if (!DezWCToUTF8(wide, back) || std::strcmp(back, text.c_str()) != 0)
        std::abort();
    DezFree(wide);
    DezFree(back);
    return 0;
}
