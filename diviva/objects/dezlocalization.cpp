/*
 * Keeps the messages of one locale in an ordered map whose texts live in a deduplicating pool, and
 * moves them to and from XLIFF through libxml2. Loading parses the file, walks its tree with the
 * current id and source carried in a context, adds a message at each accepted target and then
 * builds the position index. Lookups go by key or by position. Saving walks the map in key order
 * into a new document, which is written out when no building step has failed.
 */
#include "diviva/objects/dezlocalization.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmap.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstdint>
#include <cstring>

namespace diviva
{

namespace
{

using Messages = DezMap<const char*, DezLocalizationTriplet, DezCharPtrCompare>;

bool IsEmptyText(const char* text)
{
    return !text || !*text;
}

// libxml2 takes text as unsigned UTF-8 bytes. The cast changes the type and converts nothing, so
// the caller's text has to be UTF-8 already.
const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// The distinct texts of one localization: one heap copy each, found by an
// open-addressing hash table (power-of-two slots, at most half full) so that
// storing a text costs one probe sequence instead of a walk over ordered keys.
class StringPool
{
public:
    StringPool() = default;
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;
    ~StringPool()
    {
        // A slot is either null or an owned copy, so texts handed out by Intern end here.
        for (size_t i = 0; i < mCapacity; ++i)
            if (mSlots[i])
                DezFree(mSlots[i]);
        if (mSlots)
            DezFree(mSlots);
    }

    // The pool's copy of `text`, made when the pool has none yet.
    const char* Intern(const char* text)
    {
        // Growing before the probe keeps at least half the slots empty, so the search below is
        // sure to end. With 64 slots the 33rd text gives 33 * 2 = 66 > 64 and the table doubles to
        // 128. On the first call 2 > 0 creates the table.
        if ((mCount + 1) * 2 > mCapacity)
            Grow();
        const size_t length = std::strlen(text);
        size_t slot = Slot(Hash(text, length));
        while (char* stored = mSlots[slot])
        {
            if (std::strcmp(stored, text) == 0)
                return stored;
            // Linear probing: the mask acts as a modulo because the capacity is a power of two, so
            // after slot 63 of 64 comes 64 & 63 = 0.
            slot = (slot + 1) & (mCapacity - 1);
        }
        // The extra byte holds the terminating zero, which the memcpy copies along with the text.
        char* copy = static_cast<char*>(DezMalloc(length + 1));
        std::memcpy(copy, text, length + 1);
        mSlots[slot] = copy;
        ++mCount;
        return copy;
    }

private:
    // FNV-1a over the bytes.
    static size_t Hash(const char* text, size_t length)
    {
        uint64_t hash = 14695981039346656037ull;
        for (size_t i = 0; i < length; ++i)
            hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
    // Needs a non-zero capacity, which the growth check in Intern provides before the first use.
    size_t Slot(size_t hash) const { return hash & (mCapacity - 1); }

    // Doubles the table, from 64 slots at first, and places each text anew because its slot
    // depends on the capacity. The pointers move but the copies do not, so texts already returned
    // by Intern keep their address.
    void Grow()
    {
        const size_t capacity = mCapacity ? mCapacity * 2 : 64;
        char** slots = static_cast<char**>(DezMalloc(DezAllocSize(capacity, sizeof(char*))));
        std::memset(slots, 0, capacity * sizeof(char*));
        char** old = mSlots;
        const size_t oldCapacity = mCapacity;
        mSlots = slots;
        mCapacity = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (char* text = old[i])
            {
                size_t slot = Slot(Hash(text, std::strlen(text)));
                // The stored texts are distinct, so the first empty slot will do and no comparison
                // is needed.
                while (mSlots[slot])
                    slot = (slot + 1) & (mCapacity - 1);
                mSlots[slot] = text;
            }
        if (old)
            DezFree(old);
    }

    char** mSlots = nullptr;
    size_t mCapacity = 0;
    size_t mCount = 0;
};

} // namespace

struct DezLocalization::Data
{
    DezString mLocale;
    Messages mMessages;
    StringPool mPool;
    // Message records in id order; valid while mIndexed holds.
    DezArray<const Messages::RecordType*> mIndex;
    // Starts false: a localization filled by hand is walked by position until a load builds the
    // index.
    bool mIndexed = false;

    const char* Intern(const char* text) { return mPool.Intern(text); }

    // Messages go first: they point into the pool.
    ~Data() { mMessages.Clear(); }
};

DezLocalization* DezLocalization::Create(const char* localeName)
{
    return DezNew<DezLocalization>(localeName);
}

DezLocalization::DezLocalization(const char* localeName) : mData(DezNew<Data>())
{
    mData->mLocale = localeName;
}

DezLocalization::~DezLocalization()
{
    DezDelete(mData);
}

const char* DezLocalization::GetLocaleName() const
{
    return mData->mLocale.Buffer();
}

int DezLocalization::GetLocalizedCount() const
{
    return mData->mMessages.GetCount();
}

void DezLocalization::AddLocalizedMessage(const char* id, const char* source, const char* target)
{
    if (!target)
        return;
    Data& data = *mData;
    // The map receives pool copies, so the caller may free its arguments after the call. A null or
    // empty id or source becomes the literal "", which needs no pool entry.
    target = data.Intern(target);
    id = IsEmptyText(id) ? "" : data.Intern(id);
    source = IsEmptyText(source) ? "" : data.Intern(source);

    // The key is also stored as the message's id. With an empty id and the source "Open", the
    // message is found under "Open" and later saved with that id.
    const char* key = *id ? id : source;
    if (!*key)
        return;
    std::pair<Messages::RecordType*, bool> inserted = data.mMessages.Insert(key, DezLocalizationTriplet());
    // A new key shifts the positions after it, so the index is stale. Replacing a value keeps the
    // index, which points to the same record.
    if (inserted.second)
        data.mIndexed = false;
    // Insert hands back the existing record for a known key, so setting the value here covers both
    // cases.
    inserted.first->SetValue(DezLocalizationTriplet{key, source, target});
}

const char* DezLocalization::GetLocalizedMessage(const char* id, const char* defaultText) const
{
    if (!IsEmptyText(id))
        if (const Messages::RecordType* record = mData->mMessages.Find(id))
            return record->GetValue().mTarget;
    // When both arguments are null the result is null, so callers cannot count on a text.
    return defaultText ? defaultText : id;
}

bool DezLocalization::HasLocalizedMessage(const char* id) const
{
    return !IsEmptyText(id) && mData->mMessages.Find(id) != nullptr;
}

void DezLocalization::BuildIndex()
{
    Data& data = *mData;
    // A second file may be loaded into the same localization, so an earlier index is emptied
    // first.
    data.mIndex.Clear();
    data.mIndex.Reserve(data.mMessages.GetCount());
    for (const Messages::RecordType* record = data.mMessages.GetFirst(); record;
         record = Messages::GetNext(record))
        data.mIndex.Add(record);
    data.mIndexed = true;
}

bool DezLocalization::GetLocalizedMessageByIndex(int index, DezString* id, DezString* source,
                                                 DezString* target) const
{
    const Data& data = *mData;
    if (index < 0 || index >= data.mMessages.GetCount())
        return false;
    const Messages::RecordType* record;
    if (data.mIndexed)
    {
        record = data.mIndex[index];
    }
    else
    {
        // Without the index the cost grows with the position: index 3 takes three steps. The index
        // is not built here, so concurrent readers change no shared state.
        record = data.mMessages.GetFirst();
        for (int i = 0; i < index; ++i)
            record = Messages::GetNext(record);
    }
    const DezLocalizationTriplet& message = record->GetValue();
    if (id)
        *id = message.mId;
    if (source)
        *source = message.mSource;
    if (target)
        *target = message.mTarget;
    return true;
}

// XLIFF reading.

namespace
{

// An attribute value from libxml2, freed with the value.
class XmlAttr
{
public:
    // xmlGetProp returns a copy that the caller must release with xmlFree, or null when the
    // attribute is missing. Copying this class is disabled because two owners would free the same
    // value.
    XmlAttr(xmlNode* node, const char* name) : mValue(xmlGetProp(node, X(name))) {}
    // The attribute in the "xml:" namespace (such as xml:lang).
    XmlAttr(xmlNode* node, const char* name, const xmlChar* ns) : mValue(xmlGetNsProp(node, X(name), ns)) {}
    ~XmlAttr()
    {
        if (mValue)
            xmlFree(mValue);
    }
    XmlAttr(const XmlAttr&) = delete;
    XmlAttr& operator=(const XmlAttr&) = delete;

    bool IsEmpty() const { return !mValue || !*mValue; }
    bool EqualsNoCase(const char* text) const { return mValue && xmlStrcasecmp(mValue, X(text)) == 0; }
    const char* Text() const { return mValue ? C(mValue) : ""; }

private:
    xmlChar* mValue;
};

// Where the walk over one file stands: the current trans-unit's id and the last
// source text seen (a unit without a source element reuses the one before it).
struct ReadContext
{
    DezLocalization* mLocalization;
    DezString mId;
    DezString mSource;
};

bool IsElement(const xmlNode* node, const char* name)
{
    // libxml2 keeps a declared namespace prefix out of node->name, so an element x:target matches
    // "target" as well.
    return xmlStrcasecmp(node->name, X(name)) == 0;
}

// The content of the element's first child when that child is a text node.
const char* FirstText(const xmlNode* node)
{
    // An element that is empty, or that begins with inline markup or a CDATA section, gives null.
    // Text after an inline child is not read.
    const xmlNode* child = node->children;
    if (child && child->type == XML_TEXT_NODE)
        return C(child->content);
    return nullptr;
}

// Takes what one element says; true when the walk should descend into it.
bool ReadNode(xmlNode* node, ReadContext& context)
{
    if (node->type != XML_ELEMENT_NODE)
        return true;
    const char* locale = context.mLocalization->GetLocaleName();
    if (IsElement(node, "file"))
    {
        // A missing source-language rejects the file, while a missing target-language is accepted.
        // Whole codes are compared: for the locale "fr", "FR" passes and "fr-CA" does not.
        // Returning false skips everything below this element.
        XmlAttr source(node, "source-language");
        XmlAttr target(node, "target-language");
        return source.EqualsNoCase("en") && (target.IsEmpty() || target.EqualsNoCase(locale));
    }
    if (IsElement(node, "trans-unit"))
    {
        XmlAttr id(node, "id");
        // A unit without an id sets an empty one, so the previous unit's id is not carried over;
        // mSource is left as it is.
        context.mId = id.Text();
    }
    else if (IsElement(node, "source"))
    {
        XmlAttr lang(node, "lang", XML_XML_NAMESPACE);
        // A source in another language clears the text, so the one from an earlier unit is not
        // used as a key by mistake. An English source without leading text leaves mSource
        // unchanged.
        if (!lang.IsEmpty() && !lang.EqualsNoCase("en"))
            context.mSource.Clear();
        else if (const char* text = FirstText(node))
            context.mSource = text;
    }
    else if (IsElement(node, "target"))
    {
        // With neither id nor source there is no key to store under. The message is added as soon
        // as its target is met, so the source element has to come earlier in the document.
        if (context.mId.IsEmpty() && context.mSource.IsEmpty())
            return true;
        XmlAttr lang(node, "lang", XML_XML_NAMESPACE);
        // A target without xml:lang is accepted. One without leading text adds no message, so a
        // lookup falls back to the default text.
        if (lang.IsEmpty() || lang.EqualsNoCase(locale))
            if (const char* text = FirstText(node))
                context.mLocalization->AddLocalizedMessage(context.mId.Buffer(), context.mSource.Buffer(),
                                                           text);
    }
    return true;
}

// Pre-order walk from `root`: each node is read, and its children are visited in
// document order when the read says so. Iterative, so the document's depth costs
// no stack.
void WalkTree(xmlNode* root, ReadContext& context)
{
    xmlNode* node = root;
    while (node)
    {
        // A refused node loses its children but not its siblings, so a file element for another
        // locale does not stop the next one from being read.
        if (ReadNode(node, context) && node->children)
        {
            node = node->children;
            continue;
        }
        // Climbs from a last child to the nearest ancestor with a following sibling. Reaching the
        // root ends the walk, and siblings of the root itself are not visited.
        while (node != root && !node->next)
            node = node->parent;
        if (node == root)
            break;
        node = node->next;
    }
}

} // namespace

bool LoadXLIFF(DezLocalization* localization, const char* path)
{
    if (!localization || !path || !DezFileUtils::Exist(path))
        return false;
    // The parser returns null for a document that is not well formed, and at that point the
    // localization is still unchanged.
    xmlDoc* document = xmlReadFile(path, nullptr, 0);
    if (!document)
        return false;
    ReadContext context{localization, DezString(), DezString()};
    if (xmlNode* root = xmlDocGetRootElement(document))
        WalkTree(root, context);
    xmlFreeDoc(document);
    // Built after the walk because each new key invalidates the index. The result is true even
    // when no file element matched the locale.
    localization->BuildIndex();
    return true;
}

DezLocalization* LoadXLIFF(const char* localeName, const char* path)
{
    // Success does not mean that messages were found: a readable file for other languages gives an
    // empty localization.
    DezLocalization* localization = DezLocalization::Create(localeName);
    if (!LoadXLIFF(localization, path))
    {
        DezDelete(localization);
        return nullptr;
    }
    return localization;
}

// XLIFF writing.

namespace
{

// Builds one document; any libxml2 failure makes it not good, and every later
// call then does nothing.
class XliffBuilder
{
public:
    XliffBuilder() : mDocument(xmlNewDoc(X("1.0"))) { mGood = mDocument != nullptr; }
    ~XliffBuilder()
    {
        if (mDocument)
            xmlFreeDoc(mDocument);
    }
    XliffBuilder(const XliffBuilder&) = delete;
    XliffBuilder& operator=(const XliffBuilder&) = delete;

    xmlNode* Root(const char* name)
    {
        if (!mGood)
            return nullptr;
        xmlNode* root = Check(xmlNewDocNode(mDocument, nullptr, X(name), nullptr));
        // This hands the node to the document, so the xmlFreeDoc in the destructor releases the
        // whole tree.
        if (root)
            xmlDocSetRootElement(mDocument, root);
        return root;
    }
    // A child element; its text (when given) is escaped as XML entities.
    xmlNode* Child(xmlNode* parent, const char* name, const char* text = nullptr)
    {
        // A null parent comes from an earlier failure, so null passes down the chain and SaveXLIFF
        // needs no check between its steps.
        if (!mGood || !parent)
            return Fail();
        // xmlNewTextChild escapes "&" and "<" itself, whereas xmlNewChild expects entities to be
        // escaped by the caller.
        return Check(xmlNewTextChild(parent, nullptr, X(name), text ? X(text) : nullptr));
    }
    void Attr(xmlNode* element, const char* name, const char* value)
    {
        if (mGood && (!element || !xmlSetProp(element, X(name), X(value))))
            mGood = false;
    }
    // Writes the document indented as UTF-8; true when at least one byte was written.
    bool Save(const char* path)
    {
        if (!mGood || !xmlDocGetRootElement(mDocument))
            return false;
        // xmlIndentTreeOutput is libxml2 state shared with other users, and the format argument
        // indents only while it is set. It is therefore switched on for this one write and then
        // restored.
        const int indent = xmlIndentTreeOutput;
        xmlIndentTreeOutput = 1;
        const int written = xmlSaveFormatFileEnc(path, mDocument, "utf-8", 1);
        xmlIndentTreeOutput = indent;
        return written > 0;
    }

private:
    xmlNode* Check(xmlNode* node)
    {
        if (!node)
            mGood = false;
        return node;
    }
    xmlNode* Fail()
    {
        mGood = false;
        return nullptr;
    }

    xmlDoc* mDocument;
    bool mGood;
};

} // namespace

bool SaveXLIFF(const DezLocalization* localization, const char* path)
{
    if (IsEmptyText(path) || !localization)
        return false;
    XliffBuilder builder;
    xmlNode* xliff = builder.Root("xliff");
    builder.Attr(xliff, "version", "1.2");
    // Set as a plain attribute: the nodes get no libxml2 namespace, and their names are written
    // without a prefix.
    builder.Attr(xliff, "xmlns", "urn:oasis:names:tc:xliff:document:1.2");
    xmlNode* file = builder.Child(xliff, "file");
    builder.Attr(file, "source-language", "en");
    builder.Attr(file, "target-language", localization->GetLocaleName());
    builder.Attr(file, "datatype", "DEZ");
    xmlNode* body = builder.Child(file, "body");

    const Messages& messages = localization->mData->mMessages;
    for (const Messages::RecordType* record = messages.GetFirst(); record; record = Messages::GetNext(record))
    {
        const DezLocalizationTriplet& message = record->GetValue();
        xmlNode* unit = builder.Child(body, "trans-unit");
        if (*message.mId)
            builder.Attr(unit, "id", message.mId);
        if (*message.mSource)
            builder.Child(unit, "source", message.mSource);
        builder.Child(unit, "target", message.mTarget);
    }
    // The single place where a failure of the steps above shows: Save then returns false before it
    // writes anything.
    return builder.Save(path);
}

} // namespace diviva
