// Text helpers of the DEZ 7 content-reader tests.
#pragma once

#include <algorithm>
#include <string>

namespace diviva::testing
{

/// An ASCII array field of the comma-separated values, indented as a record's field.
inline std::string Values(const char* name, const std::string& values)
{
    const long n = values.empty() ? 0 : long(std::count(values.begin(), values.end(), ',') + 1);
    return std::string("\t\t") + name + ": *" + std::to_string(n) + " {\n\t\t\ta: " + values + "\n\t\t}\n";
}

} // namespace diviva::testing
