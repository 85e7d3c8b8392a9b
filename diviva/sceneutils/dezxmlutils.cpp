/*
 * Wraps the libxml2 tree API for reading and for building documents. Parsing hands back only the
 * root node, and the document behind it is later reached and freed through that node's doc
 * pointer. The attribute readers share one pattern: a holder fetches the libxml2 string, the text
 * is converted or replaced by the default, and the holder frees the string on return. The writer
 * grows a tree under a stack of open elements, and one shared flag, once false, blocks every later
 * change and the save.
 */
#include "diviva/sceneutils/dezxmlutils.h"

#include "diviva/objects/dezalloc.h"

#include <libxml/entities.h>
#include <libxml/globals.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace diviva
{

namespace
{

// Changes only the pointer type, not the bytes, so the text must already be in the UTF-8 that
// libxml2 works with.
const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// An attribute value from libxml2, freed with the holder.
class PropValue
{
public:
    // A null node or name leaves the holder empty, the same state as a missing attribute, so
    // callers have one case to test.
    PropValue(xmlNode* node, const char* name) : mValue(node && name ? xmlGetProp(node, X(name)) : nullptr) {}
    ~PropValue()
    {
        if (mValue)
            xmlFree(mValue);
    }
    // A copy would free the same string a second time.
    PropValue(const PropValue&) = delete;
    PropValue& operator=(const PropValue&) = delete;

    // The pointer dies with the holder, so it must not be kept past the calling method.
    const char* Get() const { return reinterpret_cast<const char*>(mValue); }

private:
    xmlChar* mValue;
};

// The "C" locale for number parsing, made once and kept for the process.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The caller's parser options with every way out of the document closed: the network is
// off, and external entities, external DTDs and XInclude are never loaded or substituted.
int ClosedOptions(int options)
{
    return (options | XML_PARSE_NONET) & ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_XINCLUDE);
}

} // namespace

// The format may hold at most two conversions, both %s, because two strings are what gets passed;
// printf ignores an argument the format does not use.
void XmlHelper::Error(const char* format, const char* a, const char* b)
{
    std::fputs("Error: ", stdout);
    if (format)
        std::printf(format, a ? a : "", b ? b : "");
    std::fputc('\n', stdout);
}

xmlNode* XmlHelper::getFileRootNode(const char* path, int options, xmlParserCtxt* context)
{
    xmlDoc* document = nullptr;
    options = ClosedOptions(options);
    // A null path skips the parse and ends in the same failure branch as an unreadable file.
    if (path)
        document =
            context ? xmlCtxtReadFile(context, path, nullptr, options) : xmlReadFile(path, nullptr, options);
    if (!document)
    {
        Error("Cannot read file %s", path ? path : "");
        return nullptr;
    }
    // The returned node is the caller's only handle on the document, so a document without a root
    // element is freed here or it would leak.
    xmlNode* root = xmlDocGetRootElement(document);
    if (!root)
        xmlFreeDoc(document);
    return root;
}

xmlNode* XmlHelper::getBufferRootNode(const char* text, int options, xmlParserCtxt* context)
{
    if (!text)
        return nullptr;
    options = ClosedOptions(options);
    // The two nulls are the URL and the encoding: the text gets no base address, and the parser
    // works out the encoding from the text itself.
    xmlDoc* document = context ? xmlCtxtReadDoc(context, X(text), nullptr, nullptr, options)
                               : xmlReadDoc(X(text), nullptr, nullptr, options);
    if (!document)
        return nullptr;
    xmlNode* root = xmlDocGetRootElement(document);
    if (!root)
        xmlFreeDoc(document);
    return root;
}

void XmlHelper::freeXmlDoc(xmlDoc* document)
{
    if (document)
        xmlFreeDoc(document);
}

// Any node of the tree will do, not just the root, and every pointer into that document is invalid
// afterwards.
void XmlHelper::freeXmlDoc(xmlNode* node)
{
    if (node && node->doc)
        xmlFreeDoc(node->doc);
}

// Depth-first in document order, with the pending siblings on an explicit stack so that
// a deep tree cannot exhaust the call stack.
void XmlHelper::recurseRead(xmlNode* node, bool (*visit)(xmlNode*, void*), void* data)
{
    if (!node || !visit)
        return;
    if (!visit(node, data))
        return;
    // Only the children are queued, so siblings of the starting node are not walked.
    std::vector<xmlNode*> pending{node->children};
    while (!pending.empty())
    {
        xmlNode* current = pending.back();
        if (!current)
        {
            pending.pop_back();
            continue;
        }
        // Each stack entry is the next node to visit on its level, so the stack grows with depth,
        // not with the number of nodes. With a holding b and d, and b holding c, visiting b leaves
        // d below c on the stack, giving a, b, c, d. The sibling is read before the visit and the
        // children after it; a false answer skips only that node's subtree.
        pending.back() = current->next;
        if (visit(current, data))
            pending.push_back(current->children);
    }
}

bool XmlHelper::hasProp(xmlNode* node, const char* name)
{
    return node && name && xmlHasProp(node, X(name)) != nullptr;
}

DezString XmlHelper::getStringProp(xmlNode* node, const char* name, const char* defaultValue)
{
    // An attribute that is present but empty yields an empty string, not the default.
    PropValue value(node, name);
    if (value.Get())
        return DezString(value.Get());
    return DezString(defaultValue ? defaultValue : "");
}

bool XmlHelper::setStringProp(xmlNode* node, const char* name, const char* value)
{
    return node && name && xmlSetProp(node, X(name), X(value)) != nullptr;
}

float XmlHelper::getFloatProp(xmlNode* node, const char* name, float defaultValue)
{
    PropValue value(node, name);
    if (!value.Get())
        return defaultValue;
    char* end = nullptr;
    // Under a process locale with a decimal comma, plain strtof would read "1.5" as 1. An end
    // pointer that has not moved means no number was found: "2.5cm" gives 2.5, "cm" gives the
    // default.
    const float number = strtof_l(value.Get(), &end, CLocale());
    return end != value.Get() ? number : defaultValue;
}

int XmlHelper::getIntProp(xmlNode* node, const char* name, int defaultValue)
{
    PropValue value(node, name);
    if (!value.Get())
        return defaultValue;
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed, so "010" is 10 and "0x10" is 0; "12px" gives 12. Where long is wider than
    // int, 3000000000 arrives intact and is cut to INT_MAX below; where they are equally wide,
    // strtol has already stopped at the limit.
    const long number = std::strtol(value.Get(), &end, 10);
    if (end == value.Get())
        return defaultValue;
    // Out of range values stop at the nearest int.
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

bool XmlHelper::getBoolProp(xmlNode* node, const char* name, bool defaultValue)
{
    PropValue value(node, name);
    const xmlChar* text = X(value.Get());
    if (!text)
        return defaultValue;
    static const char* const kTrue[] = {"true", "on", "yes", "enabled"};
    static const char* const kFalse[] = {"false", "off", "no", "disabled"};
    for (const char* word : kTrue)
        if (xmlStrcasecmp(text, X(word)) == 0)
            return true;
    for (const char* word : kFalse)
        if (xmlStrcasecmp(text, X(word)) == 0)
            return false;
    // Words must match in full, so "1", "0" or "true" with a space around it end up here.
    return defaultValue;
}

bool XmlHelper::isTag(xmlNode* node, const char* name)
{
    return node && name && xmlStrcasecmp(node->name, X(name)) == 0;
}

xmlNode* XmlHelper::findFirstChild(xmlNode* node, const char* name)
{
    if (!node)
        return nullptr;
    // The type test matters because libxml2 names text nodes "text", which would otherwise match a
    // search for an element of that name.
    for (xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && isTag(child, name))
            return child;
    return nullptr;
}

xmlNode* XmlHelper::findFirstNode(xmlNode* node, const char* name)
{
    if (node && node->type == XML_ELEMENT_NODE && isTag(node, name))
        return node;
    return findFirstChild(node, name);
}

struct EasyXmlWriter::State
{
    // Owns every node attached to it; root and the open stack only borrow pointers into its tree.
    xmlDoc* document = nullptr;
    xmlNode* root = nullptr;
    std::vector<xmlNode*> open; // the open elements; the back is filled
    bool good = false;
};

EasyXmlWriter::EasyXmlWriter() : mState(DezNew<State>())
{
    mState->document = xmlNewDoc(nullptr);
    mState->good = mState->document != nullptr;
}

EasyXmlWriter::~EasyXmlWriter()
{
    if (mState->document)
        xmlFreeDoc(mState->document);
    DezDelete(mState);
}

bool EasyXmlWriter::IsGood() const
{
    return mState->good;
}

// A node passed when a root already exists is not attached and stays the caller's, although the
// answer is true. A null node with no root yet turns the writer not good.
bool EasyXmlWriter::SetRootNode(xmlNode* node)
{
    State& state = *mState;
    if (!state.good)
        return false;
    if (!state.root && node)
    {
        xmlDocSetRootElement(state.document, node);
        state.root = node;
    }
    state.good = state.root != nullptr;
    return state.good;
}

// Does nothing once the writer is not good, so no node is made that nothing would own.
bool EasyXmlWriter::CreateNewNode(const char* name, const char* content, xmlNode*& node)
{
    State& state = *mState;
    node = nullptr;
    if (!state.good)
        return false;
    // xmlNewDocNode parses its content for entity references, so a raw ampersand as in "a & b" has
    // to be escaped first.
    xmlChar* escaped = content ? xmlEncodeEntitiesReentrant(state.document, X(content)) : nullptr;
    node = name ? xmlNewDocNode(state.document, nullptr, X(name), escaped) : nullptr;
    if (escaped)
        xmlFree(escaped);
    if (!node)
    {
        state.good = false;
        return false;
    }
    // Taken before SetRootNode runs: for the first element it is null, which keeps the new root
    // from being added to itself. Later, with nothing open, the root is the parent, so starting a,
    // ending it and starting b puts b inside a.
    xmlNode* parent = state.open.empty() ? state.root : state.open.back();
    if (!state.root)
        SetRootNode(node);
    if (parent && state.good)
    {
        state.good = xmlAddChild(parent, node) != nullptr;
        if (!state.good)
        {
            // A node that was not attached has no owner; the reset keeps the caller from receiving
            // a freed pointer.
            xmlFreeNode(node);
            node = nullptr;
        }
    }
    return state.good;
}

bool EasyXmlWriter::StartElement(const char* name)
{
    if (!mState->good)
        return false;
    xmlNode* node = nullptr;
    if (CreateNewNode(name, nullptr, node))
        mState->open.push_back(node);
    return mState->good;
}

bool EasyXmlWriter::EndElement()
{
    State& state = *mState;
    if (!state.good)
        return false;
    // Popping leaves the tree as it is and only moves the place where the next node goes.
    if (state.open.empty())
        state.good = false;
    else
        state.open.pop_back();
    return state.good;
}

bool EasyXmlWriter::WriteElement(const char* name, const char* content)
{
    if (!mState->good)
        return false;
    xmlNode* node = nullptr;
    return CreateNewNode(name, content, node);
}

bool EasyXmlWriter::WriteContent(const char* text)
{
    State& state = *mState;
    if (!state.good)
        return false;
    if (state.open.empty())
    {
        state.good = false;
        return false;
    }
    // Unlike element content, this text is taken raw and escaped on saving, so escaping it here
    // would double it.
    xmlNode* textNode = xmlNewDocText(state.document, X(text));
    // xmlAddChild may merge the text into a preceding text node and free it.
    state.good = textNode && xmlAddChild(state.open.back(), textNode) != nullptr;
    if (!state.good && textNode)
        xmlFreeNode(textNode);
    return state.good;
}

bool EasyXmlWriter::AddAttr(const char* name, const char* value)
{
    State& state = *mState;
    if (!state.good)
        return false;
    // An element made by WriteElement is not on the stack, so it cannot receive attributes
    // afterwards.
    if (state.open.empty())
    {
        state.good = false;
        return false;
    }
    state.good = name && xmlSetProp(state.open.back(), X(name), X(value)) != nullptr;
    return state.good;
}

bool EasyXmlWriter::Save(const char* path) const
{
    const State& state = *mState;
    if (!state.good || !state.root || !path)
        return false;
    // This is a libxml2 global that the format argument depends on for indenting, so its former
    // value is put back for other users.
    const int formerIndent = xmlIndentTreeOutput;
    xmlIndentTreeOutput = 1;
    const int written = xmlSaveFormatFileEnc(path, state.document, "utf-8", 1);
    xmlIndentTreeOutput = formerIndent;
    // A failed write returns -1 and leaves the writer good, so saving can be tried again with
    // another path.
    return written > 0;
}

} // namespace diviva
