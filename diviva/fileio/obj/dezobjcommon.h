// Small checks shared by the OBJ reader and writer.
#pragma once

namespace diviva
{

class DezDocument;
class DezStatus;

/// Whether the path names a regular file: devices and pipes are never read, since
/// they could never end.
bool DezObjIsRegularFile(const char* path);
/// True for a scene; otherwise false with "Invalid document handle" (no document) or
/// "Document not supported" in the status.
bool DezObjCheckDocument(DezDocument* document, DezStatus& status);

} // namespace diviva
