// DezWriterCollada: the document's text.
//
// The writer's tree holds elements, attributes and texts only, without namespaces:
// it is written here in one walk into a buffer of our own, byte for byte as
// libxml2's indented save writes it (two blanks a level up to 30 levels, no
// indenting inside an element that holds text, texts and attribute values escaped
// as it escapes them for a document in UTF-8). libxml2's save spends most of its
// time in its output buffer's calls, made for every name, blank and quote: a tenth
// of the export of a scene of empty nodes. A tree holding anything else is left to
// libxml2's save.
#include "diviva/fileio/collada/dezwritercollada.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace diviva
{

namespace
{

// Collects the text and writes it to the file a block at a time.
class TextFile
{
public:
    explicit TextFile(int fd) : mFd(fd), mBuffer(new char[kSize]) {}

    void Put(const char* text, size_t length)
    {
        if (length > kSize - mUsed)
        {
            Flush();
            if (length > kSize)
            {
                WriteOut(text, length);
                return;
            }
        }
        std::memcpy(mBuffer.get() + mUsed, text, length);
        mUsed += length;
    }
    void Put(const xmlChar* text)
    {
        Put(reinterpret_cast<const char*>(text), std::strlen(reinterpret_cast<const char*>(text)));
    }
    void Put(char c)
    {
        if (mUsed == kSize)
            Flush();
        mBuffer[mUsed++] = c;
    }
    /// Writes out what is held; false once any write has failed.
    bool Flush()
    {
        WriteOut(mBuffer.get(), mUsed);
        mUsed = 0;
        return !mFailed;
    }

private:
    static constexpr size_t kSize = 64 * 1024;

    void WriteOut(const char* text, size_t length)
    {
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

    int mFd;
    std::unique_ptr<char[]> mBuffer;
    size_t mUsed = 0;
    bool mFailed = false;
};

// Writes the text with each character that `reference` names a reference for replaced by it.
template <class Reference> void PutEscaped(TextFile& out, const xmlChar* text, Reference reference)
{
    const xmlChar* run = text;
    for (const xmlChar* at = text; *at; ++at)
        if (const char* replacement = reference(*at))
        {
            out.Put(reinterpret_cast<const char*>(run), static_cast<size_t>(at - run));
            out.Put(replacement, std::strlen(replacement));
            run = at + 1;
        }
    out.Put(run);
}

const char* TextReference(xmlChar c)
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
const char* AttributeReference(xmlChar c)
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

void PutIndent(TextFile& out, int level)
{
    static const char kBlanks[] = "                                                            ";
    constexpr int kMostLevels = (sizeof kBlanks - 1) / 2;
    out.Put(kBlanks, 2 * static_cast<size_t>(level < kMostLevels ? level : kMostLevels));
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

// The element and everything in it, depth first without recursion; false, with part
// of it written, at the first node that is not plain.
bool PutElement(TextFile& out, const xmlNode* root)
{
    bool indented = true;
    const xmlNode* unindented = nullptr; // the element whose text turned indenting off
    int level = 0;
    const xmlNode* node = root;
    for (;;)
    {
        if (node->type == XML_ELEMENT_NODE)
        {
            if (node->ns || node->nsDef || !PlainAttributes(node))
                return false;
            if (node != root && indented)
                PutIndent(out, level);
            out.Put('<');
            out.Put(node->name);
            for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
            {
                out.Put(' ');
                out.Put(attribute->name);
                out.Put("=\"", 2);
                for (const xmlNode* text = attribute->children; text; text = text->next)
                    if (text->content)
                        PutEscaped(out, text->content, AttributeReference);
                out.Put('"');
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
                out.Put('>');
                if (indented)
                    out.Put('\n');
                ++level;
                node = node->children;
                continue;
            }
            out.Put("/>", 2);
        }
        else if (node->type == XML_TEXT_NODE)
        {
            if (node->content)
            {
                if (node->name == xmlStringTextNoenc)
                    out.Put(node->content);
                else
                    PutEscaped(out, node->content, TextReference);
            }
        }
        else
        {
            return false;
        }
        // Up to the next node: the end tags of the elements left on the way.
        for (;;)
        {
            if (node == root)
                return true;
            if (indented)
                out.Put('\n');
            if (node->next)
            {
                node = node->next;
                break;
            }
            node = node->parent;
            if (level > 0)
                --level;
            if (indented)
                PutIndent(out, level);
            out.Put("</", 2);
            out.Put(node->name);
            out.Put('>');
            if (node == unindented)
            {
                indented = true;
                unindented = nullptr;
            }
        }
    }
}

// The declaration and the document's elements; false at the first node that is not
// plain.
bool PutDocument(TextFile& out, const xmlDoc* document)
{
    const char* version = reinterpret_cast<const char*>(document->version);
    if (document->intSubset || document->standalone != -1 || !version || std::strchr(version, '"') ||
        !document->encoding || std::strcmp(reinterpret_cast<const char*>(document->encoding), "utf-8") != 0)
        return false;
    out.Put("<?xml version=\"", 15);
    out.Put(document->version);
    out.Put("\" encoding=\"utf-8\"?>\n", 21);
    for (const xmlNode* child = document->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE || !PutElement(out, child))
            return false;
        out.Put('\n');
    }
    return true;
}

// libxml2's indented save of the document, as UTF-8 with the declaration naming it.
// The document's encoding is named on the document rather than given to the save,
// which would pass every byte through a UTF-8 to UTF-8 converter.
bool LibxmlSave(xmlDoc* document, const char* path)
{
    xmlOutputBuffer* out = xmlOutputBufferCreateFilename(path, nullptr, document->compression);
    // The save closes the buffer and reports a failed write or close.
    return out && xmlSaveFormatFileTo(out, document, nullptr, 1) >= 0;
}

} // namespace

bool DezWriterCollada::SaveDocument(xmlDoc* document, const char* path)
{
    if (!document || !path)
        return false;
    if (!document->encoding)
        document->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("utf-8"));
    if (!document->encoding)
        return false;
    // The file was made beside its target a moment ago: one that a link replaced
    // meanwhile is not followed.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    bool plain = true;
    bool written = false;
    {
        TextFile out(fd);
        plain = PutDocument(out, document);
        written = out.Flush();
    }
    const bool closed = ::close(fd) == 0;
    if (!plain)
        return LibxmlSave(document, path);
    return written && closed;
}

} // namespace diviva
