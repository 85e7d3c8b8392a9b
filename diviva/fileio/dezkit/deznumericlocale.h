// The numeric locale "C" for the time of a read or write of a DEZ file of any
// generation (and of a COLLADA document).
#pragma once

#include <clocale>
#include <string>

namespace diviva
{

/// Switches the numeric locale to "C" and restores the previous one on leaving,
/// also when an exception passes.
class DezNumericLocaleGuard
{
public:
    DezNumericLocaleGuard()
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        mSaved = current ? current : "C";
        std::setlocale(LC_NUMERIC, "C");
    }
    ~DezNumericLocaleGuard() { std::setlocale(LC_NUMERIC, mSaved.c_str()); }
    DezNumericLocaleGuard(const DezNumericLocaleGuard&) = delete;
    DezNumericLocaleGuard& operator=(const DezNumericLocaleGuard&) = delete;

private:
    std::string mSaved;
};

} // namespace diviva
