// The check the writers and readers of scene documents make before they start.
#pragma once

namespace diviva
{

class DezDocument;
class DezStatus;

/// True for a scene; otherwise false with "Invalid document handle" (no document) or
/// "Document not supported" in the status.
bool DezCheckSceneDocument(DezDocument* document, DezStatus& status);

} // namespace diviva
