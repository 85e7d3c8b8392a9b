// Locale-independent number scanning and name folding for DXF group values.
#pragma once

#include <string>
#include <string_view>

namespace diviva
{

/// Scans a leading integer (after blanks, with an optional sign) into `value`; false
/// (value unchanged) when there is none or it does not fit.
bool DezDxfScanInt(std::string_view text, int& value);
/// Scans a leading real number (after blanks, optional sign, exponent) into `value`;
/// false (value unchanged) when there is none.
bool DezDxfScanDouble(std::string_view text, double& value);
/// True when the whole text is one real number.
bool DezDxfIsReal(std::string_view text);
/// The name with ASCII capitals turned to small letters.
std::string DezDxfLower(std::string_view name);

} // namespace diviva
