// Small XML utilities over the libxml2 tree API.
//
// XmlHelper reads files and texts into documents, walks trees with a visitor and reads
// and writes attributes with defaults. EasyXmlWriter builds one document element by
// element, keeping a stack of open elements, and saves it as indented UTF-8.
#pragma once

#include "diviva/objects/dezstring.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace diviva
{

class XmlHelper
{
public:
    /// Prints "Error: ", `format` filled with `a` and `b` (printf rules) and a line break
    /// on standard output.
    static void Error(const char* format, const char* a = nullptr, const char* b = nullptr);

    /// Parses the file (with `context` when given) and returns its root element; on
    /// failure prints "Error: Cannot read file <path>" and returns null. The caller
    /// frees the document with freeXmlDoc. Whatever `options` ask, the parse never uses the
    /// network and never loads external entities, external DTDs or XInclude documents.
    static xmlNode* getFileRootNode(const char* path, int options = 0, xmlParserCtxt* context = nullptr);
    /// The same from a zero-terminated text; null without message on failure.
    static xmlNode* getBufferRootNode(const char* text, int options = 0, xmlParserCtxt* context = nullptr);
    /// Frees the document.
    static void freeXmlDoc(xmlDoc* document);
    /// Frees the document the node belongs to; nothing for null.
    static void freeXmlDoc(xmlNode* node);

    /// Calls `visit` on the node; when it returns true, walks each child (of every kind) in
    /// document order the same way.
    static void recurseRead(xmlNode* node, bool (*visit)(xmlNode*, void*), void* data);

    /// Whether the node has the attribute.
    static bool hasProp(xmlNode* node, const char* name);
    /// The attribute's value; the default ("" for null) when it is missing.
    static DezString getStringProp(xmlNode* node, const char* name, const char* defaultValue = nullptr);
    /// Adds or replaces the attribute; true when it was set.
    static bool setStringProp(xmlNode* node, const char* name, const char* value);
    /// The value read as a number (leading part, C locale); the default when there is none.
    static float getFloatProp(xmlNode* node, const char* name, float defaultValue);
    static int getIntProp(xmlNode* node, const char* name, int defaultValue);
    /// "true"/"on"/"yes"/"enabled" and "false"/"off"/"no"/"disabled", letter case
    /// ignored; the default for any other value or a missing attribute.
    static bool getBoolProp(xmlNode* node, const char* name, bool defaultValue);

    /// Whether the node's name equals `name`, letter case ignored.
    static bool isTag(xmlNode* node, const char* name);
    /// The first child element named `name` (isTag); null when none.
    static xmlNode* findFirstChild(xmlNode* node, const char* name);
    /// The node itself when it is an element named `name`, else findFirstChild.
    static xmlNode* findFirstNode(xmlNode* node, const char* name);
};

/// Builds one XML document. The first element becomes the root; StartElement opens a
/// level, EndElement closes it; attributes and text go to the innermost open element.
/// Any failure makes the writer not good for good, and then every call returns false.
class EasyXmlWriter
{
public:
    /// An empty document (version "1.0").
    EasyXmlWriter();
    EasyXmlWriter(const EasyXmlWriter&) = delete;
    EasyXmlWriter& operator=(const EasyXmlWriter&) = delete;
    /// Frees the document with all its nodes.
    ~EasyXmlWriter();

    /// False once anything failed.
    bool IsGood() const;
    /// Makes `node` the root when there is none yet; good when a root exists.
    bool SetRootNode(xmlNode* node);
    /// Creates an element holding the escaped `content` (may be null) under the innermost
    /// open element, or the root when none is open; the first element becomes the root.
    bool CreateNewNode(const char* name, const char* content, xmlNode*& node);
    /// Creates an element and opens it.
    bool StartElement(const char* name);
    /// Closes the innermost open element; with none open the writer stops being good.
    bool EndElement();
    /// Adds a child element holding the escaped text, without opening it.
    bool WriteElement(const char* name, const char* content);
    /// Appends a text node to the innermost open element.
    bool WriteContent(const char* text);
    /// Sets an attribute of the innermost open element.
    bool AddAttr(const char* name, const char* value);
    /// Writes the document indented in UTF-8; true when more than 0 bytes were written.
    /// False when not good or without root. Open elements need not be ended first.
    bool Save(const char* path) const;

private:
    struct State;
    State* mState;
};

} // namespace diviva
