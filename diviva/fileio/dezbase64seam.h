// Base64 text of raw values in text DEZ files.
//
// Kept behind this one function so that the library's shared Base64 encoder can
// take its place without touching the field writer.
#pragma once

#include <string>

namespace diviva
{

/// Standard alphabet, "=" padding, no line breaks; null or empty data gives "".
void DezBase64EncodeSeam(const void* data, int size, std::string& out);

} // namespace diviva
