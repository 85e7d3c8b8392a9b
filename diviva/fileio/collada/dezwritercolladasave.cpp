// DezWriterCollada: the document's text.
//
// The writer's tree holds elements, attributes and texts only, without namespaces:
// it is written here in one walk into a buffer of our own (DezColladaText), byte for
// byte as libxml2's indented save writes it. libxml2's save spends most of its time
// in its output buffer's calls, made for every name, blank and quote: a tenth of the
// export of a scene of empty nodes. A tree holding anything else is left to
// libxml2's save. The same text class writes the elements of nodes as they are made,
// which the save puts in their place.
#include "diviva/fileio/collada/dezwritercollada.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace diviva
{

namespace
{

constexpr const char* TextReference(xmlChar c)
{
    switch (c)
    {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

// An attribute value also keeps its line ends, tabs and quotes as references.
constexpr const char* AttributeReference(xmlChar c)
{
    switch (c)
    {
    case '\n':
        return "&#10;";
    case '\t':
        return "&#9;";
    case '"':
        return "&quot;";
    default:
        return TextReference(c);
    }
}

// The bytes a scan for references stops at, one bit each: the end and every character
// with a reference, all of them below 64.
template <const char* (*Reference)(xmlChar)> constexpr uint64_t StopBytes()
{
    uint64_t stops = 1;
    for (unsigned c = 1; c < 64; ++c)
        if (Reference(static_cast<xmlChar>(c)))
            stops |= uint64_t{1} << c;
    return stops;
}

// Whether every character with a reference is below 64.
template <const char* (*Reference)(xmlChar)> constexpr bool ReferencesBelow64()
{
    for (unsigned c = 64; c < 256; ++c)
        if (Reference(static_cast<xmlChar>(c)))
            return false;
    return true;
}

// Writes the text with each character that `reference` names a reference for replaced by it.
template <const char* (*Reference)(xmlChar)> void PutEscaped(DezColladaText& out, const xmlChar* text)
{
    static constexpr uint64_t kStops = StopBytes<Reference>();
    static_assert(ReferencesBelow64<Reference>());
    const xmlChar* run = text;
    const xmlChar* at = text;
    for (;; ++at)
    {
        // Tested by a mask: digits and most punctuation come before '?' too, and a call
        // for each was a quarter of the escaping of names such as "Empty1234".
        const xmlChar c = *at;
        if (c >= 64 || !((kStops >> c) & 1))
            continue;
        if (!c)
            break;
        const char* replacement = Reference(c);
        out.Put(reinterpret_cast<const char*>(run), static_cast<size_t>(at - run));
        out.Put(replacement, std::strlen(replacement));
        run = at + 1;
    }
    out.Put(reinterpret_cast<const char*>(run), static_cast<size_t>(at - run));
}

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Whether the element's attributes are plain: no namespace, values of texts only,
// each text with its document's encoding named (a value's other bytes are written
// as they are).
bool PlainAttributes(const xmlNode* element)
{
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
    {
        if (attribute->type != XML_ATTRIBUTE_NODE || attribute->ns || !attribute->doc ||
            !attribute->doc->encoding)
            return false;
        for (const xmlNode* text = attribute->children; text; text = text->next)
            if (text->type != XML_TEXT_NODE)
                return false;
    }
    return true;
}

// libxml2's indented save of the document, as UTF-8 with the declaration naming it.
// The document's encoding is named on the document rather than given to the save,
// which would pass every byte through a UTF-8 to UTF-8 converter.
bool LibxmlSave(xmlDoc* document, int fd)
{
    // What the first attempt wrote goes first.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    xmlOutputBuffer* out = xmlOutputBufferCreateFd(fd, nullptr);
    // The save frees the buffer (the descriptor stays open) and reports a failed write.
    return out && xmlSaveFormatFileTo(out, document, nullptr, 1) >= 0;
}

} // namespace

void DezColladaText::PutLong(const char* text, size_t length)
{
    // A long text to a file goes out as it is, not through the block.
    if (mFd >= 0 && length >= kBlockSize)
    {
        Flush();
        WriteOut(text, length);
        return;
    }
    while (length > 0)
    {
        if (!mBlock || mUsed == kBlockSize)
            NextBlock();
        const size_t part = std::min(length, kBlockSize - mUsed);
        std::memcpy(mBlock + mUsed, text, part);
        mUsed += part;
        text += part;
        length -= part;
    }
}

void DezColladaText::NextBlock()
{
    if (mFd >= 0 && mBlock)
    {
        Flush();
        return;
    }
    mWritten += mUsed;
    mUsed = 0;
    mBlocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    mBlock = mBlocks.back().get();
}

void DezColladaText::WriteOut(const char* text, size_t length)
{
    mWritten += length;
    while (length > 0 && !mFailed)
    {
        const ssize_t written = ::write(mFd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            mFailed = true;
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

bool DezColladaText::Flush()
{
    if (mFd < 0)
        return true;
    if (mBlock)
        WriteOut(mBlock, mUsed);
    mUsed = 0;
    return !mFailed;
}

void DezColladaText::Put(const DezColladaText& text)
{
    assert(text.mFd < 0);
    for (size_t i = 0; i < text.mBlocks.size(); ++i)
        Put(text.mBlocks[i].get(), i + 1 < text.mBlocks.size() ? kBlockSize : text.mUsed);
}

void DezColladaText::PutIndent(int level)
{
    static const char kBlanks[] = "                                                            ";
    constexpr int kMostLevels = (sizeof kBlanks - 1) / 2;
    Put(kBlanks, 2 * static_cast<size_t>(level < kMostLevels ? level : kMostLevels));
}

void DezColladaText::StartElement(int level, const char* name)
{
    EndStartTag();
    PutIndent(level);
    Put('<');
    Put(name, std::strlen(name));
    mStartTagOpen = true;
}

void DezColladaText::Attribute(const char* name, const char* value)
{
    assert(mStartTagOpen);
    if (!value)
        return;
    Put(' ');
    Put(name, std::strlen(name));
    Put("=\"", 2);
    PutEscaped<AttributeReference>(*this, X(value));
    Put('"');
}

void DezColladaText::EndElement(int level, const char* name)
{
    if (mStartTagOpen)
    {
        Put("/>\n", 3);
        mStartTagOpen = false;
        return;
    }
    PutIndent(level);
    Put("</", 2);
    Put(name, std::strlen(name));
    Put(">\n", 2);
}

void DezColladaText::NumberElement(int level, const char* name, const char* sid, std::string_view numbers)
{
    StartElement(level, name);
    if (sid)
        Attribute("sid", sid);
    mStartTagOpen = false;
    if (numbers.empty())
    {
        Put("/>\n", 3);
        return;
    }
    Put('>');
    Put(numbers);
    Put("</", 2);
    Put(name, std::strlen(name));
    Put(">\n", 2);
}

void DezColladaText::TextElement(int level, const char* name, const char* text)
{
    StartElement(level, name);
    mStartTagOpen = false;
    if (!text || !*text)
    {
        Put("/>\n", 3);
        return;
    }
    Put('>');
    PutEscaped<TextReference>(*this, X(text));
    Put("</", 2);
    Put(name, std::strlen(name));
    Put(">\n", 2);
}

bool DezColladaText::PutElement(const xmlNode* element, int level)
{
    bool inserted = false;
    return PutTree(element, level, nullptr, inserted);
}

// The element and everything in it, depth first without recursion.
bool DezColladaText::PutTree(const xmlNode* root, int level, const Insert* insert, bool& inserted)
{
    EndStartTag();
    bool indented = true;
    const xmlNode* unindented = nullptr; // the element whose text turned indenting off
    const xmlNode* node = root;
    for (;;)
    {
        if (node->type == XML_ELEMENT_NODE)
        {
            if (node->ns || node->nsDef || !PlainAttributes(node))
                return false;
            if (insert && node == insert->before)
            {
                if (!indented || level != insert->level)
                    return false;
                Put(*insert->text);
                inserted = true;
            }
            if (indented)
                PutIndent(level);
            Put('<');
            Put(node->name);
            for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
            {
                Put(' ');
                Put(attribute->name);
                Put("=\"", 2);
                for (const xmlNode* text = attribute->children; text; text = text->next)
                    if (text->content)
                        PutEscaped<AttributeReference>(*this, text->content);
                Put('"');
            }
            if (node->children)
            {
                if (indented)
                    for (const xmlNode* child = node->children; child; child = child->next)
                        if (child->type != XML_ELEMENT_NODE)
                        {
                            indented = false;
                            unindented = node;
                            break;
                        }
                Put('>');
                if (indented)
                    Put('\n');
                ++level;
                node = node->children;
                continue;
            }
            Put("/>", 2);
        }
        else if (node->type == XML_TEXT_NODE)
        {
            if (node->content)
            {
                if (node->name == xmlStringTextNoenc)
                    Put(node->content);
                else
                    PutEscaped<TextReference>(*this, node->content);
            }
        }
        else
        {
            return false;
        }
        // Up to the next node: the end tags of the elements left on the way.
        for (;;)
        {
            if (indented)
                Put('\n');
            if (node == root)
                return true;
            if (node->next)
            {
                node = node->next;
                break;
            }
            node = node->parent;
            if (level > 0)
                --level;
            if (indented)
                PutIndent(level);
            Put("</", 2);
            Put(node->name);
            Put('>');
            if (node == unindented)
            {
                indented = true;
                unindented = nullptr;
            }
        }
    }
}

bool DezColladaText::PutDocument(const xmlDoc* document, const Insert* insert)
{
    const char* version = reinterpret_cast<const char*>(document->version);
    if (document->intSubset || document->standalone != -1 || !version || std::strchr(version, '"') ||
        !document->encoding || std::strcmp(reinterpret_cast<const char*>(document->encoding), "utf-8") != 0)
        return false;
    Put("<?xml version=\"", 15);
    Put(document->version);
    Put("\" encoding=\"utf-8\"?>\n", 21);
    if (insert && (!insert->text || insert->text->Size() == 0))
        insert = nullptr;
    bool inserted = false;
    for (const xmlNode* child = document->children; child; child = child->next)
        if (child->type != XML_ELEMENT_NODE || !PutTree(child, 0, insert, inserted))
            return false;
    return !insert || inserted;
}

bool DezWriterCollada::SaveDocument(xmlDoc* document, int fd, const DezColladaText::Insert* insert)
{
    if (!document || fd < 0)
        return false;
    if (!document->encoding)
        document->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("utf-8"));
    if (!document->encoding)
        return false;
    bool plain = true;
    bool written = false;
    {
        DezColladaText out(fd);
        plain = out.PutDocument(document, insert);
        written = out.Flush();
    }
    // libxml2's save knows nothing of an insert's text.
    if (!plain)
        return (!insert || !insert->text || insert->text->Size() == 0) && LibxmlSave(document, fd);
    return written;
}

} // namespace diviva
