// The XML parse of a COLLADA document, from a file or from a memory block.
//
// Both parse with the same guards: huge documents are allowed; nothing is fetched
// from the network, no DTD is loaded and no entity substituted, and a document type
// declaration stops the parse. The tree is libxml2's own less the indentation: white
// space between two tags of which one belongs to a child element is left out. The
// caller frees the document with xmlFreeDoc.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>

namespace diviva
{

/// The document of the file at `path`, a gzip-compressed file inflated on the way
/// within a bound (a fixed multiple of its size, and an absolute cap); null when it
/// does not parse, has no root element, holds a text past the text bound or inflates
/// past its bound. `failure` (may be null) then says why, when a bound was the cause.
xmlDoc* DAE_ParseFile(const char* path, std::string* failure = nullptr);
/// The document of `size` bytes at `data`; `url` (may be null) names it. Null when
/// the text does not parse, has no root element or passes libxml2's size limit.
xmlDoc* DAE_ParseMemory(const char* data, size_t size, const char* url);

} // namespace diviva
