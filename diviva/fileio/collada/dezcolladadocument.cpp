// The XML parse of a COLLADA document, from a file or from a memory block.
#include "diviva/fileio/collada/dezcolladadocument.h"

#include <libxml/parser.h>

#include <climits>

namespace diviva
{

namespace
{

// Huge documents are allowed (meshes of a million polygons hold long arrays);
// nothing is fetched from the network, no DTD is loaded, no entity substituted.
constexpr int kParseOptions = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A document type declaration stops the parse: COLLADA documents have none, and
// without one no entity can be declared, expanded or fetched.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(context);
    parser->_private = parser;
    xmlStopParser(parser);
}

// Runs one libxml2 read on a guarded context; the document, or null when the read
// failed, met a document type declaration or gave no root element.
template <class ReadWith> xmlDoc* ParseGuarded(ReadWith read)
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return nullptr;
    context->sax->internalSubset = RefuseDocumentType;
    context->sax->externalSubset = RefuseDocumentType;
    context->_private = nullptr;
    xmlDoc* document = read(context);
    if (document && (context->_private || !xmlDocGetRootElement(document)))
    {
        xmlFreeDoc(document);
        document = nullptr;
    }
    xmlFreeParserCtxt(context);
    return document;
}

} // namespace

xmlDoc* DAE_ParseFile(const char* path)
{
    if (!path)
        return nullptr;
    return ParseGuarded(
        [path](xmlParserCtxtPtr context) { return xmlCtxtReadFile(context, path, nullptr, kParseOptions); });
}

xmlDoc* DAE_ParseMemory(const char* data, size_t size, const char* url)
{
    if (!data || size > static_cast<size_t>(INT_MAX))
        return nullptr;
    return ParseGuarded([&](xmlParserCtxtPtr context) {
        return xmlCtxtReadMemory(context, data, static_cast<int>(size), url, nullptr, kParseOptions);
    });
}

} // namespace diviva
