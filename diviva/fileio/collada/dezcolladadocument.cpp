// The XML parse of a COLLADA document, from a file or from a memory block.
#include "diviva/fileio/collada/dezcolladadocument.h"

#include <libxml/parser.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace diviva
{

namespace
{

// Huge documents are allowed (meshes of a million polygons hold long arrays);
// nothing is fetched from the network, no DTD is loaded, no entity substituted.
// Short texts (white space between elements, short values and attribute values) are
// kept inside their tree node rather than in an allocation of their own: a scene of
// many small nodes holds several of them per node.
constexpr int kParseOptions =
    XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// What one parse keeps beside libxml2's context (its `_private`).
struct ParseState
{
    /// The kind of the event before the text being read.
    enum EBefore : unsigned char
    {
        eOther,      ///< the document's start, a reference, CDATA, a comment or an instruction
        eStartTag,   ///< an element's start tag
        eEndTag      ///< an element's end tag
    };
    bool refused = false; ///< a document type declaration was met
    bool tooLong = false; ///< a text passed kMostText
    EBefore before = eOther;
    size_t run = 0;       ///< characters of the text being read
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
    startDocumentSAXFunc startDocument = nullptr;
};

// Past this size a text is handed over as it grows, so that the gathered copy stays small.
constexpr size_t kMostGathered = size_t(16) << 20;
// One text (an array, or white space between two elements) is at most this long: far
// more than the positions of ten million points take, far less than the memory a run has.
constexpr size_t kMostText = size_t(512) << 20;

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
    if (state.tooLong)
        return;
    if (length > 0)
    {
        state.run += static_cast<size_t>(length);
        if (state.run > kMostText)
        {
            state.tooLong = true;
            state.text.clear();
            xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
            return;
        }
        state.text.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    }
    if (state.text.size() >= kMostGathered)
        HandOverText(context);
}

// Whether the text is XML white space only.
bool Blank(const std::string& text)
{
    for (const char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            return false;
    return true;
}

// Every other event ends the text being read.
void EndText(void* context, ParseState::EBefore next = ParseState::eOther)
{
    ParseState& state = StateOf(context);
    // White space between two tags of which one belongs to a child element is the
    // document's indentation: the reader takes text only from elements that hold no
    // element in a valid document, and in a scene of many small nodes the indentation
    // was most of the tree's nodes (near a third of its memory). Kept are the white space
    // of an element without children and any run next to text, CDATA, a reference, a
    // comment or an instruction; a run already partly handed over (longer than
    // kMostGathered) is kept whole.
    if (next != ParseState::eOther && state.before != ParseState::eOther &&
        !(state.before == ParseState::eStartTag && next == ParseState::eEndTag) && state.run == state.text.size() &&
        Blank(state.text))
        state.text.clear();
    HandOverText(context);
    state.run = 0;
    state.before = next;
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
        EndText(context, ParseState::eStartTag);
        StateOf(context).startElement(context, name, prefix, uri, namespaces, namespaceList, attributes, defaulted,
                                      attributeList);
    };
    sax.endElementNs = [](void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri) {
        EndText(context, ParseState::eEndTag);
        StateOf(context).endElement(context, name, prefix, uri);
    };
    sax.reference = [](void* context, const xmlChar* name) {
        EndText(context);
        StateOf(context).reference(context, name);
    };
    sax.cdataBlock = [](void* context, const xmlChar* text, int length) {
        EndText(context);
        StateOf(context).cdataBlock(context, text, length);
    };
    sax.comment = [](void* context, const xmlChar* text) {
        EndText(context);
        StateOf(context).comment(context, text);
    };
    sax.processingInstruction = [](void* context, const xmlChar* target, const xmlChar* data) {
        EndText(context);
        StateOf(context).instruction(context, target, data);
    };
    sax.endDocument = [](void* context) {
        EndText(context);
        StateOf(context).endDocument(context);
    };
}

// Runs one libxml2 read on a guarded context; the document, or null when the read
// failed, met a document type declaration or gave no root element.
template <class ReadWith> xmlDoc* ParseGuarded(ReadWith read, std::string* failure = nullptr)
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
    state.startDocument = sax.startDocument;
    if (state.startDocument)
        sax.startDocument = [](void* context) {
            // No attribute is an ID without a document type, but for "xml:id", which
            // nothing reads: each attribute's test was a tenth of its cost. The read
            // sets this field from its options, before the document starts.
            static_cast<xmlParserCtxtPtr>(context)->loadsubset |= XML_SKIP_IDS;
            StateOf(context).startDocument(context);
        };
    sax.internalSubset = RefuseDocumentType;
    sax.externalSubset = RefuseDocumentType;
    context->_private = &state;
    xmlDoc* document = read(context);
    if (state.tooLong && failure)
        *failure = "it holds a text longer than " + std::to_string(kMostText >> 20) + " MiB";
    if (document && (state.refused || state.tooLong || !xmlDocGetRootElement(document)))
    {
        xmlFreeDoc(document);
        document = nullptr;
    }
    xmlFreeParserCtxt(context);
    return document;
}

// A gzip-compressed file inflates to at most this many times its own size, and never
// past kMostInflated; small files may always reach kLeastInflated.
constexpr uint64_t kInflateRatio = 64;
constexpr uint64_t kLeastInflated = uint64_t(16) << 20;
constexpr uint64_t kMostInflated = uint64_t(2) << 30;

// The bytes of one opened file as the parser asks for them: as they stand, or inflated
// when the file starts with the gzip mark. Other compressions are not undone.
class FileInput
{
public:
    explicit FileInput(int descriptor) : mDescriptor(descriptor) {}
    ~FileInput()
    {
        if (mInflating)
            inflateEnd(&mStream);
    }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    // Looks at the first bytes; false when the file cannot be read.
    bool Begin()
    {
        struct stat info{};
        if (fstat(mDescriptor, &info) != 0)
            return false;
        const uint64_t size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
        mLimit = std::min(kMostInflated, std::max(kLeastInflated, size > kMostInflated ? kMostInflated
                                                                                        : size * kInflateRatio));
        if (!Fill())
            return false;
        if (mStream.avail_in >= 2 && mBuffer[0] == 0x1f && mBuffer[1] == 0x8b)
        {
            // 16 + the window bits: a gzip wrapper.
            if (inflateInit2(&mStream, 16 + MAX_WBITS) != Z_OK)
                return false;
            mInflating = true;
        }
        return true;
    }

    // Up to `length` bytes into `out`; 0 at the end, -1 on a read error, damaged
    // compressed data or an inflated size past the limit.
    int Read(char* out, int length)
    {
        if (length <= 0)
            return 0;
        if (!mInflating)
        {
            if (mStream.avail_in == 0 && !Fill())
                return -1;
            const int n = static_cast<int>(std::min<uInt>(mStream.avail_in, static_cast<uInt>(length)));
            std::memcpy(out, mStream.next_in, static_cast<size_t>(n));
            mStream.next_in += n;
            mStream.avail_in -= static_cast<uInt>(n);
            return n;
        }
        mStream.next_out = reinterpret_cast<Bytef*>(out);
        mStream.avail_out = static_cast<uInt>(length);
        while (mStream.avail_out == static_cast<uInt>(length))
        {
            if (mStream.avail_in == 0)
            {
                if (!Fill())
                    return -1;
                if (mStream.avail_in == 0)
                {
                    if (!mEnded)
                        mDamaged = true;
                    return mDamaged ? -1 : 0;
                }
            }
            if (mEnded)
            {
                // Another member follows the one that ended.
                if (inflateReset(&mStream) != Z_OK)
                    return -1;
                mEnded = false;
            }
            const int result = inflate(&mStream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                mEnded = true;
            // No progress with input and room left: nothing more can come of the data.
            else if (result != Z_OK && !(result == Z_BUF_ERROR && mStream.avail_in == 0))
            {
                mDamaged = true;
                return -1;
            }
        }
        const uint64_t made = static_cast<uint64_t>(length) - mStream.avail_out;
        mInflated += made;
        if (mInflated > mLimit)
        {
            mTooLarge = true;
            return -1;
        }
        return static_cast<int>(made);
    }

    bool TooLarge() const { return mTooLarge; }
    bool Damaged() const { return mDamaged; }
    uint64_t Limit() const { return mLimit; }

private:
    // Reads the next block of the file; false on a read error.
    bool Fill()
    {
        ssize_t got = 0;
        do
            got = ::read(mDescriptor, mBuffer, sizeof mBuffer);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        mStream.next_in = mBuffer;
        mStream.avail_in = static_cast<uInt>(got);
        return true;
    }

    int mDescriptor;
    z_stream mStream{};
    unsigned char mBuffer[1 << 16];
    bool mInflating = false;
    bool mEnded = false;
    bool mDamaged = false;
    bool mTooLarge = false;
    uint64_t mInflated = 0;
    uint64_t mLimit = 0;
};

} // namespace

xmlDoc* DAE_ParseFile(const char* path, std::string* failure)
{
    if (!path)
        return nullptr;
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    // The input lives on the heap: its buffer is large.
    auto input = std::make_unique<FileInput>(descriptor);
    xmlDoc* document = nullptr;
    if (input->Begin())
        document = ParseGuarded(
            [&](xmlParserCtxtPtr context) {
                return xmlCtxtReadIO(
                    context,
                    [](void* own, char* buffer, int length) { return static_cast<FileInput*>(own)->Read(buffer, length); },
                    [](void*) { return 0; }, input.get(), path, nullptr, kParseOptions);
            },
            failure);
    ::close(descriptor);
    if (failure && input->TooLarge())
        *failure = "it inflates past " + std::to_string(input->Limit()) + " bytes (" + std::to_string(kInflateRatio) +
                   " times its compressed size, at least " + std::to_string(kLeastInflated >> 20) +
                   " MiB, at most " + std::to_string(kMostInflated >> 30) + " GiB)";
    else if (failure && input->Damaged())
        *failure = "its compressed data is damaged or cut short";
    if (input->TooLarge() || input->Damaged())
    {
        if (document)
            xmlFreeDoc(document);
        document = nullptr;
    }
    return document;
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
