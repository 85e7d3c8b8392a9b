// String lists from arbitrary "~" texts: the text form written back is the text
// read, less one trailing separator.
#include "diviva/objects/dezstringlist.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace diviva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // the list reads up to the first NUL
    DezStringList list;
    list.SetText(text.c_str());
    DezString back;
    list.GetText(back);
    if (!text.empty() && text.back() == '~')
        text.pop_back();
    if (text != back.Buffer())
        std::abort();
    DezStringList copy(list);
    copy.Sort();
    if (copy.GetCount() != list.GetCount())
        std::abort();
    return 0;
}
