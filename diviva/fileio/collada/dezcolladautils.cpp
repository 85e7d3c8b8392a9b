/*
 * Writes numbers, names and matrices as COLLADA elements into a libxml2 tree, and reads them back
 * out of one. On the way out, numbers are formatted into a buffer that becomes the content of a
 * single text node, and the source builders set an array beside the accessor that refers to it by
 * "#" and its id. On the way in, elements are found by tag or attribute and their text goes
 * through the FromString overloads, which report where they stopped so that the next value is read
 * from there. The element wrappers and parameter scopes at the end hold pointers into the tree, so
 * the document has to outlive them.
 */
#include "diviva/fileio/collada/dezcolladautils.h"

#include "diviva/fileio/dezreplacingoutputfile.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace diviva
{

// Adds behind what `text` already holds and puts no separator in front; 0.5 is added as
// "0.500000".
void DAE_AppendNumber(std::string& text, double value)
{
    // Six decimals, as "%f" writes them under the "C" locale, without the C library's
    // formatting cost (arrays of millions of numbers are written this way).
    char buffer[512];
    // A NaN or an infinity is noted here and then still written, as the word std::to_chars gives
    // for it.
    if (!std::isfinite(value)) [[unlikely]]
        DezNoteNonFiniteOutput(nullptr);
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, so the 512 of the buffer are enough for any value.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec == std::errc())
        text.append(buffer, result.ptr);
}

// The block comes from xmlRealloc and so has to go back through xmlFree. After Release the pointer
// is null and there is nothing to free.
DAE_NumberText::~DAE_NumberText()
{
    if (mData)
        xmlFree(mData);
}

// Only ever grows the block. mCapacity leaves out the extra byte for the terminating zero, so the
// text may fill mCapacity completely and Release still has room.
void DAE_NumberText::Reserve(size_t bytes)
{
    if (bytes <= mCapacity)
        return;
    // One byte more for the terminating zero Release writes.
    void* grown = xmlRealloc(mData, bytes + 1);
    // A failed xmlRealloc leaves the old block as it was. Throwing before mData is assigned keeps
    // that block owned, and the destructor frees it.
    if (!grown)
        throw std::bad_alloc();
    mData = static_cast<char*>(grown);
    mCapacity = bytes;
}

void DAE_NumberText::Append(const char* text, size_t length)
{
    // mSize never passes mCapacity, so the subtraction cannot wrap. Growth at least doubles the
    // room: with capacity 100, size 90 and 20 bytes to add, 10 < 20 holds and the new capacity is
    // max(200, 110) + 64 = 264.
    if (mCapacity - mSize < length)
        Reserve(std::max(mCapacity * 2, mSize + length) + 64);
    std::memcpy(mData + mSize, text, length);
    mSize += length;
}

void DAE_NumberText::AppendInteger(int64_t value)
{
    // Written in place; 20 digits and a sign at most.
    if (mCapacity - mSize < 24)
        Reserve(std::max(mCapacity * 2, mSize + 24) + 64);
    // std::to_chars writes no terminating zero and returns the end of what it wrote, so the
    // distance from mData is the new size.
    mSize = static_cast<size_t>(std::to_chars(mData + mSize, mData + mCapacity, value).ptr - mData);
}

void DAE_NumberText::AppendNumber(double value)
{
    // The same text as DAE_AppendNumber ("%f" under the "C" locale) from the writers'
    // exact six-decimal formatter, a few times faster than the general one on the
    // millions of numbers of a big mesh or animation; written in place where it fits.
    if (mCapacity - mSize >= kFixed6Max)
    {
        mSize = static_cast<size_t>(DezFormatFixed6(value, mData + mSize) - mData);
        return;
    }
    // Near the end of the room the number takes a detour through the stack, so that Append grows
    // the text by the number's real length and not by the widest one.
    char buffer[kFixed6Max];
    Append(buffer, static_cast<size_t>(DezFormatFixed6(value, buffer) - buffer));
}

// The line feed goes in front of the numbers, so the text ends without one, and a `count` of 0
// still writes it. The room asked for is one byte for the line feed and kFixed6Max + 1 for each
// number with its blank, one blank more than is used.
void DAE_NumberText::AppendLine(const double* values, size_t count)
{
    // With room for the widest numbers the line is written in place, without a check
    // per number (the millions of numbers of sampled matrices go a line per matrix);
    // otherwise number by number, which grows the text only as far as it needs.
    if (mCapacity - mSize < 1 + count * (kFixed6Max + 1))
    {
        Append('\n');
        for (size_t i = 0; i < count; ++i)
        {
            if (i > 0)
                Append(' ');
            AppendNumber(values[i]);
        }
        return;
    }
    char* out = mData + mSize;
    *out++ = '\n';
    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            *out++ = ' ';
        out = DezFormatFixed6(values[i], out);
    }
    // The size is brought up to date once for the whole line; until here mSize still marks the end
    // of the text before it.
    mSize = static_cast<size_t>(out - mData);
}

// Hands the block to the caller, who has to free it with xmlFree or give it to a libxml2 node that
// will. The object is empty afterwards and can be filled again.
char* DAE_NumberText::Release()
{
    // A text that was never written to has no block yet. Making one here means that the result is
    // an empty string and not null.
    if (!mData)
        Reserve(1);
    mData[mSize] = '\0';
    // Room reserved ahead and never written is given back.
    char* text = mData;
    // Shrinking may fail; the old block is then still valid and is handed out at its full size.
    if (void* shrunk = xmlRealloc(mData, mSize + 1))
        text = static_cast<char*>(shrunk);
    // Without this the destructor would free the block the caller now owns.
    mData = nullptr;
    mSize = mCapacity = 0;
    return text;
}

// Counts the divisions by ten until one digit is left: 999 goes to 99 and 9, two steps, so 3
// digits. Zero counts as one digit.
size_t DAE_DigitCount(uint64_t largest)
{
    size_t digits = 1;
    for (; largest >= 10; largest /= 10)
        ++digits;
    return digits;
}

void DAE_NumberLine::Add(double value)
{
    // The line has a fixed buffer, so a number past kMostNumbers is dropped without a sign of it
    // to the caller.
    if (mCount == kMostNumbers)
        return;
    // Tests the count from before this number, so the first one gets no blank in front.
    if (mCount++)
        mText[mSize++] = ' ';
    mSize = static_cast<size_t>(DezFormatFixed6(value, mText + mSize) - mText);
}

// The first index runs fastest: k = 1 reads Get(1, 0) and k = 4 reads Get(0, 1). ToString and
// FromString for DezAMatrix use the same order.
void DAE_NumberLine::Add(const DezAMatrix& m)
{
    for (int k = 0; k < 16; ++k)
        Add(m.Get(k % 4, k / 4));
}

namespace
{

// A cast only, without conversion: libxml2 works on UTF-8, so the text has to be UTF-8 already.
const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// A null stays null, which WithContent and WithAttribute count on when they pass a libxml2 result
// to their callbacks.
const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// The first characters are compared before the call: most elements a walk meets differ there.
bool IsElement(const xmlNode* node, const char* name)
{
    // The type is tested as well as the name because libxml2 gives text and comment nodes names of
    // their own ("text", "comment").
    return node && node->type == XML_ELEMENT_NODE && node->name && node->name[0] == static_cast<unsigned char>(name[0]) &&
           std::strcmp(C(node->name), name) == 0;
}

bool IsSpace(char c)
{
    // The cast matters for bytes above 127, as in UTF-8 names: where char is signed they are
    // negative, and std::isspace is undefined for those.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Appends "%f" of the value; the buffer grows by doubling what is needed, so an
// array of n numbers costs O(n).
void AppendNumber(std::string& text, double value)
{
    DAE_AppendNumber(text, value);
}

// The text of an element with a single text child, without copying; null otherwise.
const char* DirectText(const xmlNode* element)
{
    if (!element)
        return nullptr;
    const xmlNode* child = element->children;
    // A comment or a CDATA section in the middle splits the text into several children. "1 2", a
    // comment and "3" are three nodes, so the result is null and the caller has to have the text
    // joined. The pointer returned belongs to the tree and must not be freed.
    if (child && !child->next && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
        return C(child->content);
    return nullptr;
}

// Calls `use` with the element's whole text (null when the element is missing or empty).
template <class F> bool WithContent(const xmlNode* element, F use)
{
    // A missing element gives false without a call of `use`; only an element that is there but has
    // no children calls it with null.
    if (!element)
        return false;
    if (!element->children)
        return use(static_cast<const char*>(nullptr));
    if (const char* direct = DirectText(element))
        return use(direct);
    // Here the text is spread over several nodes or nested elements, and xmlNodeGetContent joins
    // it into a copy. That copy is freed below, so `use` must not keep the pointer.
    xmlChar* content = xmlNodeGetContent(element);
    bool result = use(C(content));
    xmlFree(content);
    return result;
}

// Calls `use` with the value of the element's attribute `name` (null without one), as
// xmlGetProp gives it. An attribute read from a file holds its value as one text, read
// where it stands instead of as a copy made and freed for each look-up; any other form
// is left to xmlGetProp.
template <class F> auto WithAttribute(const xmlNode* element, const char* name, F use)
{
    const xmlAttr* attribute = xmlHasProp(element, X(name));
    // xmlHasProp can also return the declaration of a default value from a DTD, which is no
    // xmlAttr with children; the type tells the two apart.
    if (attribute && attribute->type == XML_ATTRIBUTE_NODE)
    {
        const xmlNode* text = attribute->children;
        if (text && !text->next && (text->type == XML_TEXT_NODE || text->type == XML_CDATA_SECTION_NODE) &&
            text->content)
            return use(C(text->content));
    }
    // `use` can tell a missing attribute, which is null, from one with an empty value, which
    // reaches it as a text of length zero.
    if (!attribute)
        return use(static_cast<const char*>(nullptr));
    xmlChar* value = xmlGetProp(element, X(name));
    // `use` has to be done with the text when it returns, since the copy is freed on the next
    // line.
    auto result = use(C(value));
    xmlFree(value);
    return result;
}

// Declared ahead for ReadNumbers below; the body stands with the other text parsers, after the
// number form it needs.
bool ReadReal(const char* text, double& value, const char*& end);

// Reads `n` numbers into out[0] to out[n - 1], each from where the last one stopped. On failure
// the numbers before the bad one are already stored: "1 2 x" with n = 3 sets the first two,
// returns false and leaves `end` at the x.
template <class V> bool ReadNumbers(V* out, int n, const char* text, const char** end)
{
    const char* at = text;
    for (int i = 0; i < n; ++i)
    {
        double value = 0.0;
        const char* next = at;
        if (!at || !ReadReal(at, value, next))
        {
            if (end)
                *end = next;
            return false;
        }
        (*out)[i] = value;
        at = next;
    }
    if (end)
        *end = at;
    return true;
}

} // namespace

// ---- element and attribute creation

xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name)
{
    // A null parent gives null instead of a crash, and the functions here that add to an element
    // accept null as well. A chain of calls can thus go on after a failed step without a test at
    // each one.
    if (!parent || !name)
        return nullptr;
    // With no namespace given, xmlNewChild lets the child inherit the parent's.
    return xmlNewChild(parent, nullptr, X(name), nullptr);
}

xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, const DezString& value)
{
    if (!parent || !name)
        return nullptr;
    xmlNode* child = xmlNewChild(parent, nullptr, X(name), nullptr);
    // The value is added in a second step because xmlNewChild reads its content argument as XML,
    // where a bare "&" would begin an entity reference. xmlNodeAddContent takes raw text, which is
    // escaped when the document is written.
    if (child && !value.IsEmpty())
        xmlNodeAddContent(child, X(value.Buffer()));
    return child;
}

// The buffer is taken from `text` only when there is something to write and the child was made; on
// the early returns it stays with the caller's object.
xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, DAE_NumberText&& text)
{
    if (!parent || !name)
        return nullptr;
    xmlNode* child = xmlNewChild(parent, nullptr, X(name), nullptr);
    if (!child || text.IsEmpty())
        return child;
    xmlNode* node = xmlNewDocText(child->doc, nullptr);
    // Release has not been called yet, so `text` still owns the buffer when this throws.
    if (!node)
        throw std::bad_alloc();
    // The text node owns the buffer from here on (libxml2 frees a text node's content
    // with xmlFree). Numbers, blanks and line feeds need no escaping: the node is
    // written as it is, which spares the escaping pass over the biggest texts.
    node->content = reinterpret_cast<xmlChar*>(text.Release());
    // The libxml2 writer knows such a node by this very pointer and not by its spelling, so a copy
    // of the name would not do.
    node->name = xmlStringTextNoenc;
    // The child is new and has no text yet, so xmlAddChild links this node as it is; next to
    // another text node it would merge the two and free this one.
    xmlAddChild(child, node);
    return child;
}

xmlNode* DAE_AddNumberElement(xmlNode* parent, const char* name, std::string_view numbers)
{
    if (!parent || !name)
        return nullptr;
    xmlNode* child = xmlNewChild(parent, nullptr, X(name), nullptr);
    if (!child || numbers.empty())
        return child;
    // One text node of the document, its content copied once; written as it is, as a
    // DAE_NumberText is.
    xmlNode* node = xmlNewDocText(child->doc, nullptr);
    if (!node)
        throw std::bad_alloc();
    // `numbers` is a view and need not end in a zero; xmlStrndup copies by length and adds one.
    node->content = xmlStrndup(X(numbers.data()), static_cast<int>(numbers.size()));
    if (!node->content)
    {
        // The node is not linked into the tree yet, so nothing else would free it.
        xmlFreeNode(node);
        throw std::bad_alloc();
    }
    node->name = xmlStringTextNoenc;
    xmlAddChild(child, node);
    return child;
}

// The number is formatted on the stack. The view into `text` is good only during the call, which
// is enough because DAE_AddNumberElement copies it.
xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, double value)
{
    DAE_NumberLine text;
    text.Add(value);
    return DAE_AddNumberElement(parent, name, text.View());
}

void DAE_AddAttribute(xmlNode* element, const char* name, const DezString& value)
{
    DAE_AddAttribute(element, name, value.Buffer());
}

// A null value adds no attribute. xmlNewProp does not look for one of the same name, so adding a
// name twice to an element leaves two attributes on it.
void DAE_AddAttribute(xmlNode* element, const char* name, const char* value)
{
    if (element && name && value)
        xmlNewProp(element, X(name), X(value));
}

void DAE_AddAttribute(xmlNode* element, const char* name, int value)
{
    DAE_AddAttribute(element, name, DezString(value));
}

// Looks the text up in the document's dictionary, adding it if it is new, so equal texts share one
// pointer. The result belongs to the dictionary and must not be freed. It is null when the
// document has no dictionary, and the caller then needs another way, as DAE_AddTechnique has.
const xmlChar* DAE_SharedText(xmlDoc* document, const char* text)
{
    if (!document || !document->dict || !text)
        return nullptr;
    const xmlChar* shared = xmlDictLookup(document->dict, X(text), -1);
    if (!shared)
        throw std::bad_alloc();
    return shared;
}

namespace
{

// Gives the attribute, made without a value, the value node xmlNewProp would make,
// holding the shared text: the tree frees no text its document's dictionary owns.
void SetSharedValue(xmlNode* element, xmlAttr* attribute, const xmlChar* shared)
{
    // The attribute comes straight from xmlNewProp in the call, so a null here means that memory
    // ran out.
    if (!attribute)
        throw std::bad_alloc();
    xmlNode* text = xmlNewDocText(element->doc, nullptr);
    if (!text)
        throw std::bad_alloc();
    // The cast only satisfies the field's type. Other nodes may hold the same pointer, so the text
    // must not be changed in place.
    text->content = const_cast<xmlChar*>(shared);
    // These links are what a lookup or the writer follows: the text node has to name the attribute
    // as its parent, and the attribute has it as both first and last child.
    text->parent = reinterpret_cast<xmlNode*>(attribute);
    attribute->children = attribute->last = text;
}

} // namespace

// `shared` has to come from DAE_SharedText for the document of this very element. When the tree is
// freed, libxml2 spares only text its own dictionary owns and would pass any other pointer to
// xmlFree.
void DAE_AddSharedAttribute(xmlNode* element, const char* name, const xmlChar* shared)
{
    if (!element || !name || !shared)
        return;
    SetSharedValue(element, xmlNewProp(element, X(name), nullptr), shared);
}

// Builds the element `name` with one "color" child whose sid is the same name. A value of (1, 0.5,
// 0) is written as those three numbers and a fourth, 1.0. The outer element is returned, not the
// color.
xmlNode* DAE_AddParameter(xmlNode* parent, const char* name, const DezDouble3& value)
{
    xmlNode* element = DAE_AddChildElement(parent, name);
    DezString text(value[0]);
    text += " ";
    text += DezString(value[1]);
    text += " ";
    text += DezString(value[2]);
    text += " ";
    text += DezString(1.0);
    xmlNode* color = DAE_AddChildElement(element, "color", text);
    DAE_AddAttribute(color, "sid", name);
    return element;
}

// As for a color, but with one "float" child; the sid again repeats the parameter's name.
xmlNode* DAE_AddParameter(xmlNode* parent, const char* name, double value)
{
    xmlNode* element = DAE_AddChildElement(parent, name);
    xmlNode* number = DAE_AddChildElement(element, "float", value);
    DAE_AddAttribute(number, "sid", name);
    return element;
}

// A null profile leaves the attribute out on either path. If the element could not be made, the
// second branch is taken, where DAE_AddAttribute ignores the null.
xmlNode* DAE_AddTechnique(xmlNode* parent, const char* profile)
{
    xmlNode* technique = DAE_AddChildElement(parent, "technique");
    // A handful of profiles, one per node of a scene among them: held once.
    if (technique && technique->doc && technique->doc->dict)
        DAE_AddSharedAttribute(technique, "profile", DAE_SharedText(technique->doc, profile));
    else
        DAE_AddAttribute(technique, "profile", profile);
    return technique;
}

// An offset or a set of -1 means that the attribute is left out; 0 is a real value and is written.
// `sourceId` is the bare id, as URL puts the "#" in front.
xmlNode* DAE_AddInput14(xmlNode* parent, const char* semantic, const char* sourceId, int offset, int set)
{
    xmlNode* input = DAE_AddChildElement(parent, "input");
    DAE_AddAttribute(input, "semantic", semantic);
    if (offset != -1)
        DAE_AddAttribute(input, "offset", offset);
    if (set != -1)
        DAE_AddAttribute(input, "set", set);
    if (sourceId)
        DAE_AddAttribute(input, "source", URL(sourceId));
    return input;
}

// Makes a reference within the same document: "pos" becomes "#pos". The DAE_GetIDFrom functions
// below take the "#" off again.
DezString URL(const DezString& id)
{
    DezString url("#");
    url += id;
    return url;
}

// ---- sources, arrays and accessors

xmlNode* DAE_ExportAccessor14(xmlNode* parent, const char* /*accessorId*/, const char* sourceUrl, int count,
                              int stride, const char* paramName, const char* paramType)
{
    xmlNode* accessor = DAE_AddChildElement(parent, "accessor");
    DAE_AddAttribute(accessor, "source", sourceUrl);
    DAE_AddAttribute(accessor, "count", count);
    // A stride of 1 is the default in the COLLADA schema, so it need not be written.
    if (stride != 1)
        DAE_AddAttribute(accessor, "stride", stride);
    xmlNode* param = DAE_AddChildElement(accessor, "param");
    // The param is made even without a name, since it carries the type.
    if (paramName && *paramName)
        DAE_AddAttribute(param, "name", paramName);
    DAE_AddAttribute(param, "type", paramType);
    return accessor;
}

namespace
{

// The stride has to match the number of names, one param for each value of a tuple: 3 with X, Y, Z
// and 2 with S, T. What is returned is the technique_common element around the accessor, not the
// accessor.
xmlNode* AddNamedAccessor(xmlNode* parent, const char* sourceUrl, int count, int stride,
                          std::initializer_list<const char*> names, const char* type)
{
    xmlNode* common = DAE_AddChildElement(parent, "technique_common");
    xmlNode* accessor = DAE_AddChildElement(common, "accessor");
    DAE_AddAttribute(accessor, "source", sourceUrl);
    DAE_AddAttribute(accessor, "count", count);
    DAE_AddAttribute(accessor, "stride", stride);
    for (const char* name : names)
    {
        xmlNode* param = DAE_AddChildElement(accessor, "param");
        DAE_AddAttribute(param, "name", name);
        DAE_AddAttribute(param, "type", type);
    }
    return common;
}

// The array inside a source needs an id of its own for the accessor to refer to: "pos" gives
// "pos-array".
DezString ArrayId(const DezString& id)
{
    DezString arrayId(id);
    arrayId += "-array";
    return arrayId;
}

} // namespace

// `sourceUrl` is written as it comes, so the caller has to pass it with its "#", as URL makes it.
xmlNode* DAE_AddXYZAccessor14(xmlNode* parent, const char* /*profile*/, const char* /*id*/, const char* sourceUrl,
                              int count)
{
    return AddNamedAccessor(parent, sourceUrl, count, 3, {"X", "Y", "Z"}, "float");
}

xmlNode* DAE_AddSTAccessor14(xmlNode* parent, const char* /*profile*/, const char* /*id*/, const char* sourceUrl,
                             int count)
{
    return AddNamedAccessor(parent, sourceUrl, count, 2, {"S", "T"}, "float");
}

// The comparison is exact, so "name" is known and "Name" is not. An unknown type gives an empty
// string, from which createChildArray knows to write a plain "array" element with a type
// attribute.
DezString arrayOfType(const DezString& type)
{
    static const char* const kTypes[][2] = {{"float", "float_array"}, {"name", "Name_array"},
                                            {"int", "int_array"},     {"bool", "bool_array"},
                                            {"IDREF", "IDREF_array"}};
    for (const auto& row : kTypes)
        if (std::strcmp(type.Buffer(), row[0]) == 0)
            return DezString(row[1]);
    return DezString();
}

// `count` is the number of single values and not of tuples: three points of X, Y, Z give 9.
xmlNode* createChildArray(xmlNode* parent, const DezString& type, const char* text, const DezString& id, int count)
{
    DezString name = arrayOfType(type);
    xmlNode* array = nullptr;
    if (name.IsEmpty())
    {
        array = DAE_AddChildElement(parent, "array", DezString(text));
        DAE_AddAttribute(array, "type", type);
    }
    else
    {
        array = DAE_AddChildElement(parent, name.Buffer(), DezString(text));
    }
    DAE_AddAttribute(array, "id", id);
    DAE_AddAttribute(array, "count", count);
    return array;
}

// Makes the same element as the overload above, but the buffer of `text` moves into the tree
// instead of being copied.
xmlNode* createChildArray(xmlNode* parent, const DezString& type, DAE_NumberText&& text, const DezString& id, int count)
{
    DezString name = arrayOfType(type);
    xmlNode* array = DAE_AddChildElement(parent, name.IsEmpty() ? "array" : name.Buffer(), std::move(text));
    if (name.IsEmpty())
        DAE_AddAttribute(array, "type", type);
    DAE_AddAttribute(array, "id", id);
    DAE_AddAttribute(array, "count", count);
    return array;
}

namespace
{

// Blanks between the numbers of an item, a line feed between items.
void ItemSeparator(DAE_NumberText& text, int item, int number)
{
    // The first number of the first item gets nothing in front, because NumberText has already
    // written a line feed there. Two items of three numbers come out as a line feed, "1 2 3", a
    // line feed and "4 5 6", each with its six decimals.
    if (number > 0)
        text.Append(' ');
    else if (item > 0)
        text.Append('\n');
}

// Builds an array text: a line feed, then `per` numbers of each item from `get`,
// separated as `separate` says.
template <class Get, class Separate> DAE_NumberText NumberText(int items, int per, Get get, Separate separate)
{
    // Twelve bytes a number is a first guess and not a bound, as the text grows when numbers are
    // longer; 2 items of 3 reserve 2 * 3 * 12 + 2 = 74. The casts come before the product so that
    // it is not formed as an int.
    DAE_NumberText text(static_cast<size_t>(items) * static_cast<size_t>(per) * 12 + 2);
    text.Append('\n');
    for (int i = 0; i < items; ++i)
        for (int k = 0; k < per; ++k)
        {
            separate(text, i, k);
            text.AppendNumber(get(i, k));
        }
    return text;
}

} // namespace

// `values` holds `count` tuples of `stride` numbers one after another. With count 2 and stride 3
// the array gets 6 numbers, and the accessor says count 2 and stride 3 and has three params that
// carry a type but no name.
xmlNode* DAE_ExportStridedSource(xmlNode* parent, const DezString& id, const double* values, int count, int stride)
{
    if (!parent || !values)
        return nullptr;
    xmlNode* source = DAE_AddChildElement(parent, "source");
    DAE_AddAttribute(source, "id", id);
    const DezString arrayId = id + "-array";
    // The product is formed in 64 bits, since two ints can multiply past the range of an int.
    const int64_t total = static_cast<int64_t>(count) * stride;
    // A negative total is taken as 0 here; cast to size_t as it is, it would ask for an enormous
    // block.
    DAE_NumberText text(static_cast<size_t>(std::max<int64_t>(total, 0)) * 12);
    for (int64_t i = 0; i < total; ++i)
    {
        if (i > 0)
            text.Append(' ');
        text.AppendNumber(values[i]);
    }
    createChildArray(source, "float", std::move(text), arrayId, static_cast<int>(total));
    xmlNode* accessor = DAE_AddChildElement(DAE_AddChildElement(source, "technique_common"), "accessor");
    DAE_AddAttribute(accessor, "source", URL(arrayId));
    DAE_AddAttribute(accessor, "count", count);
    DAE_AddAttribute(accessor, "stride", stride);
    for (int i = 0; i < stride; ++i)
        DAE_AddAttribute(DAE_AddChildElement(accessor, "param"), "type", "float");
    return source;
}

xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const std::vector<DezColor>& values)
{
    const int n = static_cast<int>(values.size());
    DAE_NumberText text = NumberText(
        n, 4,
        [&](int i, int k) {
            const DezColor& c = values[i];
            // The writing order is red, green, blue, alpha, and the params that
            // DAE_ExportSourceArray14 adds are named in that order.
            return k == 0 ? c.mRed : k == 1 ? c.mGreen : k == 2 ? c.mBlue : c.mAlpha;
        },
        ItemSeparator);
    // Closes the last line. An empty array keeps only the line feed that NumberText began with.
    if (n > 0)
        text.Append('\n');
    return createChildArray(parent, "float", std::move(text), id, n * 4);
}

xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezArray<double>& values)
{
    const int n = values.GetCount();
    // A line feed, then the numbers 16 to a line.
    DAE_NumberText text(static_cast<size_t>(n) * 12 + 2);
    text.Append('\n');
    // The last line takes what is left: 40 numbers make lines of 16, 16 and 8.
    for (int i = 0; i < n; i += 16)
        text.AppendLine(values.GetArray() + i, static_cast<size_t>(std::min(16, n - i)));
    return createChildArray(parent, "float", std::move(text), id, n);
}

// All names go into one text with white space between them, and `count` is the number of names.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezStringList& values)
{
    std::string text = "\n";
    size_t running = 0;
    for (int i = 0; i < values.GetCount(); ++i)
    {
        const char* name = values.GetStringAt(i);
        const size_t length = std::strlen(name);
        // Only the letters of the names are counted, not the blanks. The name that takes the sum
        // past 70 goes on a new line, and the sum starts again at 0 behind it: of two names of 40
        // letters, the second makes 80 and is moved down.
        running += length;
        if (running > 70)
        {
            text += '\n';
            running = 0;
        }
        else
        {
            text += ' ';
        }
        text += name;
    }
    return createChildArray(parent, "name", text.c_str(), id, values.GetCount());
}

// Only the first three components are written, so the array's count is n * 3. FromString for
// DezVector4 sets the fourth to 1 when it reads such text back.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezArray<DezVector4>& values)
{
    const int n = values.GetCount();
    DAE_NumberText text = NumberText(
        n, 3, [&](int i, int k) { return values[i][k]; },
        ItemSeparator);
    if (n > 0)
        text.Append('\n');
    return createChildArray(parent, "float", std::move(text), id, n * 3);
}

// Two numbers to an item and to a line, so the array's count is n * 2.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezArray<DezVector2>& values)
{
    const int n = values.GetCount();
    DAE_NumberText text = NumberText(
        n, 2, [&](int i, int k) { return values[i][k]; },
        ItemSeparator);
    if (n > 0)
        text.Append('\n');
    return createChildArray(parent, "float", std::move(text), id, n * 2);
}

// Fills a source element the caller has already made. The array is added before the accessor's
// technique_common, which is the order the COLLADA schema sets for the children of a source.
void DAE_ExportSourceArray14(xmlNode* source, const DezString& id, const std::vector<DezColor>& values)
{
    const DezString arrayId = ArrayId(id);
    DAE_ExportArray(source, arrayId, values);
    AddNamedAccessor(source, URL(arrayId).Buffer(), static_cast<int>(values.size()), 4, {"R", "G", "B", "A"}, "double");
}

namespace
{

// With `writeId` false the id attribute is left out altogether instead of being written empty.
xmlNode* NewSource(xmlNode* parent, const DezString& id, bool writeId = true)
{
    xmlNode* source = DAE_AddChildElement(parent, "source");
    if (writeId)
        DAE_AddAttribute(source, "id", id);
    return source;
}

// `common` chooses between technique_common, which every COLLADA reader is to understand, and a
// technique with a profile, meant for readers that know the profile.
xmlNode* SourceTechnique(xmlNode* source, bool common)
{
    if (common)
        return DAE_AddChildElement(source, "technique_common");
    return DAE_AddTechnique(source, "MAYA");
}

} // namespace

// The values are taken as tuples with one value for each name. Two names and 10 values give two
// accessors, each with one param, a count of 10 / 2 = 5 and a stride of 2.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezStringList& names,
                            const DezArray<double>& values, bool common)
{
    xmlNode* source = NewSource(parent, id);
    const DezString arrayId = ArrayId(id);
    const DezString url = URL(arrayId);
    DAE_ExportArray(source, arrayId, values);
    xmlNode* technique = SourceTechnique(source, common);
    const int n = names.GetCount();
    // Without names the values are single ones: one accessor with stride 1 covers them all.
    // Returning here also keeps the division by n below away from zero.
    if (n == 0)
    {
        DAE_ExportAccessor14(technique, nullptr, url.Buffer(), values.GetCount(), 1, nullptr, "float");
        return source;
    }
    for (int i = 0; i < n; ++i)
    {
        xmlNode* accessor = DAE_AddChildElement(technique, "accessor");
        DAE_AddAttribute(accessor, "source", url);
        DAE_AddAttribute(accessor, "count", values.GetCount() / n);
        DAE_AddAttribute(accessor, "stride", n);
        xmlNode* param = DAE_AddChildElement(accessor, "param");
        DAE_AddAttribute(param, "name", names.GetStringAt(i));
        DAE_AddAttribute(param, "type", "float");
    }
    return source;
}

// Writes a list of names as the source. `paramType` only goes into the accessor's param; the array
// element is the one for names whatever it says.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezStringList& values, const char* paramType,
                            bool common)
{
    xmlNode* source = NewSource(parent, id);
    const DezString arrayId = ArrayId(id);
    DAE_ExportArray(source, arrayId, values);
    xmlNode* technique = SourceTechnique(source, common);
    DAE_ExportAccessor14(technique, nullptr, URL(arrayId).Buffer(), values.GetCount(), 1, nullptr, paramType);
    return source;
}

// An empty id leaves the source without an id attribute. The accessor counts points, while the
// array inside counts single numbers: 4 points give 4 and 12.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezVector4>& values)
{
    xmlNode* source = NewSource(parent, id, !id.IsEmpty());
    const DezString arrayId = ArrayId(id);
    DAE_ExportArray(source, arrayId, values);
    DAE_AddXYZAccessor14(source, nullptr, nullptr, URL(arrayId).Buffer(), values.GetCount());
    return source;
}

// Like the overload for points, with two numbers to a tuple and the params S and T.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezVector2>& values)
{
    xmlNode* source = NewSource(parent, id, !id.IsEmpty());
    const DezString arrayId = ArrayId(id);
    DAE_ExportArray(source, arrayId, values);
    DAE_AddSTAccessor14(source, nullptr, nullptr, URL(arrayId).Buffer(), values.GetCount());
    return source;
}

namespace
{

// `get` returns the k-th number of a matrix in writing order, which lets both matrix classes share
// this code. Two matrices give an array count of 32 and an accessor count of 2 with stride 16,
// each tuple being one float4x4.
template <class M, class Get> xmlNode* MatrixSource(xmlNode* parent, const DezString& id, const M& values, Get get)
{
    xmlNode* source = NewSource(parent, id);
    const DezString arrayId = ArrayId(id);
    const int n = values.GetCount();
    // A line feed, then each matrix on a line of its own.
    DAE_NumberText text(static_cast<size_t>(n) * 16 * 12 + 2);
    text.Append('\n');
    for (int i = 0; i < n; ++i)
    {
        // AppendLine wants its numbers side by side, so each matrix is first laid out here in
        // writing order.
        double numbers[16];
        for (int k = 0; k < 16; ++k)
            numbers[k] = get(values[i], k);
        text.AppendLine(numbers, 16);
    }
    createChildArray(source, "float", std::move(text), arrayId, n * 16);
    xmlNode* common = DAE_AddChildElement(source, "technique_common");
    DAE_ExportAccessor14(common, nullptr, URL(arrayId).Buffer(), n, 16, nullptr, "float4x4");
    return source;
}

} // namespace

// The two matrix classes are read with their indices the other way round: k = 1 is Get(1, 0) here
// and Get(0, 1) for DezMatrix below. Changing one of the two would transpose what is written for
// that class.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezAMatrix>& values)
{
    return MatrixSource(parent, id, values, [](const DezAMatrix& m, int k) { return m.Get(k % 4, k / 4); });
}

xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezMatrix>& values)
{
    return MatrixSource(parent, id, values, [](const DezMatrix& m, int k) { return m.Get(k / 4, k % 4); });
}

// ---- look-ups and readers

xmlNode* DAE_FindChildElementByTag(const xmlNode* parent, const char* tag, const xmlNode* after)
{
    if (!parent || !tag)
        return nullptr;
    // Looks at direct children only. Passing the last match as `after` goes on behind it, so a
    // loop visits the matches one by one; `after` has to be a child of the same parent, because
    // its own next links are followed.
    for (xmlNode* child = after ? after->next : parent->children; child; child = child->next)
        if (IsElement(child, tag))
            return child;
    return nullptr;
}

// Returns the first child element that matches, whatever its tag. `defaultValue` stands in for an
// attribute that is missing: a child without it matches when `defaultValue` equals `value`, and
// with a null default it does not match.
xmlNode* DAE_FindChildElementByAttribute(const xmlNode* parent, const char* attribute, const char* value,
                                         const char* defaultValue)
{
    if (!parent || !attribute || !value)
        return nullptr;
    for (xmlNode* child = parent->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const bool match = WithAttribute(child, attribute, [&](const char* text) {
            return text ? std::strcmp(text, value) == 0 : (defaultValue && std::strcmp(defaultValue, value) == 0);
        });
        if (match)
            return child;
    }
    return nullptr;
}

// Matches are added behind what `out` already holds. DezColladaNamespace::Push depends on that, as
// it collects the scopes in one list and counts how much it grew.
void findChildrenByType(const xmlNode* parent, const char* tag, std::vector<xmlNode*>& out)
{
    if (!parent || !tag)
        return;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, tag))
            out.push_back(child);
}

// One pass for all the tags, so the matches stay in document order even when different tags
// alternate.
void findChildrenByType(const xmlNode* parent, const std::set<std::string>& tags, std::vector<xmlNode*>& out)
{
    if (!parent)
        return;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && tags.count(C(child->name)))
            out.push_back(child);
}

void RecursiveSearchElement(const xmlNode* parent, const char* tag, std::vector<xmlNode*>& out)
{
    if (!tag)
        return;
    RecursiveSearchElements(parent, {{tag, &out}});
}

// Visits what is below `parent` in document order; `parent` itself is not tested. The inside of a
// match is searched too, so nested elements of the same tag are all found. Each list is added to
// and not cleared first.
void RecursiveSearchElements(const xmlNode* parent,
                             const std::vector<std::pair<const char*, std::vector<xmlNode*>*>>& wanted)
{
    if (!parent)
        return;
    // An explicit walk: the depth of a document read from outside is not bounded by
    // the stack.
    const xmlNode* node = parent->children;
    while (node)
    {
        for (const auto& [tag, out] : wanted)
            if (tag && out && IsElement(node, tag))
                out->push_back(const_cast<xmlNode*>(node));
        // Only elements are entered. In libxml2 the children of an entity reference belong to the
        // entity's declaration, whose parent links would not lead back to this place.
        if (node->type == XML_ELEMENT_NODE && node->children)
        {
            node = node->children;
            continue;
        }
        // Climbs until a node has a next sibling, and stops at `parent` so that its own siblings
        // are not visited. With b inside a, and c after a, the walk goes a, b, back up to a, then
        // c, and ends on reaching `parent`.
        while (node && node != parent && !node->next)
            node = node->parent;
        if (!node || node == parent)
            break;
        node = node->next;
    }
}

// Only direct children are tried, and the first technique with the profile wins.
xmlNode* getTechniqueNode(const xmlNode* parent, const char* profile)
{
    if (!parent || !profile)
        return nullptr;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, "technique") && DAE_CompareAttributeValue(child, "profile", profile))
            return child;
    return nullptr;
}

// `out` keeps its value when there is no element.
void DAE_GetElementTag(const xmlNode* element, DezString& out)
{
    if (element && element->name)
        out = C(element->name);
}

// A missing attribute and an empty one look the same to the caller; where the difference matters,
// WithAttribute tells them apart.
DezString DAE_GetElementAttributeValue(const xmlNode* element, const char* name)
{
    if (!element || !name)
        return DezString();
    return WithAttribute(element, name, [](const char* text) { return text ? DezString(text) : DezString(); });
}

// The result says that the attribute exists, not that it held a number. When it is missing, `out`
// is left alone, so a caller can put its default there beforehand, as SourceElementContentAccessor
// does with count, stride and offset.
bool DAE_GetElementAttributeValue(const xmlNode* element, const char* name, int& out)
{
    if (!element || !name)
        return false;
    xmlChar* text = xmlGetProp(element, X(name));
    if (!text)
        return false;
    int value = 0;
    FromString(&value, C(text));
    xmlFree(text);
    out = value;
    return true;
}

// `name` is read without a test and must not be null, unlike in the look-ups above.
bool DAE_IsElementNamed(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name[0] == static_cast<unsigned char>(name[0]) &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// A missing attribute equals no value at all.
bool DAE_CompareAttributeValue(const xmlNode* element, const char* name, const char* value)
{
    if (!element || !name || !value)
        return false;
    return WithAttribute(element, name, [&](const char* text) { return text && std::strcmp(text, value) == 0; });
}

// "#pos" gives "pos". A value without a "#" gives an empty id, unlike in the function for targets
// below.
DezString DAE_GetIDFromSourceAttribute(const xmlNode* element)
{
    DezString value = DAE_GetElementAttributeValue(element, "source");
    int hash = value.Find('#');
    return hash < 0 ? DezString() : value.Mid(static_cast<size_t>(hash) + 1);
}

// Here a value without a "#" is taken as the id itself: both "#skin" and "skin" give "skin".
DezString DAE_GetIDFromTargetAttribute(const xmlNode* element)
{
    DezString value = DAE_GetElementAttributeValue(element, "target");
    int hash = value.Find('#');
    return hash < 0 ? value : value.Mid(static_cast<size_t>(hash) + 1);
}

// Splits at the "#": "other.dae#mat" puts "other.dae" into `document` and returns "mat", while
// "#mat" leaves `document` empty, meaning the same file. Without a "#" the returned id is empty.
DezString DAE_GetIDFromUrlAttribute(const xmlNode* element, DezString& document)
{
    DezString value = DAE_GetElementAttributeValue(element, "url");
    int hash = value.Find('#');
    if (hash < 0)
    {
        document = "";
        return DezString();
    }
    document = value.Left(static_cast<size_t>(hash));
    return value.Mid(static_cast<size_t>(hash) + 1);
}

// Goes from the input with this semantic to its source attribute and from there to the element.
// The keys of `sources` have to be ids without the "#", and an id that is not among them gives
// null.
xmlNode* DAE_GetSourceWithSemantic(const xmlNode* sampler, const char* semantic,
                                   const std::map<std::string, xmlNode*>& sources)
{
    xmlNode* input = DAE_FindChildElementByAttribute(sampler, "semantic", semantic);
    if (!input)
        return nullptr;
    DezString id = DAE_GetIDFromSourceAttribute(input);
    auto found = sources.find(id.Buffer());
    return found == sources.end() ? nullptr : found->second;
}

namespace
{

// An element without text gives false and leaves `out` alone. Text that fails to parse may have
// changed it already, as FromString clears or partly fills its target, so on false the value
// should not be used. Text behind the value is not looked at.
template <class T> bool ElementContent(const xmlNode* element, T& out)
{
    return WithContent(element, [&](const char* text) { return text && FromString(&out, text); });
}

} // namespace

bool DAE_GetElementContent(const xmlNode* element, double& out)
{
    return ElementContent(element, out);
}

// Reads one word and not the whole text: content of "two words" gives "two".
bool DAE_GetElementContent(const xmlNode* element, DezString& out)
{
    return ElementContent(element, out);
}

bool DAE_GetElementContent(const xmlNode* element, DezDouble3& out)
{
    return ElementContent(element, out);
}

bool DAE_GetElementContent(const xmlNode* element, DezDouble4& out)
{
    return ElementContent(element, out);
}

bool DAE_GetElementContent(const xmlNode* element, DezAMatrix& out)
{
    return ElementContent(element, out);
}

// The unit is built from centimetres: a meter of 0.0254 gives 2.54. A missing element, or one
// without the attribute, gives 100, one metre.
DezSystemUnit DAE_ImportUnit(const xmlNode* unitElement)
{
    if (!unitElement)
        return DezSystemUnit(100.0);
    double meter = 1.0;
    xmlChar* text = xmlGetProp(unitElement, X("meter"));
    if (text)
    {
        // Clears the default of one, so that text without a number does not pass for a valid size
        // and is caught by the test below.
        meter = 0.0;
        FromString(&meter, C(text));
        xmlFree(text);
    }
    // A size that is no length (not a number, zero, negative, or past the range in
    // centimetres) leaves the default: one metre.
    if (!(meter > 0.0) || !std::isfinite(100.0 * meter))
        meter = 1.0;
    return DezSystemUnit(100.0 * meter);
}

// The name falls back to the id when it is empty. The id itself is kept in the COLLADA_ID
// property, which is left untouched when there is no id.
void DAE_SetName(DezObject* object, const DezString& name, const DezString& id)
{
    if (!object)
        return;
    object->SetName(name.IsEmpty() ? id.Buffer() : name.Buffer());
    if (id.IsEmpty())
        return;
    // Looked up first, so that a second call on the same object changes the property it has
    // instead of adding another.
    DezProperty property = object->FindProperty("COLLADA_ID");
    // Not found: made without searching again.
    if (!property.IsValid())
        property = DezProperty::Create(object, DezStringDT, "COLLADA_ID", "", false);
    property.Set(id);
}

// `status` is written only on failure, so a caller can test either it or the null result.
DezScene* DAE_SceneOf(DezDocument* document, DezStatus& status)
{
    if (!document)
    {
        status.SetCode(DezStatus::eFailure, "Invalid document handle");
        return nullptr;
    }
    // The static_cast at the end relies on this test for the type.
    if (!document->Is<DezScene>())
    {
        status.SetCode(DezStatus::eFailure, "Document not supported");
        return nullptr;
    }
    return static_cast<DezScene*>(document);
}

// `prefix` goes directly in front of the text and has to bring its own blank or colon. Without a
// user notification nothing happens.
void DAE_Notify(DezManager& manager, const char* prefix, const DezString& text)
{
    if (DezUserNotification* notification = manager.GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, DezString(prefix) + text);
}

DezString DAE_Quoted(const char* text)
{
    DezString quoted("\"");
    quoted += text;
    quoted += "\"";
    return quoted;
}

// Sorts the transform elements of a node into classes by their sid and counts each class. The node
// passes when it has no matrix, every translate and rotate has a sid from the tables, and no class
// goes over its limit. The order of the elements is not tested.
bool DAE_CheckCompatibility(const xmlNode* node)
{
    enum
    {
        eTranslation,
        eRotatePivotTranslation,
        eRotatePivot,
        eJointOrient,
        eRotation,
        ePostRotation,
        eRotatePivotInverse,
        eScalePivotTranslation,
        eScalePivot,
        eScale,
        eScalePivotInverse,
        eClassCount
    };
    // Indexed by the enum above, so the two have to change together: two translations, three each
    // of joint orient, rotation and post-rotation, and one of every other class.
    static const int kLimits[eClassCount] = {2, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1};
    struct SidClass
    {
        const char* sid;
        int cls;
    };
    static const SidClass kTranslate[] = {
        {"origin", eTranslation},          {"translate", eTranslation},
        {"translation", eTranslation},     {"location", eTranslation},
        {"", eTranslation},                {"rotatePivotTranslation", eRotatePivotTranslation},
        {"rotatePivot", eRotatePivot},     {"rotatePivotInverse", eRotatePivotInverse},
        {"scalePivotTranslation", eScalePivotTranslation}, {"scalePivot", eScalePivot},
        {"scalePivotInverse", eScalePivotInverse},
    };
    static const SidClass kRotate[] = {
        {"jointOrientX", eJointOrient},     {"jointOrientY", eJointOrient},     {"jointOrientZ", eJointOrient},
        {"rotateX", eRotation},             {"rotateY", eRotation},             {"rotateZ", eRotation},
        {"RotX", eRotation},                {"RotY", eRotation},                {"RotZ", eRotation},
        {"rotation_x", eRotation},          {"rotation_y", eRotation},          {"rotation_z", eRotation},
        {"rotationX", eRotation},           {"rotationY", eRotation},           {"rotationZ", eRotation},
        {"", eRotation},                    {"post-rotationX", ePostRotation},  {"post-rotationY", ePostRotation},
        {"post-rotationZ", ePostRotation},  {"rotateAxisX", ePostRotation},     {"rotateAxisY", ePostRotation},
        {"rotateAxisZ", ePostRotation},
    };
    if (!node)
        return true;
    int counts[eClassCount] = {};
    for (const xmlNode* child = node->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const char* name = C(child->name);
        // One matrix settles the answer, whatever the other children are.
        if (std::strcmp(name, "matrix") == 0)
            return false;
        const bool translate = std::strcmp(name, "translate") == 0;
        const bool rotate = std::strcmp(name, "rotate") == 0;
        // A scale has just one class, so its sid is not looked at; a second scale already goes
        // over the limit of 1.
        if (std::strcmp(name, "scale") == 0)
        {
            ++counts[eScale];
            continue;
        }
        // Any other child, such as a nested node or an instance, neither counts nor fails the
        // check.
        if (!translate && !rotate)
            continue;
        const DezString sid = DAE_GetElementAttributeValue(child, "sid");
        int cls = -1;
        if (translate)
        {
            // Going on after a match does no harm, as no sid stands twice in a table.
            for (const SidClass& row : kTranslate)
                if (std::strcmp(sid.Buffer(), row.sid) == 0)
                    cls = row.cls;
        }
        else
        {
            for (const SidClass& row : kRotate)
                if (std::strcmp(sid.Buffer(), row.sid) == 0)
                    cls = row.cls;
        }
        // A sid outside the tables has no class, and the node fails at once.
        if (cls < 0)
            return false;
        ++counts[cls];
    }
    // For example rotateX, rotateY, rotateZ and RotX all count as eRotation, which makes 4 against
    // a limit of 3 and gives false.
    for (int i = 0; i < eClassCount; ++i)
        if (counts[i] > kLimits[i])
            return false;
    return true;
}

// Turns "a%20b" into "a b". One malformed escape, as in "50%" or "%zz", makes the whole result
// empty instead of leaving the rest half decoded.
DezString DecodePercentEncoding(const DezString& text)
{
    if (text.Find('%') < 0)
        return text;
    const char* in = text.Buffer();
    const size_t n = text.GetLen();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        if (in[i] != '%')
        {
            out += in[i];
            continue;
        }
        // Two characters have to follow the percent sign: "%20" has n = 3 and passes at i = 0,
        // while "%2" has n = 2 and fails.
        if (i + 2 >= n)
            return DezString();
        const char pair[3] = {in[i + 1], in[i + 2], 0};
        // Tested by hand because std::strtol would also take a blank or a sign, as in "%+5".
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return DezString();
        out += static_cast<char>(std::strtol(pair, nullptr, 16));
        i += 2;
    }
    // The length is passed along because "%00" puts a zero byte inside the text, where a length
    // measured from the text would stop.
    return DezString(out.c_str(), out.size());
}

// ---- text parsers and writers

namespace
{

// COLLADA numbers: white space, one sign and decimal digits, summed and scaled as the
// format's readers always have (see DezNumberScale::eDecimalPowers).
constexpr DezNumberForm kColladaNumberForm{DezNumberSpace::eC, true, false, false,
                                           DezNumberScale::eDecimalPowers};

// The text a number at `text` can occupy: its leading white space and the characters
// up to the next white space. Arrays hold many numbers in one text; handing the
// scanner the rest of the text would measure all of it for every number.
std::string_view NumberToken(const char* text)
{
    // The characters from tab to carriage return and the blank are the white space of the C
    // locale. The terminating zero is not among them, so the first loop ends there at the latest.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char* end = text;
    while (space(*end))
        ++end;
    while (*end && !space(*end))
        ++end;
    // The view begins at `text` itself, leading white space included, so what the scanner reports
    // as used can be added to `text` directly. From " 12 34" it holds " 12".
    return std::string_view(text, static_cast<size_t>(end - text));
}

// A plain decimal number of at most 15 digits at `text`, read as the general scan in
// kColladaNumberForm reads it, in one pass over the text; false, with nothing set, for
// anything else (no digits, more digits, two signs, an exponent out of range), which
// the general scan then reads. Float arrays are most of a document's text, and this
// pass reads them in about half the time.
bool ScanPlainReal(const char* text, double& value, const char** end)
{
    // One comparison for both bounds: a character below '0' gives a negative difference, which as
    // unsigned is far above 9.
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10u; };
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // The general scan sums the digits as a double, value * 10 + digit; below 2^53 each
    // step is exact, so 15 digits (at most 10^15 - 1) summed as an integer give the same.
    uint64_t whole = 0;
    const char* first = p;
    for (; digit(*p); ++p)
        whole = whole * 10 + static_cast<unsigned>(*p - '0');
    // Leading zeros count as digits as well, so a long run of them also goes to the general scan.
    long digits = p - first;
    long exponent = 0;
    if (*p == '.')
    {
        first = ++p;
        for (; digit(*p); ++p)
            whole = whole * 10 + static_cast<unsigned>(*p - '0');
        // Each decimal lowers the exponent by one, and subtracting the negative exponent adds the
        // decimals to the count. "12.345" gives whole 12345, exponent -3 and 2 + 3 = 5 digits.
        exponent = -(p - first);
        digits -= exponent;
    }
    // With more than 15 digits `whole` may even have wrapped around, but then it is thrown away
    // here and the general scan starts from the text again.
    if (digits == 0 || digits > 15)
        return false;
    // The sign is put on the double and not on the integer, so that "-0" keeps its negative zero.
    double number = static_cast<double>(whole);
    if (negative)
        number = -number;
    if (*p == 'e' || *p == 'E')
    {
        // The letter is taken even if no digits follow; the written exponent is then 0.
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        long written = 0;
        // Digits past the cap are still stepped over but no longer added, so `written` stays at
        // 999999 or below and cannot overflow. That is far outside the range tested below.
        for (; digit(*p); ++p)
            if (written < 100000)
                written = written * 10 + (*p - '0');
        // Joins the written exponent with the one from the decimals: "1.5e3" has whole 15 and
        // exponent -1 + 3 = 2, which gives 1500.
        exponent += negativeExponent ? -written : written;
    }
    if (exponent < -1021 || exponent > 1024)
        return false;
    // Scaled by 10 to the power of the exponent by repeated squaring, one rounding a step.
    unsigned long bits = static_cast<unsigned long>(exponent < 0 ? -exponent : exponent);
    if (bits < 32)
    {
        // The squares below 10^32 (10, 10^2, 10^4, 10^8, 10^16) are exact: the steps of
        // the loop below are taken from a table, only at the set bits. A zero divided
        // stays the same zero; multiplied it stays so too, as no power here is infinite.
        // Most numbers of a written array have six decimals, many of them zero: this
        // skips their divisions.
        static constexpr double kSquares[5] = {1e1, 1e2, 1e4, 1e8, 1e16};
        if (whole != 0)
            for (; bits; bits &= bits - 1)
            {
                // The number of the lowest set bit picks the square, and the loop step then clears
                // that bit. For an exponent of -6, binary 110, the number is divided by 10^2 and
                // then by 10^4.
                const double power = kSquares[std::countr_zero(bits)];
                number = exponent < 0 ? number / power : number * power;
            }
        value = number;
        *end = p;
        return true;
    }
    // Exponents of 32 and more need squares that no double holds exactly, so the steps go through
    // the loop in order, lowest bit first. For 33, binary 100001, the number is scaled by 10 and
    // then by 10^32.
    double power = 10.0;
    for (; bits; bits >>= 1)
    {
        if (bits & 1)
            number = exponent < 0 ? number / power : number * power;
        power *= power;
    }
    value = number;
    *end = p;
    return true;
}

// Where reading stopped on text that holds no number: after the white space and the sign.
const char* NoNumberEnd(const char* text)
{
    // From " -x" this stops at the x. Only one sign is stepped over.
    while (IsSpace(*text))
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    return text;
}

// One number at `text` (not null) by the general scan; `end` is always set.
bool ReadGeneralReal(const char* text, double& value, const char*& end)
{
    const DezNumberScan<double> number = DezScanReal(NumberToken(text), kColladaNumberForm);
    // A lone "." is taken with the failure.
    const char* stop = number.found() ? text + number.used : NoNumberEnd(text);
    // Stepping over the "." moves the end forward, so a caller that reads on from there does not
    // meet it again.
    end = !number.found() && *stop == '.' ? stop + 1 : stop;
    // Stored whether or not the scan succeeded; the caller has to go by the returned flag.
    value = number.value;
    return number.ok();
}

// One number at `text` (not null) as FromString(double*) reads it; `end` is always set.
// The plain scan stays apart from the general one, so that it is inlined where many
// numbers are read.
bool ReadReal(const char* text, double& value, const char*& end)
{
    // The plain scan sets neither `value` nor `end` when it declines, so the general one starts
    // afresh from the same text.
    return ScanPlainReal(text, value, &end) || ReadGeneralReal(text, value, end);
}

} // namespace

// `out` is zeroed before anything else, so a failure does not leave an old value in it. For a null
// text `end` is not set.
bool FromString(int* out, const char* text, const char** end)
{
    assert(out);
    *out = 0;
    if (!text)
        return false;
    const DezNumberScan<int> number = DezScanInteger<int>(NumberToken(text), kColladaNumberForm);
    // `used` counts from `text`, so `end` is a place in the caller's own text and the next value
    // can be read from there.
    if (end)
        *end = number.found() ? text + number.used : NoNumberEnd(text);
    *out = number.value;
    return number.ok();
}

bool FromString(double* out, const char* text, const char** end)
{
    assert(out);
    *out = 0.0;
    if (!text)
        return false;
    // ReadReal always reports an end, while `end` may be null here, so it goes through a local.
    const char* stop = text;
    const bool ok = ReadReal(text, *out, stop);
    if (end)
        *end = stop;
    return ok;
}

namespace
{

// The word at `text` after its white space: where it starts, and where it ends (returned).
const char* WordAt(const char* text, const char*& start)
{
    const char* at = text ? text : "";
    while (IsSpace(*at))
        ++at;
    start = at;
    while (*at && !IsSpace(*at))
        ++at;
    return at;
}

} // namespace

// Takes a single word, up to the next white space. When there is none, `out` keeps its value and
// `end` is set behind the white space that was skipped.
bool FromString(DezString* out, const char* text, const char** end)
{
    assert(out);
    const char* start = nullptr;
    const char* at = WordAt(text, start);
    if (end)
        *end = at;
    if (at == start)
        return false;
    *out = DezString(start, static_cast<size_t>(at - start));
    return true;
}

bool FromString(DezDouble2* out, const char* text, const char** end)
{
    return ReadNumbers(out, 2, text, end);
}

bool FromString(DezDouble3* out, const char* text, const char** end)
{
    return ReadNumbers(out, 3, text, end);
}

bool FromString(DezDouble4* out, const char* text, const char** end)
{
    return ReadNumbers(out, 4, text, end);
}

// The text holds three numbers; the fourth component is set to 1, and only when all three were
// read.
bool FromString(DezVector4* out, const char* text, const char** end)
{
    if (!ReadNumbers(out, 3, text, end))
        return false;
    (*out)[3] = 1.0;
    return true;
}

bool FromString(DezColor* out, const char* text, const char** end)
{
    // Starting from the present colour means that components which are not read keep their value:
    // "0.2 0.4" changes red and green, leaves blue and returns false. Alpha is not touched.
    DezDouble3 rgb(out->mRed, out->mGreen, out->mBlue);
    bool ok = ReadNumbers(&rgb, 3, text, end);
    out->mRed = rgb[0];
    out->mGreen = rgb[1];
    out->mBlue = rgb[2];
    return ok;
}

// Fills with the first index running fastest, [0][0], [1][0] and so on, which matches the order
// ToString writes. Entries read before a failure have already been replaced.
bool FromString(DezAMatrix* out, const char* text, const char** end)
{
    const char* at = text;
    for (int k = 0; k < 16; ++k)
    {
        double value = 0.0;
        const char* next = at;
        if (!FromString(&value, at, &next))
        {
            if (end)
                *end = next;
            return false;
        }
        (*out)[k % 4][k / 4] = value;
        at = next;
    }
    if (end)
        *end = at;
    return true;
}

// Takes `sourceCount` values, from `sourceOffset` on, out of each `sourceGroup` in the text and
// lays them out in groups of `destGroup`, filled up with the default. With "1 2 3 4 5 6", source
// 0, 2, 3, destination 0, 2, 3 and default 9, the array becomes 1 2 9 4 5 9. The result is 4,
// since defaults are not counted.
int FromStringToArray(const char* text, double* array, int maxCount, int sourceOffset, int sourceCount,
                      int sourceGroup, int destOffset, int destCount, int destGroup, double defaultValue)
{
    if (!text || !array || !*text)
        return 0;
    int sourcePosition = 0;
    int stored = 0;
    int destPosition = 0;
    // Written slots, defaults included, never pass maxCount: a file's group sizes
    // cannot make the regrouping write beyond the array.
    long written = 0;
    const char* at = text;
    for (;;)
    {
        double value = 0.0;
        const char* next = at;
        const bool read = FromString(&value, at, &next);
        if (read && sourcePosition >= sourceOffset && sourcePosition < sourceOffset + sourceCount)
        {
            // A wanted value that no longer fits makes the result 0 and not a shortened count,
            // although the array has been filled up to there.
            if (stored >= maxCount)
                return 0;
            // A new destination group begins, so the defaults in front of its values come first.
            if (destPosition == 0)
                for (int i = 0; i < destOffset && written < maxCount; ++i)
                    array[written++] = defaultValue;
            if (written >= maxCount)
                return 0;
            array[written++] = value;
            ++stored;
            ++destPosition;
            // The group has all its values; what is left of destGroup behind them is filled with
            // defaults. If offset and count already use it up, the loop does not run.
            if (destPosition >= destCount)
            {
                for (int i = 0; i < destGroup - destCount - destOffset && written < maxCount; ++i)
                    array[written++] = defaultValue;
                destPosition = 0;
            }
        }
        else if (next == at)
        {
            // Nothing was read and the position did not move, so something other than a number
            // stands here. Without this exit the loop would never end.
            return stored;
        }
        at = next;
        if (!*at)
            return stored;
        // Counts the values that are skipped as well, as the position within the source group
        // decides which ones are wanted.
        if (++sourcePosition >= sourceGroup)
            sourcePosition = 0;
    }
}

// Writes all four components, unlike the array export, which leaves out the last.
DezString ToString(const DezVector4& v)
{
    std::string text;
    for (int k = 0; k < 4; ++k)
    {
        if (k)
            text += ' ';
        AppendNumber(text, v[k]);
    }
    return DezString(text.c_str(), text.size());
}

// Writes 16 numbers on one line, in the order FromString for DezAMatrix reads them.
DezString ToString(const DezAMatrix& m)
{
    std::string text;
    for (int k = 0; k < 16; ++k)
    {
        if (k)
            text += ' ';
        AppendNumber(text, m.Get(k % 4, k / 4));
    }
    return DezString(text.c_str(), text.size());
}

DezString matrixToString(const DezAMatrix& m)
{
    DezString text = ToString(m);
    text += "\n";
    return text;
}

// ---- element wrappers

ElementBase::~ElementBase()
{
    // Both are copies made on demand by the getters and are null if never asked for. The element
    // itself belongs to its document and is not freed here.
    delete mID;
    delete mUnit;
}

// Read from the element on the first call and kept, so a later change of the attribute does not
// show. The reference is good as long as this object.
const DezString& ElementBase::GetID() const
{
    if (!mID)
        mID = new DezString(DAE_GetElementAttributeValue(mElement, "id"));
    return *mID;
}

// Returns null when the element has no asset or no unit in it. Only a unit that was found is kept,
// so without one each call searches again. The object keeps ownership of the result.
const DezSystemUnit* ElementBase::GetUnit() const
{
    if (mUnit)
        return mUnit;
    const xmlNode* asset = DAE_FindChildElementByTag(mElement, "asset");
    const xmlNode* unit = DAE_FindChildElementByTag(asset, "unit");
    if (!unit)
        return nullptr;
    mUnit = new DezSystemUnit(DAE_ImportUnit(unit));
    return mUnit;
}

ElementContentAccessor::ElementContentAccessor(const xmlNode* element)
{
    Take(element);
}

// mContent is set only when Take needed a joined copy; text read directly in the tree is not ours
// to free.
ElementContentAccessor::~ElementContentAccessor()
{
    if (mContent)
        xmlFree(mContent);
}

// Adds up to `count` numbers to `out` and returns how many there were. "1 2 x" with a count of 5
// adds 1 and 2, returns 2 and leaves the position at the x.
int64_t ElementContentAccessor::GetNextNumbers(std::vector<double>& out, int64_t count)
{
    if (!mPointer)
        return 0;
    // The loop of GetNext(double*) without a call per number: arrays of numbers are
    // most of a document's text.
    int64_t read = 0;
    const char* at = mPointer;
    for (; read < count; ++read)
    {
        double value = 0.0;
        const char* next = at;
        // ReadReal's two scans called directly: a call a number fewer.
        const bool ok = ScanPlainReal(at, value, &next) || ReadGeneralReal(at, value, next);
        at = next;
        if (!ok)
            break;
        out.push_back(value);
    }
    // The position is kept even after a failed read, so the next call goes on from where the scan
    // stopped.
    mPointer = at;
    return read;
}

bool ElementContentAccessor::SkipWord()
{
    if (!mPointer)
        return false;
    const char* start = nullptr;
    mPointer = WordAt(mPointer, start);
    // At the end of the text the word is empty, start and end coincide, and the result is false.
    return mPointer != start;
}

// Can be called again for another element: the copy of the last one is freed first, which also
// ends any pointer into it.
void ElementContentAccessor::Take(const xmlNode* element)
{
    if (mContent)
        xmlFree(mContent);
    mContent = nullptr;
    mPointer = nullptr;
    // With mPointer left null, the readers report that there is nothing.
    if (!element || !element->children)
        return;
    if (const char* direct = DirectText(element))
    {
        mPointer = direct;
        return;
    }
    // The joined copy has to live as long as the reading goes on, because mPointer walks through
    // it.
    mContent = xmlNodeGetContent(element);
    mPointer = C(mContent);
}

// Attributes the accessor lacks leave count, stride and offset as they were initialised. A source
// without a fitting array ends up with no text, and reading from it yields nothing.
template <class T> SourceElementContentAccessor<T>::SourceElementContentAccessor(const xmlNode* source)
{
    const xmlNode* common = DAE_FindChildElementByTag(source, "technique_common");
    if (const xmlNode* accessor = DAE_FindChildElementByTag(common, "accessor"))
    {
        DAE_GetElementAttributeValue(accessor, "count", mCount);
        DAE_GetElementAttributeValue(accessor, "stride", mStride);
        DAE_GetElementAttributeValue(accessor, "offset", mOffset);
    }
    const xmlNode* array = nullptr;
    // Names may stand in either of two arrays, and Name_array is preferred; every other type is
    // read from float_array.
    if constexpr (std::is_same_v<T, DezString>)
    {
        array = DAE_FindChildElementByTag(source, "Name_array");
        if (!array)
            array = DAE_FindChildElementByTag(source, "IDREF_array");
    }
    else
    {
        array = DAE_FindChildElementByTag(source, "float_array");
    }
    // Without technique_common there is no accessor to give a count, so the array's own is taken.
    // That one counts single values, where an accessor counts tuples.
    if (!common)
        DAE_GetElementAttributeValue(array, "count", mCount);
    Take(array);
}

// The constructor's body is only in this .cpp, so each type it is used with has to be listed here;
// another one would fail to link.
template class SourceElementContentAccessor<double>;
template class SourceElementContentAccessor<DezString>;
template class SourceElementContentAccessor<DezDouble2>;
template class SourceElementContentAccessor<DezVector4>;
template class SourceElementContentAccessor<DezColor>;
template class SourceElementContentAccessor<DezAMatrix>;

// Opens a scope with the parameters directly below `element`. The sizes of the scope are pushed
// even when they are 0, so that each Push has exactly one Pop to undo it: two newparam and no
// setparam push 2 and 0.
void DezColladaNamespace::Push(const xmlNode* element)
{
    const size_t definitions = mDefinitions.size();
    const size_t modifications = mModifications.size();
    findChildrenByType(element, "newparam", mDefinitions);
    findChildrenByType(element, "setparam", mModifications);
    mDefinitionScopes.push_back(static_cast<int>(mDefinitions.size() - definitions));
    mModificationScopes.push_back(static_cast<int>(mModifications.size() - modifications));
}

void DezColladaNamespace::Pop()
{
    // Both scope lists grow and shrink together, so testing one covers the other. A Pop without a
    // scope does nothing.
    if (mDefinitionScopes.empty())
        return;
    mDefinitions.resize(mDefinitions.size() - static_cast<size_t>(mDefinitionScopes.back()));
    mDefinitionScopes.pop_back();
    mModifications.resize(mModifications.size() - static_cast<size_t>(mModificationScopes.back()));
    mModificationScopes.pop_back();
}

// Searched from the back, so the innermost scope wins, and within one scope the later definition.
xmlNode* DezColladaNamespace::FindParamDefinition(const char* sid) const
{
    for (auto it = mDefinitions.rbegin(); it != mDefinitions.rend(); ++it)
        if (DAE_CompareAttributeValue(*it, "sid", sid))
            return *it;
    return nullptr;
}

// The same backward search over the setparam elements, which name their parameter by "ref" and not
// by "sid".
xmlNode* DezColladaNamespace::FindParamModification(const char* ref) const
{
    for (auto it = mModifications.rbegin(); it != mModifications.rend(); ++it)
        if (DAE_CompareAttributeValue(*it, "ref", ref))
            return *it;
    return nullptr;
}

// Indices follow the order of pushing, outermost scope first, which is the reverse of the search
// above. An index out of range gives null.
xmlNode* DezColladaNamespace::GetParamModification(int index) const
{
    if (index < 0 || index >= GetParamModificationCount())
        return nullptr;
    return mModifications[static_cast<size_t>(index)];
}

// The length is how many numbers of each tuple belong to the layer element: 3 for NORMAL, 2 for
// TEXCOORD. Case counts in the comparison, and a semantic outside the table gives the
// default-initialised traits.
ColladaLayerTraits ColladaLayerTraits::GetLayerTraits(const DezString& semantic)
{
    struct Row
    {
        const char* semantic;
        DezLayerElement::EType type;
        int length;
    };
    static const Row kRows[] = {{"NORMAL", DezLayerElement::eNormal, 3},     {"COLOR", DezLayerElement::eVertexColor, 3},
                                {"UV", DezLayerElement::eUV, 2},             {"TEXCOORD", DezLayerElement::eUV, 2},
                                {"TEXTANGENT", DezLayerElement::eTangent, 3}, {"TEXBINORMAL", DezLayerElement::eBiNormal, 3}};
    for (const Row& row : kRows)
        if (std::strcmp(semantic.Buffer(), row.semantic) == 0)
            return {row.type, row.length};
    return {};
}

} // namespace diviva
