// Small checks shared by the OBJ reader and writer, and the writer's number format.
#pragma once

#include <cstddef>

namespace diviva
{

/// The most bytes DezObjFormatFixed6 writes.
constexpr size_t kObjFixed6Max = 352;
/// Writes `value` as "%.6f" writes it in the "C" locale: correctly rounded to six
/// decimals (ties to even), a "-" for every value with the sign bit (-0 included);
/// returns the end. `out` must hold kObjFixed6Max bytes.
char* DezObjFormatFixed6(double value, char* out);

class DezDocument;
class DezStatus;

/// Whether the path names a regular file: devices and pipes are never read, since
/// they could never end.
bool DezObjIsRegularFile(const char* path);
/// True for a scene; otherwise false with "Invalid document handle" (no document) or
/// "Document not supported" in the status.
bool DezObjCheckDocument(DezDocument* document, DezStatus& status);

} // namespace diviva
