// The XML parse of a COLLADA document, from a file or from a memory block.
//
// Both parse with the same guards: huge documents are allowed; nothing is fetched
// from the network, no DTD is loaded and no entity substituted, and a document type
// declaration stops the parse. The caller frees the document with xmlFreeDoc.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

namespace diviva
{

/// The document of the file at `path` (libxml2's file input, which also inflates a
/// compressed file); null when it does not parse or has no root element.
xmlDoc* DAE_ParseFile(const char* path);
/// The document of `size` bytes at `data`; `url` (may be null) names it. Null when
/// the text does not parse, has no root element or passes libxml2's size limit.
xmlDoc* DAE_ParseMemory(const char* data, size_t size, const char* url);

} // namespace diviva
