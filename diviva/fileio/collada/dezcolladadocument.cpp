// The XML parse of a COLLADA document, from a file or from a memory block.
#include "diviva/fileio/collada/dezcolladadocument.h"

#include <libxml/parser.h>

#include <climits>
#include <string>

namespace diviva
{

namespace
{

// Huge documents are allowed (meshes of a million polygons hold long arrays);
// nothing is fetched from the network, no DTD is loaded, no entity substituted.
constexpr int kParseOptions = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// What one parse keeps beside libxml2's context (its `_private`).
struct ParseState
{
    bool refused = false; ///< a document type declaration was met
    // A text's pieces as the parser hands them over (a few hundred characters each),
    // given to the tree builder in one call before the next event. Built piece by
    // piece, the text node's storage is regrown and copied as it fills; in one call
    // it is allocated once, at its size. The tree is the same: the builder joins
    // adjacent text either way. Float arrays make most of a document's text.
    std::string text;
    charactersSAXFunc characters = nullptr;
    startElementNsSAX2Func startElement = nullptr;
    endElementNsSAX2Func endElement = nullptr;
    referenceSAXFunc reference = nullptr;
    cdataBlockSAXFunc cdataBlock = nullptr;
    commentSAXFunc comment = nullptr;
    processingInstructionSAXFunc instruction = nullptr;
    endDocumentSAXFunc endDocument = nullptr;
};

// Past this size a text is handed over as it grows, so that the gathered copy stays small.
constexpr size_t kMostGathered = size_t(16) << 20;

ParseState& StateOf(void* context)
{
    return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void HandOverText(void* context)
{
    ParseState& state = StateOf(context);
    if (state.text.empty())
        return;
    state.characters(context, reinterpret_cast<const xmlChar*>(state.text.data()), static_cast<int>(state.text.size()));
    state.text.clear();
}

void GatherText(void* context, const xmlChar* text, int length)
{
    ParseState& state = StateOf(context);
    if (length > 0)
        state.text.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    if (state.text.size() >= kMostGathered)
        HandOverText(context);
}

// A document type declaration stops the parse: COLLADA documents have none, and
// without one no entity can be declared, expanded or fetched.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    StateOf(context).refused = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// Every event after a text hands the gathered text over first, keeping the order.
void GatherTextIn(xmlSAXHandler& sax)
{
    sax.characters = GatherText;
    // Both must stay the same function: libxml2 then keeps white space between
    // elements as text, as it does by default.
    sax.ignorableWhitespace = GatherText;
    sax.startElementNs = [](void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                            int namespaces, const xmlChar** namespaceList, int attributes, int defaulted,
                            const xmlChar** attributeList) {
        HandOverText(context);
        StateOf(context).startElement(context, name, prefix, uri, namespaces, namespaceList, attributes, defaulted,
                                      attributeList);
    };
    sax.endElementNs = [](void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri) {
        HandOverText(context);
        StateOf(context).endElement(context, name, prefix, uri);
    };
    sax.reference = [](void* context, const xmlChar* name) {
        HandOverText(context);
        StateOf(context).reference(context, name);
    };
    sax.cdataBlock = [](void* context, const xmlChar* text, int length) {
        HandOverText(context);
        StateOf(context).cdataBlock(context, text, length);
    };
    sax.comment = [](void* context, const xmlChar* text) {
        HandOverText(context);
        StateOf(context).comment(context, text);
    };
    sax.processingInstruction = [](void* context, const xmlChar* target, const xmlChar* data) {
        HandOverText(context);
        StateOf(context).instruction(context, target, data);
    };
    sax.endDocument = [](void* context) {
        HandOverText(context);
        StateOf(context).endDocument(context);
    };
}

// Runs one libxml2 read on a guarded context; the document, or null when the read
// failed, met a document type declaration or gave no root element.
template <class ReadWith> xmlDoc* ParseGuarded(ReadWith read)
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return nullptr;
    xmlSAXHandler& sax = *context->sax;
    ParseState state;
    state.characters = sax.characters;
    state.startElement = sax.startElementNs;
    state.endElement = sax.endElementNs;
    state.reference = sax.reference;
    state.cdataBlock = sax.cdataBlock;
    state.comment = sax.comment;
    state.instruction = sax.processingInstruction;
    state.endDocument = sax.endDocument;
    const bool gather = state.characters && sax.ignorableWhitespace == state.characters && state.startElement &&
                        state.endElement && state.reference && state.cdataBlock && state.comment &&
                        state.instruction && state.endDocument;
    if (gather)
        GatherTextIn(sax);
    sax.internalSubset = RefuseDocumentType;
    sax.externalSubset = RefuseDocumentType;
    context->_private = &state;
    xmlDoc* document = read(context);
    if (document && (state.refused || !xmlDocGetRootElement(document)))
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
