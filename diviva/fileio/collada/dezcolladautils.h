// The COLLADA element toolkit: building and walking a COLLADA document held as a
// libxml2 tree.
//
// Free functions with the prefix DAE_ create elements, attributes, parameters,
// sources, arrays and accessors, and look children up by tag, attribute or technique
// profile. Numbers are written with "%f" / "%d" (the reader and writer run under the
// "C" numeric locale) and read by the toolkit's own parser, which takes only the
// point as decimal separator and never calls the C library. Matrices are written
// and read transposed, so that the text is row-major with the translation as the
// 4th, 8th and 12th numbers. None of these functions keeps state across calls.
//
// dezcolladaxmlwrite.cpp defines the writing side (number texts, creation, sources),
// dezcolladaxmlread.cpp the reading side (look-ups, the number parser, the element
// wrappers) and dezcolladascene.cpp the document check and notification both use.
#pragma once

#include "diviva/fileio/dezreplacingoutputfile.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/objects/deztypes.h"

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace diviva
{

class DezDocument;
class DezManager;
class DezObject;
class DezScene;
class DezStatus;

/// Parameter direction of a "flow" attribute: IN, OUT, INOUT.
enum DAE_Flow
{
    kIN = 0,
    kOUT = 1,
    kINOUT = 2
};

/// The element of our "DEZ" node technique that marks an identity node the writer
/// puts around a top node whose transform is animated, in a document whose unit is
/// not the metre; the reader drops such a node and keeps its one child node.
inline constexpr const char* kDAE_UnitFrameMark = "unit_frame";

// ---- element and attribute creation

/// Adds an empty child element and returns it.
xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name);
/// Adds a child element holding the text unchanged.
xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, const DezString& value);
/// Adds a child element holding the number as "%f".
xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, double value);
/// Adds the attribute with the text unchanged.
void DAE_AddAttribute(xmlNode* element, const char* name, const DezString& value);
/// Adds the attribute with the character string.
void DAE_AddAttribute(xmlNode* element, const char* name, const char* value);
/// Adds the attribute with the integer as "%d".
void DAE_AddAttribute(xmlNode* element, const char* name, int value);
/// The document's one copy of a short text, kept in its dictionary until the document
/// is freed: a value that repeats (a profile, a "sid" of a transform) or that several
/// attributes of an element share (a node's name, id and sid) is then held once,
/// instead of as one heap block per attribute. The document must have a dictionary.
const xmlChar* DAE_SharedText(xmlDoc* document, const char* text);
/// Adds the attribute holding a text DAE_SharedText gave for the element's document,
/// without a copy; the same bytes as DAE_AddAttribute writes.
void DAE_AddSharedAttribute(xmlNode* element, const char* name, const xmlChar* shared);
/// Adds `name` holding a "color" (sid = name) of the three components and alpha 1.
xmlNode* DAE_AddParameter(xmlNode* parent, const char* name, const DezDouble3& value);
/// Adds `name` holding a "float" (sid = name) of the value.
xmlNode* DAE_AddParameter(xmlNode* parent, const char* name, double value);
/// Adds "technique" with the profile.
xmlNode* DAE_AddTechnique(xmlNode* parent, const char* profile);
/// Adds "input": "semantic", "offset" unless -1, "set" unless -1, "source" = "#" + id unless null.
xmlNode* DAE_AddInput14(xmlNode* parent, const char* semantic, const char* sourceId, int offset = -1, int set = -1);
/// Appends the number with six decimals, as "%f" under the "C" locale.
void DAE_AppendNumber(std::string& text, double value);
/// "#" followed by the id.
DezString URL(const DezString& id);

/// The text of a big element (a number array, an index list) built once and handed
/// to its element without a copy: the tree's own copy and the growth by appends are
/// what made the writing of big meshes slow and its peak memory three times the
/// text. It holds only numbers, blanks and line feeds, so the element writes it
/// without escaping.
class DAE_NumberText
{
public:
    DAE_NumberText() = default;
    /// Room for `bytes` bytes ahead (pages not written to cost no memory).
    explicit DAE_NumberText(size_t bytes) { Reserve(bytes); }
    DAE_NumberText(DAE_NumberText&& other) noexcept
        : mData(std::exchange(other.mData, nullptr)), mSize(std::exchange(other.mSize, 0)),
          mCapacity(std::exchange(other.mCapacity, 0))
    {
    }
    DAE_NumberText(const DAE_NumberText&) = delete;
    DAE_NumberText& operator=(const DAE_NumberText&) = delete;
    ~DAE_NumberText();

    /// Room for `bytes` bytes in all; throws std::bad_alloc when none can be had.
    void Reserve(size_t bytes);
    /// Appends one character (a blank or a line feed).
    void Append(char c)
    {
        if (mSize == mCapacity)
            Reserve(mCapacity * 2 + 64);
        mData[mSize++] = c;
    }
    /// Appends the integer in decimal.
    void AppendInteger(int64_t value);
    /// Appends the number with six decimals, as DAE_AppendNumber.
    void AppendNumber(double value);
    /// Appends a line feed, then the numbers as AppendNumber, a blank between each two.
    void AppendLine(const double* values, size_t count);
    size_t Size() const { return mSize; }
    bool IsEmpty() const { return mSize == 0; }
    /// The text so far (not terminated).
    const char* Data() const { return mData; }
    /// Hands the terminated text over (to be freed with xmlFree) and empties this one.
    char* Release();

private:
    void Append(const char* text, size_t length);

    char* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

/// Adds a child element holding the text, which it takes over without a copy; an
/// empty text gives an empty element.
xmlNode* DAE_AddChildElement(xmlNode* parent, const char* name, DAE_NumberText&& text);
/// The number of decimal digits of a value of at most `largest` (at least 1).
size_t DAE_DigitCount(uint64_t largest);

/// The short number text of a transform, a matrix or a parameter (at most 16 numbers),
/// formatted in place: the elements of every node of a scene of 10^5 nodes are written
/// without a temporary string per number and per text.
class DAE_NumberLine
{
public:
    static constexpr size_t kMostNumbers = 16;

    /// Appends the number as DAE_AppendNumber writes it, after a blank unless first;
    /// nothing once kMostNumbers numbers are held.
    void Add(double value);
    /// Appends the 16 numbers of the matrix in the order ToString writes them.
    void Add(const DezAMatrix& m);
    /// The text so far.
    std::string_view View() const { return std::string_view(mText, mSize); }

private:
    char mText[kMostNumbers * (kFixed6Max + 1)];
    size_t mSize = 0;
    size_t mCount = 0;
};

/// Adds a child element holding a text of numbers and blanks (written without
/// escaping, which it needs none of); an empty text gives an empty element.
xmlNode* DAE_AddNumberElement(xmlNode* parent, const char* name, std::string_view numbers);

// ---- sources, arrays and accessors

/// Adds "accessor" (source, count, stride unless 1) with one "param" (name when given, type).
xmlNode* DAE_ExportAccessor14(xmlNode* parent, const char* accessorId, const char* sourceUrl, int count, int stride,
                              const char* paramName, const char* paramType);
/// Adds "technique_common" holding an X, Y, Z float accessor of stride 3.
xmlNode* DAE_AddXYZAccessor14(xmlNode* parent, const char* profile, const char* id, const char* sourceUrl, int count);
/// Adds "technique_common" holding an S, T float accessor of stride 2.
xmlNode* DAE_AddSTAccessor14(xmlNode* parent, const char* profile, const char* id, const char* sourceUrl, int count);
/// The COLLADA array element of a value type ("float" gives "float_array"); empty when none.
DezString arrayOfType(const DezString& type);
/// Adds the array element of the type (or "array" with a "type") with text, "id" and "count".
xmlNode* createChildArray(xmlNode* parent, const DezString& type, const char* text, const DezString& id, int count);
/// The same with a number text, taken over without a copy.
xmlNode* createChildArray(xmlNode* parent, const DezString& type, DAE_NumberText&& text, const DezString& id, int count);
/// Adds a "source" of `count` items of `stride` doubles, one line of numbers and an
/// accessor of unnamed float params (as a curve's tangents are written), its text
/// handed to the element without a copy.
xmlNode* DAE_ExportStridedSource(xmlNode* parent, const DezString& id, const double* values, int count, int stride);
/// Writes colours as one float array (4 per colour).
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const std::vector<DezColor>& values);
/// Writes doubles as one float array, 16 to a line.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezArray<double>& values);
/// Writes names as one Name array.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezStringList& values);
/// Writes the x, y, z of vectors as one float array.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezArray<DezVector4>& values);
/// Writes 2D vectors as one float array.
xmlNode* DAE_ExportArray(xmlNode* parent, const DezString& id, const DezArray<DezVector2>& values);
/// Fills a given "source" with an RGBA colour array and its accessor.
void DAE_ExportSourceArray14(xmlNode* source, const DezString& id, const std::vector<DezColor>& values);
/// Adds a "source" of doubles with one accessor per name (one unnamed float param without names).
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezStringList& names,
                            const DezArray<double>& values, bool common);
/// Adds a "source" of names with one accessor of the given param type.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezStringList& values,
                            const char* paramType, bool common);
/// Adds a "source" of X, Y, Z vectors; the "id" only when id is not empty.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezVector4>& values);
/// Adds a "source" of S, T vectors; the "id" only when id is not empty.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezVector2>& values);
/// Adds a "source" of float4x4 matrices in the transposed (COLLADA) order.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezAMatrix>& values);
/// Adds a "source" of float4x4 matrices already in COLLADA order, row by row.
xmlNode* DAE_ExportSource14(xmlNode* parent, const DezString& id, const DezArray<DezMatrix>& values);

// ---- look-ups and readers

/// The first element child named tag (after `after` when given); null when none.
xmlNode* DAE_FindChildElementByTag(const xmlNode* parent, const char* tag, const xmlNode* after = nullptr);
/// The first element child whose attribute equals value; a child without the
/// attribute matches when `defaultValue` equals value.
xmlNode* DAE_FindChildElementByAttribute(const xmlNode* parent, const char* attribute, const char* value,
                                         const char* defaultValue = "");
/// Appends every element child named tag, in document order.
void findChildrenByType(const xmlNode* parent, const char* tag, std::vector<xmlNode*>& out);
/// Appends every element child whose name is in the set, in document order.
void findChildrenByType(const xmlNode* parent, const std::set<std::string>& tags, std::vector<xmlNode*>& out);
/// Appends every descendant named tag, depth first, each node before its descendants.
void RecursiveSearchElement(const xmlNode* parent, const char* tag, std::vector<xmlNode*>& out);
/// The same for several tags in one walk: each descendant named wanted[i].first is
/// appended to *wanted[i].second (a walk of a big document costs as much as its reading).
void RecursiveSearchElements(const xmlNode* parent,
                             const std::vector<std::pair<const char*, std::vector<xmlNode*>*>>& wanted);
/// The first "technique" child of that profile; null when none.
xmlNode* getTechniqueNode(const xmlNode* parent, const char* profile);
/// Copies the element's name into out (nothing for null).
void DAE_GetElementTag(const xmlNode* element, DezString& out);
/// The attribute's text; empty when the element, name or attribute is missing.
DezString DAE_GetElementAttributeValue(const xmlNode* element, const char* name);
/// True when the attribute exists; out gets its integer (0 without a number).
bool DAE_GetElementAttributeValue(const xmlNode* element, const char* name, int& out);
/// True when the attribute exists and equals value exactly.
bool DAE_CompareAttributeValue(const xmlNode* element, const char* name, const char* value);
/// True when the node is an element of the given name (a null node is not).
bool DAE_IsElementNamed(const xmlNode* node, const char* name);
/// The text after the first "#" of "source"; empty without one.
DezString DAE_GetIDFromSourceAttribute(const xmlNode* element);
/// The text after the first "#" of "target", or the whole value without "#".
DezString DAE_GetIDFromTargetAttribute(const xmlNode* element);
/// The text after the first "#" of "url", and the document part before it; both empty without "#".
DezString DAE_GetIDFromUrlAttribute(const xmlNode* element, DezString& document);
/// The "source" of the sampler's input of that semantic, looked up in the id map; null when any step fails.
xmlNode* DAE_GetSourceWithSemantic(const xmlNode* sampler, const char* semantic,
                                   const std::map<std::string, xmlNode*>& sources);
/// Parses the element's text into out; nothing changes without element or text.
bool DAE_GetElementContent(const xmlNode* element, double& out);
/// The first whitespace-delimited word of the element's text.
bool DAE_GetElementContent(const xmlNode* element, DezString& out);
bool DAE_GetElementContent(const xmlNode* element, DezDouble3& out);
bool DAE_GetElementContent(const xmlNode* element, DezDouble4& out);
/// Sixteen numbers in COLLADA (row-major) order.
bool DAE_GetElementContent(const xmlNode* element, DezAMatrix& out);
/// A system unit of 100 × "meter" centimetres (missing, or no positive finite length:
/// 1 metre; null element: 1 metre too).
DezSystemUnit DAE_ImportUnit(const xmlNode* unitElement);
/// Names the object `name`, or `id` when the name is empty; a non-empty id goes to
/// the string property "COLLADA_ID".
void DAE_SetName(DezObject* object, const DezString& name, const DezString& id);
/// The document as a scene; null with "Invalid document handle" or "Document not
/// supported" in the status.
DezScene* DAE_SceneOf(DezDocument* document, DezStatus& status);
/// Adds the prefix and the text as a detail of the manager's user notification entry
/// for file input and output; nothing when the manager has no user notification.
void DAE_Notify(DezManager& manager, const char* prefix, const DezString& text);
/// The text in double quotes.
DezString DAE_Quoted(const char* text);
/// Calls `handle` on each element child of the parent in order; a child it does not
/// handle (false) gets the warning `unsupported` followed by its quoted name.
template <class Handle, class Warn>
void DAE_ForEachElementChild(const xmlNode* parent, Handle handle, Warn warn, const char* unsupported)
{
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && !handle(child))
            warn(DezString(unsupported) + DAE_Quoted(reinterpret_cast<const char*>(child->name)));
}
/// Whether the node's transform elements fit the DEZ transform stack.
bool DAE_CheckCompatibility(const xmlNode* node);
/// Replaces each "%" and two hexadecimal digits by that byte; empty for a malformed escape.
DezString DecodePercentEncoding(const DezString& text);

// ---- text parsers and writers

/// Parses one value after leading white space; `end` gets the first character not
/// consumed. Integers saturate at the int range and then fail.
bool FromString(int* out, const char* text, const char** end = nullptr);
/// Parses one number (sign, digits, point, exponent); an exponent out of range
/// gives +infinity and fails.
bool FromString(double* out, const char* text, const char** end = nullptr);
/// The next run of non-blank characters.
bool FromString(DezString* out, const char* text, const char** end = nullptr);
bool FromString(DezDouble2* out, const char* text, const char** end = nullptr);
bool FromString(DezDouble3* out, const char* text, const char** end = nullptr);
bool FromString(DezDouble4* out, const char* text, const char** end = nullptr);
/// Three numbers; w becomes 1 on success.
bool FromString(DezVector4* out, const char* text, const char** end = nullptr);
/// Three numbers into red, green, blue; alpha untouched.
bool FromString(DezColor* out, const char* text, const char** end = nullptr);
/// Sixteen numbers: number k goes to row k mod 4, column k div 4.
bool FromString(DezAMatrix* out, const char* text, const char** end = nullptr);
/// Reads numbers and stores the selected ones regrouped with default values; the
/// number stored (defaults not counted), 0 when more than maxCount are selected.
int FromStringToArray(const char* text, double* array, int maxCount, int sourceOffset, int sourceCount,
                      int sourceGroup, int destOffset, int destCount, int destGroup, double defaultValue);
/// x, y, z and w separated by blanks.
DezString ToString(const DezVector4& v);
/// The four columns of the matrix, each as ToString, separated by blanks.
DezString ToString(const DezAMatrix& m);
/// The sixteen numbers column by column (COLLADA row-major), one line feed after the last.
DezString matrixToString(const DezAMatrix& m);

// ---- element wrappers

/// Base of the element wrappers: the element with its id and unit read once.
class ElementBase
{
public:
    ElementBase() = default;
    explicit ElementBase(xmlNode* element) : mElement(element) {}
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;
    virtual ~ElementBase();

    /// The wrapped element (borrowed).
    xmlNode* GetElement() const { return mElement; }
    /// Sets the wrapped element; the caches stay.
    void SetElement(xmlNode* element) { mElement = element; }
    /// The "id" attribute (empty when missing), read once.
    const DezString& GetID() const;
    /// The unit of the element's own asset/unit; null without one.
    const DezSystemUnit* GetUnit() const;

private:
    xmlNode* mElement = nullptr;
    mutable DezString* mID = nullptr;
    mutable DezSystemUnit* mUnit = nullptr;
};

/// The text of an element, read from the element's own text where it has one text
/// child (no copy), otherwise from a copy.
class ElementContentAccessor
{
public:
    ElementContentAccessor() = default;
    /// Takes the element's whole text.
    explicit ElementContentAccessor(const xmlNode* element);
    ElementContentAccessor(const ElementContentAccessor&) = delete;
    ElementContentAccessor& operator=(const ElementContentAccessor&) = delete;
    virtual ~ElementContentAccessor();

    /// Reads the next value at the cursor and advances it; false when none.
    template <class T> bool GetNext(T* value)
    {
        if (!mPointer)
            return false;
        const char* end = mPointer;
        bool ok = FromString(value, mPointer, &end);
        mPointer = end;
        return ok;
    }
    /// Appends up to `count` numbers read at the cursor, as that many GetNext(double*)
    /// calls would read them, stopping after the first that fails; the number appended.
    int64_t GetNextNumbers(std::vector<double>& out, int64_t count);
    /// Passes the next word at the cursor as GetNext(DezString*) reads it, without
    /// copying it; false when none.
    bool SkipWord();
    /// The text at the cursor (null when the element had no text).
    const char* GetCursor() const { return mPointer; }

protected:
    /// Points the cursor at the element's text.
    void Take(const xmlNode* element);

    xmlChar* mContent = nullptr; ///< owned copy, only when the text is not one node
    const char* mPointer = nullptr;
};

/// The array of a "source" with its accessor's count, stride and offset.
template <class T> class SourceElementContentAccessor : public ElementContentAccessor
{
public:
    /// Reads the accessor and takes the array's text.
    explicit SourceElementContentAccessor(const xmlNode* source);

    int mCount = 0;
    int mStride = 1;
    int mOffset = 0;
};

extern template class SourceElementContentAccessor<double>;
extern template class SourceElementContentAccessor<DezString>;
extern template class SourceElementContentAccessor<DezDouble2>;
extern template class SourceElementContentAccessor<DezVector4>;
extern template class SourceElementContentAccessor<DezColor>;
extern template class SourceElementContentAccessor<DezAMatrix>;

/// The parameter scopes of effects and materials while they are read.
class DezColladaNamespace
{
public:
    /// Opens a scope with the element's "newparam" and "setparam" children.
    void Push(const xmlNode* element);
    /// Closes the most recent scope; nothing without one.
    void Pop();
    /// The innermost "newparam" of that sid; null when none.
    xmlNode* FindParamDefinition(const char* sid) const;
    /// The innermost "setparam" of that ref; null when none.
    xmlNode* FindParamModification(const char* ref) const;
    /// Number of modifications in all open scopes.
    int GetParamModificationCount() const { return static_cast<int>(mModifications.size()); }
    /// The modification at index, the oldest first; null outside the range.
    xmlNode* GetParamModification(int index) const;

private:
    std::vector<xmlNode*> mDefinitions;
    std::vector<int> mDefinitionScopes;
    std::vector<xmlNode*> mModifications;
    std::vector<int> mModificationScopes;
};

/// The layer element type and component count of an input semantic.
struct ColladaLayerTraits
{
    DezLayerElement::EType mLayerType = DezLayerElement::eUnknown;
    int mLayerElementLength = 0;

    /// NORMAL, COLOR, UV/TEXCOORD, TEXTANGENT, TEXBINORMAL; unknown with 0 otherwise.
    static ColladaLayerTraits GetLayerTraits(const DezString& semantic);
};

} // namespace diviva
