#include "diviva/fileio/dxf/dezdxfnumbers.h"

#include "diviva/objects/deznumbertext.h"

namespace diviva
{

namespace
{

// Group values: blanks (' ', '\t', '\r', '\n'), one sign, decimal digits or the words
// inf and nan; a value out of range is no number.
constexpr DezNumberForm kDxfForm{DezNumberSpace::eBlanks, true, false, true, DezNumberScale::eNearest};

} // namespace

bool DezDxfScanInt(std::string_view text, int& value)
{
    const DezNumberScan<int> number = DezScanInteger<int>(text, kDxfForm);
    if (number.ok())
        value = number.value;
    return number.ok();
}

bool DezDxfScanDouble(std::string_view text, double& value)
{
    const DezNumberScan<double> number = DezScanReal(text, kDxfForm);
    if (number.ok())
        value = number.value;
    return number.ok();
}

bool DezDxfIsReal(std::string_view text)
{
    const DezNumberScan<double> number = DezScanReal(text, kDxfForm);
    return number.ok() && number.used == text.size();
}

std::string DezDxfLower(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace diviva
