// DezColladaText: the text of the COLLADA writer's document, byte for byte as
// libxml2's indented save writes it: two blanks a level up to 30 levels, no indenting
// inside an element that holds text, texts and attribute values escaped as it
// escapes them for a document in UTF-8. It is made of whole trees (PutElement) or of
// elements written one by one as they are made (StartElement ... EndElement), and is
// kept in memory or written to a file a block at a time.
//
// Defined in dezwritercolladasave.cpp.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace diviva
{

class DezColladaText
{
public:
    /// A text kept in memory.
    DezColladaText() = default;
    /// A text written to the open file `fd` a block at a time (Flush writes the rest).
    explicit DezColladaText(int fd) : mFd(fd) {}
    DezColladaText(const DezColladaText&) = delete;
    DezColladaText& operator=(const DezColladaText&) = delete;

    /// Where a text kept in memory goes into a document saved with it: on its own
    /// lines just before the element `before`, which the save meets at `level`.
    struct Insert
    {
        const xmlNode* before = nullptr;
        int level = 0;
        const DezColladaText* text = nullptr;
    };

    /// Starts the element `name` on its own line at the level ("<name"), after ending
    /// the start tag of the element it goes into.
    void StartElement(int level, const char* name);
    /// An attribute of the element just started, its value escaped (nothing for null).
    void Attribute(const char* name, const char* value);
    /// Ends the element started at the level: "/>" when nothing went into it.
    void EndElement(int level, const char* name);
    /// A whole element holding a text of numbers and blanks (written without
    /// escaping, as the tree's number texts are), with its "sid" when not null; an
    /// empty text gives an empty element.
    void NumberElement(int level, const char* name, const char* sid, std::string_view numbers);
    /// A whole element holding the text, escaped; an empty text gives an empty element.
    void TextElement(int level, const char* name, const char* text);
    /// The element and everything in it on its own lines at the level. False, with
    /// part of it written, at the first node that is not plain: a namespace, a node
    /// other than an element or a text, an attribute of anything but texts or whose
    /// document names no encoding.
    bool PutElement(const xmlNode* element, int level);
    /// The declaration and the document's elements, with the insert's text (when
    /// given) in its place. False at the first node that is not plain, for a document
    /// whose declaration is more than its version and "utf-8" encoding, and for an
    /// insert whose element is not met where it says, at its level outside any text.
    bool PutDocument(const xmlDoc* document, const Insert* insert = nullptr);
    /// Appends a text kept in memory.
    void Put(const DezColladaText& text);
    /// The bytes held or written so far.
    size_t Size() const { return mWritten + mUsed; }
    /// Writes out what a text to a file holds; false once any write has failed.
    bool Flush();

    void Put(const char* text, size_t length)
    {
        if (length <= kBlockSize - mUsed && mBlock)
        {
            std::memcpy(mBlock + mUsed, text, length);
            mUsed += length;
            return;
        }
        PutLong(text, length);
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    void Put(const xmlChar* text)
    {
        Put(reinterpret_cast<const char*>(text), std::strlen(reinterpret_cast<const char*>(text)));
    }
    void Put(char c)
    {
        if (mUsed == kBlockSize || !mBlock)
            NextBlock();
        mBlock[mUsed++] = c;
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;

    void PutLong(const char* text, size_t length);
    /// Makes room: to a file, writes the block out and reuses it; in memory, starts a new one.
    void NextBlock();
    void WriteOut(const char* text, size_t length);
    void PutIndent(int level);
    /// PutElement with an insert, which `inserted` tells was put.
    bool PutTree(const xmlNode* root, int level, const Insert* insert, bool& inserted);
    /// Ends a start tag left open by StartElement (">" and the line end).
    void EndStartTag()
    {
        if (mStartTagOpen)
            Put(">\n", 2);
        mStartTagOpen = false;
    }

    int mFd = -1;
    /// In memory, every block, the last one being filled; to a file, the one block.
    std::vector<std::unique_ptr<char[]>> mBlocks;
    char* mBlock = nullptr;
    size_t mUsed = 0;    ///< bytes of mBlock used
    size_t mWritten = 0; ///< bytes in the blocks before mBlock, or written to the file
    bool mFailed = false;
    bool mStartTagOpen = false;
};

} // namespace diviva
