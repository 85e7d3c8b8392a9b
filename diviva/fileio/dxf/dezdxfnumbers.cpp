#include "diviva/fileio/dxf/dezdxfnumbers.h"

#include <charconv>

namespace diviva
{

namespace
{

std::string_view SkipBlanksAndPlus(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    text.remove_prefix(i);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

} // namespace

template <typename T>
bool ScanNumber(std::string_view text, T& value)
{
    text = SkipBlanksAndPlus(text);
    T scanned{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scanned);
    if (error != std::errc())
        return false;
    value = scanned;
    return true;
}

bool DezDxfScanInt(std::string_view text, int& value)
{
    return ScanNumber(text, value);
}

bool DezDxfScanDouble(std::string_view text, double& value)
{
    return ScanNumber(text, value);
}

bool DezDxfIsReal(std::string_view text)
{
    text = SkipBlanksAndPlus(text);
    double scanned = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scanned);
    return error == std::errc() && end == text.data() + text.size();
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
