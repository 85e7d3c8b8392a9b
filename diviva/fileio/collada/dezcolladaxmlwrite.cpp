// The writing side of the COLLADA element toolkit (see dezcolladautils.h): number
// texts, elements, attributes and parameters, and the sources, arrays and accessors
// of a document being built.
#include "diviva/fileio/collada/dezcolladautils.h"

#include "diviva/objects/deznumbertext.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace diviva
{


// A non-finite value is noted but still written, as to_chars spells it. The widest finite double
// takes 309 digits, a sign, a point and six decimals, 317 characters, so 512 bytes hold any value
// and the error test below passes. 1.5 becomes 1.500000.
void DAE_AppendNumber(std::string& text, double value)
{
    // Six decimals, as "%f" writes them under the "C" locale, without the C library's
    // formatting cost (arrays of millions of numbers are written this way).
    char buffer[512];
    if (!std::isfinite(value)) [[unlikely]]
        DezNoteNonFiniteOutput(nullptr);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec == std::errc())
        text.append(buffer, result.ptr);
}

// Frees only what was never handed over: Release clears mData. The buffer comes from xmlRealloc,
// so it must go back through xmlFree and not through delete or free.
DAE_NumberText::~DAE_NumberText()
{
    if (mData)
        xmlFree(mData);
}

// Only grows, never shrinks. mCapacity counts the characters that may be appended and leaves out
// the extra byte for the terminator.
void DAE_NumberText::Reserve(size_t bytes)
{
    if (bytes <= mCapacity)
        return;
    // One byte more for the terminating zero Release writes.
    void* grown = xmlRealloc(mData, bytes + 1);
    // When the allocation fails the old block is still valid and still held by mData, so the
    // exception loses no text and the destructor frees it.
    if (!grown)
        throw std::bad_alloc();
    mData = static_cast<char*>(grown);
    mCapacity = bytes;
}

void DAE_NumberText::Append(const char* text, size_t length)
{
    // mSize never passes mCapacity, so the subtraction cannot wrap. Doubling keeps many small
    // appends cheap in total: with capacity 100, size 90 and 30 bytes to add, the new capacity is
    // max(200, 120) + 64 = 264.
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
    // The 24 bytes secured above hold the longest value, -9223372036854775808 with its 20
    // characters, so the error code of to_chars needs no test. The end pointer it returns gives
    // the new size.
    mSize = static_cast<size_t>(std::to_chars(mData + mSize, mData + mCapacity, value).ptr - mData);
}

void DAE_NumberText::AppendNumber(double value)
{
    // The same text as DAE_AppendNumber ("%f" under the "C" locale) from the writers'
    // exact six-decimal formatter, a few times faster than the general one on the
    // millions of numbers of a big mesh or animation; written in place where it fits.
    if (mCapacity - mSize >= kFixed6Max)
    {
        // The formatter returns the end of what it wrote, so the distance from mData is the new
        // size. No terminator is written here; Release adds it.
        mSize = static_cast<size_t>(DezFormatFixed6(value, mData + mSize) - mData);
        return;
    }
    // Near the end of the buffer the number is formatted aside first. Append then asks only for
    // its real length, so a buffer that is nearly full but sufficient is not reallocated for the
    // sake of the widest case.
    char buffer[kFixed6Max];
    Append(buffer, static_cast<size_t>(DezFormatFixed6(value, buffer) - buffer));
}

// The line feed goes before the numbers, not after them, so consecutive calls give one line each
// and the text ends without a line feed. A count of zero still writes the line feed.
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
    // The test above allowed one byte for the line feed and, for each number, its widest form plus
    // a blank. The first number has no blank, so the unchecked writes below end at least one byte
    // short of the limit.
    char* out = mData + mSize;
    *out++ = '\n';
    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            *out++ = ' ';
        out = DezFormatFixed6(values[i], out);
    }
    // mSize is brought up to date once for the whole line. Until then the characters written lie
    // beyond the recorded size.
    mSize = static_cast<size_t>(out - mData);
}

// Hands the buffer to the caller as a zero-terminated string that must be freed with xmlFree, and
// leaves this object empty.
char* DAE_NumberText::Release()
{
    // A text that never got a buffer is given one here, so the caller receives an empty string and
    // not null.
    if (!mData)
        Reserve(1);
    // Valid even when mSize equals mCapacity, because Reserve allocates one byte more than the
    // capacity it records.
    mData[mSize] = '\0';
    // Room reserved ahead and never written is given back.
    char* text = mData;
    // If shrinking fails the original block is still good and is returned at its full size, so
    // this failure needs no exception.
    if (void* shrunk = xmlRealloc(mData, mSize + 1))
        text = static_cast<char*>(shrunk);
    // Without this the destructor would free a buffer that now belongs to the caller. The zero
    // capacity makes a later append allocate afresh.
    mData = nullptr;
    mSize = mCapacity = 0;
    return text;
}

// Counts decimal digits by dividing by ten until one digit is left: 1234 goes to 123, 12 and 1,
// three steps, so the result is 4. Zero counts as one digit.
size_t DAE_DigitCount(uint64_t largest)
{
    size_t digits = 1;
    for (; largest >= 10; largest /= 10)
        ++digits;
    return digits;
}

void DAE_NumberLine::Add(double value)
{
    // The line takes at most kMostNumbers numbers; further ones are dropped and the caller is not
    // told.
    if (mCount == kMostNumbers)
        return;
    // The test sees the count before the increment, so the first number gets no blank in front of
    // it.
    if (mCount++)
        mText[mSize++] = ' ';
    mSize = static_cast<size_t>(DezFormatFixed6(value, mText + mSize) - mText);
}

void DAE_NumberLine::Add(const DezAMatrix& m)
{
    // The first index of Get runs fastest: k = 1 reads Get(1, 0) and k = 4 reads Get(0, 1).
    // ToString of a DezAMatrix and its source export use the same order.
    for (int k = 0; k < 16; ++k)
        Add(m.Get(k % 4, k / 4));
}

namespace
{

// Named apart from the reading side's X, which a unity build compiles in one unit with this.
const xmlChar* XmlText(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Appends "%f" of the value; the buffer grows by doubling what is needed, so an
// array of n numbers costs O(n).
void AppendNumber(std::string& text, double value)
{
    DAE_AppendNumber(text, value);
}

} // namespace

// ---- element and attribute creation

xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name)
{
    // A null parent gives a null result here and in the overloads below. Callers can therefore
    // chain calls, passing the result on as the next parent, and test nothing in between.
    if (!parent || !name)
        return nullptr;
    return xmlNewChild(parent, nullptr, XmlText(name), nullptr);
}

xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, const DezString& value)
{
    if (!parent || !name)
        return nullptr;
    xmlNode* child = xmlNewChild(parent, nullptr, XmlText(name), nullptr);
    // The value is added separately because xmlNewChild reads its content argument as markup,
    // where an ampersand would start an entity reference. xmlNodeAddContent takes raw text, which
    // is escaped when the document is saved.
    if (child && !value.IsEmpty())
        xmlNodeAddContent(child, XmlText(value.Buffer()));
    return child;
}

xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, DAE_NumberText&& text)
{
    if (!parent || !name)
        return nullptr;
    xmlNode* child = xmlNewChild(parent, nullptr, XmlText(name), nullptr);
    // Returning here leaves the buffer with the caller's object, whose destructor frees it. An
    // empty text gives an element without a text node.
    if (!child || text.IsEmpty())
        return child;
    xmlNode* node = xmlNewDocText(child->doc, nullptr);
    // The text is released only after the node exists, so when this throws the buffer still has an
    // owner.
    if (!node)
        throw std::bad_alloc();
    // The text node owns the buffer from here on (libxml2 frees a text node's content
    // with xmlFree). Numbers, blanks and line feeds need no escaping: the node is
    // written as it is, which spares the escaping pass over the biggest texts.
    node->content = reinterpret_cast<xmlChar*>(text.Release());
    node->name = xmlStringTextNoenc;
    xmlAddChild(child, node);
    return child;
}

// For numbers held elsewhere, such as in a DAE_NumberLine: the content is copied and the caller
// keeps its own. As nothing is escaped on saving, the view must hold no markup characters.
xmlNode* DAE_AddNumberElement(xmlNode* parent, const char* name, std::string_view numbers)
{
    if (!parent || !name)
        return nullptr;
    xmlNode* child = xmlNewChild(parent, nullptr, XmlText(name), nullptr);
    if (!child || numbers.empty())
        return child;
    // One text node of the document, its content copied once; written as it is, as a
    // DAE_NumberText is.
    xmlNode* node = xmlNewDocText(child->doc, nullptr);
    if (!node)
        throw std::bad_alloc();
    // A view need not end in a zero; xmlStrndup copies the given length and adds the terminator
    // the tree relies on.
    node->content = xmlStrndup(XmlText(numbers.data()), static_cast<int>(numbers.size()));
    if (!node->content)
    {
        // The node is not linked to the tree yet, so freeing the document would not reach it.
        xmlFreeNode(node);
        throw std::bad_alloc();
    }
    node->name = xmlStringTextNoenc;
    xmlAddChild(child, node);
    return child;
}

// A single value gets the fixed formatting of the big arrays, by way of a line holding one number.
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

void DAE_AddAttribute(xmlNode* element, const char* name, const char* value)
{
    // A null value writes no attribute at all, while an empty one writes an empty attribute.
    // xmlNewProp does not look for an attribute of the same name, so a name must be added once per
    // element.
    if (element && name && value)
        xmlNewProp(element, XmlText(name), XmlText(value));
}

void DAE_AddAttribute(xmlNode* element, const char* name, int value)
{
    DAE_AddAttribute(element, name, DezString(value));
}

// Equal texts give the same pointer, owned by the document's dictionary; it must not be freed and
// lives as long as the dictionary. The result is null when the document has no dictionary.
const xmlChar* DAE_SharedText(xmlDoc* document, const char* text)
{
    if (!document || !document->dict || !text)
        return nullptr;
    const xmlChar* shared = xmlDictLookup(document->dict, XmlText(text), -1);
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
    if (!attribute)
        throw std::bad_alloc();
    xmlNode* text = xmlNewDocText(element->doc, nullptr);
    if (!text)
        throw std::bad_alloc();
    // The node points at the dictionary's text without copying it. The text must come from the
    // dictionary of this element's own document, or the tree would free it as its own, and it must
    // not be edited in place, as other nodes may share it.
    text->content = const_cast<xmlChar*>(shared);
    text->parent = reinterpret_cast<xmlNode*>(attribute);
    // The text node is linked by hand: its parent is set above, and as the only child it is both
    // first and last.
    attribute->children = attribute->last = text;
}

} // namespace

void DAE_AddSharedAttribute(xmlNode* element, const char* name, const xmlChar* shared)
{
    // A null shared text, which DAE_SharedText returns without a dictionary, adds no attribute. A
    // caller that needs the attribute must then write it as a copy, as DAE_AddTechnique does.
    if (!element || !name || !shared)
        return;
    SetSharedValue(element, xmlNewProp(element, XmlText(name), nullptr), shared);
}

// Builds an element of the given name around a color element whose sid repeats that name. The text
// is the three components and a fixed fourth of 1.0. With a null parent each step passes null on
// and the result is null.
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

// The same nesting as the color overload, with a float element inside. The outer element is
// returned, not the one holding the number.
xmlNode* DAE_AddParameter(xmlNode* parent, const char* name, double value)
{
    xmlNode* element = DAE_AddChildElement(parent, name);
    xmlNode* number = DAE_AddChildElement(element, "float", value);
    DAE_AddAttribute(number, "sid", name);
    return element;
}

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

// An offset or set of -1 means that the attribute is left out; 0 is a real value and is written.
// sourceId is a bare id, as the leading # is added here.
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

// Makes a reference within the document: an id of box-array becomes #box-array. Call it once per
// id, since it does not check for a # already there.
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
    // Unlike DAE_AddInput14, this takes a finished URL with its # and writes it unchanged.
    xmlNode* accessor = DAE_AddChildElement(parent, "accessor");
    DAE_AddAttribute(accessor, "source", sourceUrl);
    DAE_AddAttribute(accessor, "count", count);
    // A stride of 1 is the default in COLLADA and is left out.
    if (stride != 1)
        DAE_AddAttribute(accessor, "stride", stride);
    xmlNode* param = DAE_AddChildElement(accessor, "param");
    if (paramName && *paramName)
        DAE_AddAttribute(param, "name", paramName);
    DAE_AddAttribute(param, "type", paramType);
    return accessor;
}

namespace
{

// Writes one param per name, so the stride passed in must equal the number of names. The
// technique_common element is returned, not the accessor inside it.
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

// The array's id and the accessor's URL are both built from this result, which keeps the reference
// resolvable; a different suffix in one place would break it.
DezString ArrayId(const DezString& id)
{
    DezString arrayId(id);
    arrayId += "-array";
    return arrayId;
}

} // namespace

xmlNode* DAE_AddXYZAccessor14(xmlNode* parent, const char* /*profile*/, const char* /*id*/, const char* sourceUrl,
                              int count)
{
    // count is the number of points, not of numbers: 100 points here go with an array of 300
    // numbers.
    return AddNamedAccessor(parent, sourceUrl, count, 3, {"X", "Y", "Z"}, "float");
}

xmlNode* DAE_AddSTAccessor14(xmlNode* parent, const char* /*profile*/, const char* /*id*/, const char* sourceUrl,
                             int count)
{
    return AddNamedAccessor(parent, sourceUrl, count, 2, {"S", "T"}, "float");
}

// The comparison is exact and minds case. An unknown type gives an empty string, which
// createChildArray takes as the sign to write a generic array element.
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

xmlNode* createChildArray(xmlNode* parent, const DezString& type, const char* text, const DezString& id, int count)
{
    DezString name = arrayOfType(type);
    xmlNode* array = nullptr;
    // A generic element does not tell its type by its name, so the type goes into an attribute.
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

// Works as the overload above, but hands the buffer to the tree without a copy. count is the
// number of single values, not of items.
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
    // The very first number gets no separator, since NumberText has already opened the text with a
    // line feed.
    if (number > 0)
        text.Append(' ');
    else if (item > 0)
        text.Append('\n');
}

// Builds an array text: a line feed, then `per` numbers of each item from `get`,
// separated as `separate` says.
template <class Get, class Separate> DAE_NumberText NumberText(int items, int per, Get get, Separate separate)
{
    // Twelve bytes per number is an estimate that fits -123.456789 and its separator; longer
    // numbers make the text grow. The factors are widened before multiplying so that the product
    // is not computed in int.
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

xmlNode* DAE_ExportStridedSource(xmlNode* parent, const DezString& id, const double* values, int count, int stride)
{
    // Nothing is added to the parent when there are no values to read, so no half-built source is
    // left behind.
    if (!parent || !values)
        return nullptr;
    xmlNode* source = DAE_AddChildElement(parent, "source");
    DAE_AddAttribute(source, "id", id);
    const DezString arrayId = id + "-array";
    // count items of stride numbers each: 2 items with a stride of 3 give 6 numbers and, further
    // down, 3 unnamed params. A total of zero or less writes no numbers, and the array element
    // stays without text.
    const int64_t total = static_cast<int64_t>(count) * stride;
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

// Each color is one line of red, green, blue and alpha. The array's count is in numbers, so 2
// colors give 8.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const std::vector<DezColor>& values)
{
    const int n = static_cast<int>(values.size());
    DAE_NumberText text = NumberText(
        n, 4,
        [&](int i, int k) {
            const DezColor& c = values[i];
            return k == 0 ? c.mRed : k == 1 ? c.mGreen : k == 2 ? c.mBlue : c.mAlpha;
        },
        ItemSeparator);
    // The closing line feed follows items only; with none, the text is just the opening line feed.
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
    // 40 numbers give lines of 16, 16 and 8; the min keeps the last line from reading past the
    // array. AppendLine puts its own line feed first, so the first line follows an empty one.
    for (int i = 0; i < n; i += 16)
        text.AppendLine(values.GetArray() + i, static_cast<size_t>(std::min(16, n - i)));
    return createChildArray(parent, "float", std::move(text), id, n);
}

xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezStringList& values)
{
    std::string text = "\n";
    size_t running = 0;
    for (int i = 0; i < values.GetCount(); ++i)
    {
        const char* name = values.GetStringAt(i);
        const size_t length = std::strlen(name);
        // Counts the characters of the names only, without the separators.
        running += length;
        if (running > 70)
        {
            text += '\n';
            // The name that forces the break is not counted on its new line. With names of 30
            // characters the first line holds two (30, 60, then 90 breaks) and the following lines
            // three.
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

// Only the first three components of each vector are written, which matches the X, Y, Z accessor
// and its stride of 3. Writing the fourth would need the count and the accessor changed with it.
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

// Fills a source element the caller has already made. For 5 colors the array's count is 20 and the
// accessor's is 5, with a stride of 4.
void DAE_ExportSourceArray14(xmlNode* source, const DezString& id, const std::vector<DezColor>& values)
{
    const DezString arrayId = ArrayId(id);
    DAE_ExportArray(source, arrayId, values);
    AddNamedAccessor(source, URL(arrayId).Buffer(), static_cast<int>(values.size()), 4, {"R", "G", "B", "A"}, "double");
}

namespace
{

xmlNode* NewSource(xmlNode* parent, const DezString& id, bool writeId = true)
{
    xmlNode* source = DAE_AddChildElement(parent, "source");
    if (writeId)
        DAE_AddAttribute(source, "id", id);
    return source;
}

xmlNode* SourceTechnique(xmlNode* source, bool common)
{
    if (common)
        return DAE_AddChildElement(source, "technique_common");
    return DAE_AddTechnique(source, "MAYA");
}

} // namespace

xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezStringList& names,
                            const DezArray<double>& values, bool common)
{
    xmlNode* source = NewSource(parent, id);
    const DezString arrayId = ArrayId(id);
    const DezString url = URL(arrayId);
    DAE_ExportArray(source, arrayId, values);
    xmlNode* technique = SourceTechnique(source, common);
    const int n = names.GetCount();
    // Without names, one accessor with a single unnamed param covers the values one by one.
    if (n == 0)
    {
        DAE_ExportAccessor14(technique, nullptr, url.Buffer(), values.GetCount(), 1, nullptr, "float");
        return source;
    }
    for (int i = 0; i < n; ++i)
    {
        xmlNode* accessor = DAE_AddChildElement(technique, "accessor");
        DAE_AddAttribute(accessor, "source", url);
        // The return above keeps n from being zero in this division. 12 values under 3 names give
        // a count of 4 and a stride of 3.
        DAE_AddAttribute(accessor, "count", values.GetCount() / n);
        DAE_AddAttribute(accessor, "stride", n);
        xmlNode* param = DAE_AddChildElement(accessor, "param");
        DAE_AddAttribute(param, "name", names.GetStringAt(i));
        DAE_AddAttribute(param, "type", "float");
    }
    return source;
}

// The values always go into a Name_array; paramType goes only into the accessor's param and does
// not change the array.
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

xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezVector4>& values)
{
    // An empty id leaves the id attribute off the source, whereas the overloads above always write
    // it.
    xmlNode* source = NewSource(parent, id, !id.IsEmpty());
    const DezString arrayId = ArrayId(id);
    DAE_ExportArray(source, arrayId, values);
    DAE_AddXYZAccessor14(source, nullptr, nullptr, URL(arrayId).Buffer(), values.GetCount());
    return source;
}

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

// The order of the 16 numbers is decided by get alone, called with k from 0 to 15 for each matrix.
// The array counts numbers, n * 16, while the accessor counts matrices, with a stride of 16 and
// one float4x4 param.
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

xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezAMatrix>& values)
{
    // k = 1 reads Get(1, 0) here but Get(0, 1) in the DezMatrix overload below. The two classes
    // are indexed in opposite ways on purpose of the text order; using one lambda for the other
    // type would write the matrix transposed.
    return MatrixSource(parent, id, values, [](const DezAMatrix& m, int k) { return m.Get(k % 4, k / 4); });
}

xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezMatrix>& values)
{
    return MatrixSource(parent, id, values, [](const DezMatrix& m, int k) { return m.Get(k / 4, k % 4); });
}

// ---- vector and matrix texts

DezString ToString(const DezVector4& v)
{
    std::string text;
    // All four components are written here, unlike in the array export, which stops after three.
    for (int k = 0; k < 4; ++k)
    {
        if (k)
            text += ' ';
        AppendNumber(text, v[k]);
    }
    return DezString(text.c_str(), text.size());
}

// Takes the numbers in the same order as the source export of a DezAMatrix, but puts all 16 on one
// line without a line feed.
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

} // namespace diviva
