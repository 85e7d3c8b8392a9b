// The reading side of the COLLADA element toolkit (see dezcolladautils.h): look-ups
// of children, attributes and contents, the number parser, and the element wrappers
// of a document being read.
#include "diviva/fileio/collada/dezcolladautils.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"

#include <libxml/xmlmemory.h>

#include <array>
#include <bit>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// The first characters are compared before the call: most elements a walk meets differ there.
bool IsElement(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name && node->name[0] == static_cast<unsigned char>(name[0]) &&
           std::strcmp(C(node->name), name) == 0;
}

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The text of an element with a single text child, without copying; null otherwise.
const char* DirectText(const xmlNode* element)
{
    if (!element)
        return nullptr;
    const xmlNode* child = element->children;
    if (child && !child->next && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
        return C(child->content);
    return nullptr;
}

// Calls `use` with the element's whole text (null when the element is missing or empty).
template <class F> bool WithContent(const xmlNode* element, F use)
{
    if (!element)
        return false;
    if (!element->children)
        return use(static_cast<const char*>(nullptr));
    if (const char* direct = DirectText(element))
        return use(direct);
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
    if (attribute && attribute->type == XML_ATTRIBUTE_NODE)
    {
        const xmlNode* text = attribute->children;
        if (text && !text->next && (text->type == XML_TEXT_NODE || text->type == XML_CDATA_SECTION_NODE) &&
            text->content)
            return use(C(text->content));
    }
    if (!attribute)
        return use(static_cast<const char*>(nullptr));
    xmlChar* value = xmlGetProp(element, X(name));
    auto result = use(C(value));
    xmlFree(value);
    return result;
}

bool ReadReal(const char* text, const char* limit, double& value, const char*& end);

template <class V> bool ReadNumbers(V* out, int n, const char* text, const char** end)
{
    const char* at = text;
    // Where the text ends, so that the usual numbers are read in one step each.
    const char* const limit = text ? text + std::strlen(text) : nullptr;
    for (int i = 0; i < n; ++i)
    {
        double value = 0.0;
        const char* next = at;
        if (!at || !ReadReal(at, limit, value, next))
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

// ---- look-ups and readers

xmlNode* DAE_FindChildElementByTag(const xmlNode* parent, const char* tag, const xmlNode* after)
{
    if (!parent || !tag)
        return nullptr;
    for (xmlNode* child = after ? after->next : parent->children; child; child = child->next)
        if (IsElement(child, tag))
            return child;
    return nullptr;
}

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

void findChildrenByType(const xmlNode* parent, const char* tag, std::vector<xmlNode*>& out)
{
    if (!parent || !tag)
        return;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, tag))
            out.push_back(child);
}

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
        if (node->type == XML_ELEMENT_NODE && node->children)
        {
            node = node->children;
            continue;
        }
        while (node && node != parent && !node->next)
            node = node->parent;
        if (!node || node == parent)
            break;
        node = node->next;
    }
}

xmlNode* getTechniqueNode(const xmlNode* parent, const char* profile)
{
    if (!parent || !profile)
        return nullptr;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, "technique") && DAE_CompareAttributeValue(child, "profile", profile))
            return child;
    return nullptr;
}

void DAE_GetElementTag(const xmlNode* element, DezString& out)
{
    if (element && element->name)
        out = C(element->name);
}

DezString DAE_GetElementAttributeValue(const xmlNode* element, const char* name)
{
    if (!element || !name)
        return DezString();
    return WithAttribute(element, name, [](const char* text) { return text ? DezString(text) : DezString(); });
}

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

bool DAE_IsElementNamed(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name[0] == static_cast<unsigned char>(name[0]) &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool DAE_CompareAttributeValue(const xmlNode* element, const char* name, const char* value)
{
    if (!element || !name || !value)
        return false;
    return WithAttribute(element, name, [&](const char* text) { return text && std::strcmp(text, value) == 0; });
}

DezString DAE_GetIDFromSourceAttribute(const xmlNode* element)
{
    DezString value = DAE_GetElementAttributeValue(element, "source");
    int hash = value.Find('#');
    return hash < 0 ? DezString() : value.Mid(static_cast<size_t>(hash) + 1);
}

DezString DAE_GetIDFromTargetAttribute(const xmlNode* element)
{
    DezString value = DAE_GetElementAttributeValue(element, "target");
    int hash = value.Find('#');
    return hash < 0 ? value : value.Mid(static_cast<size_t>(hash) + 1);
}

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

template <class T> bool ElementContent(const xmlNode* element, T& out)
{
    return WithContent(element, [&](const char* text) { return text && FromString(&out, text); });
}

} // namespace

bool DAE_GetElementContent(const xmlNode* element, double& out)
{
    return ElementContent(element, out);
}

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

DezSystemUnit DAE_ImportUnit(const xmlNode* unitElement)
{
    if (!unitElement)
        return DezSystemUnit(100.0);
    double meter = 1.0;
    xmlChar* text = xmlGetProp(unitElement, X("meter"));
    if (text)
    {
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

void DAE_SetName(DezObject* object, const DezString& name, const DezString& id)
{
    if (!object)
        return;
    object->SetName(name.IsEmpty() ? id.Buffer() : name.Buffer());
    if (id.IsEmpty())
        return;
    DezProperty property = object->FindProperty("COLLADA_ID");
    // Not found: made without searching again.
    if (!property.IsValid())
        property = DezProperty::Create(object, DezStringDT, "COLLADA_ID", "", false);
    property.Set(id);
}

DezString DAE_Quoted(const char* text)
{
    DezString quoted("\"");
    quoted += text;
    quoted += "\"";
    return quoted;
}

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
        if (std::strcmp(name, "matrix") == 0)
            return false;
        const bool translate = std::strcmp(name, "translate") == 0;
        const bool rotate = std::strcmp(name, "rotate") == 0;
        if (std::strcmp(name, "scale") == 0)
        {
            ++counts[eScale];
            continue;
        }
        if (!translate && !rotate)
            continue;
        const DezString sid = DAE_GetElementAttributeValue(child, "sid");
        int cls = -1;
        if (translate)
        {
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
        if (cls < 0)
            return false;
        ++counts[cls];
    }
    for (int i = 0; i < eClassCount; ++i)
        if (counts[i] > kLimits[i])
            return false;
    return true;
}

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
        if (i + 2 >= n)
            return DezString();
        const char pair[3] = {in[i + 1], in[i + 2], 0};
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return DezString();
        out += static_cast<char>(std::strtol(pair, nullptr, 16));
        i += 2;
    }
    return DezString(out.c_str(), out.size());
}

// ---- text parsers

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
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char* end = text;
    while (space(*end))
        ++end;
    while (*end && !space(*end))
        ++end;
    return std::string_view(text, static_cast<size_t>(end - text));
}

// The number of decimal digits at the start of the eight bytes `word` holds (in memory
// order, the first in the low byte), and their value. Only the bytes up to the first
// that is not a digit decide: a borrow or carry between bytes starts at such a byte.
struct DigitRun
{
    int count;
    uint64_t value;
};

inline DigitRun EightDigitsIn(uint64_t word)
{
    const uint64_t digits = word - 0x3030303030303030u;
    const uint64_t flags = (digits | (word + 0x4646464646464646u)) & 0x8080808080808080u;
    const int count = flags ? std::countr_zero(flags) >> 3 : 8;
    if (count == 0)
        return {0, 0};
    // The run moved to the high bytes, zeros before it, then summed in pairs, fours and
    // eights by multiplications.
    uint64_t v = digits << (64 - 8 * count);
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    return {count, v & 0xFFFFFFFFu};
}

// The same of the eight bytes at `at`.
inline DigitRun EightDigitsAt(const char* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return EightDigitsIn(word);
}

// The white space of kColladaNumberForm's scan, by byte.
constexpr std::array<bool, 256> kCSpace = [] {
    std::array<bool, 256> space{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        space[c] = true;
    return space;
}();

// A plain decimal number of at most 15 digits at `text`, read as the general scan in
// kColladaNumberForm reads it, in one pass over the text; false, with nothing set, for
// anything else (no digits, more digits, two signs, an exponent out of range), which
// the general scan then reads. Float arrays are most of a document's text, and this
// pass reads them in about half the time. `limit` is where the text ends (its null),
// or null when not known: the digits after a point are then read one by one, else
// eight at a time while the text holds them. Always inlined: a call a number cost a
// third more on long arrays.
[[gnu::always_inline]] inline bool ScanPlainRealAt(const char* text, const char* limit, double& value, const char** end)
{
    static constexpr uint64_t kPowers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10u; };
    const char* p = text;
    while (kCSpace[static_cast<unsigned char>(*p)])
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // The general scan sums the digits as a double, value * 10 + digit; below 2^53 each
    // step is exact, so 15 digits (at most 10^15 - 1) summed as an integer give the same.
    uint64_t whole = 0;
    long digits = 0;
    long exponent = 0;
    // One or two digits, a point and six digits, what writers mostly write: the digits
    // packed into eight (a zero in front of one), then summed at once.
    const long point = limit && limit - p >= 10 ? (p[1] == '.' ? 1 : p[2] == '.' ? 2 : 0) : 0;
    if (point && !digit(p[point + 7]) && p[point + 7] != 'e' && p[point + 7] != 'E')
    {
        uint64_t word;
        uint64_t after;
        std::memcpy(&word, p, sizeof word);
        std::memcpy(&after, p + 1, sizeof after);
        if constexpr (std::endian::native == std::endian::big)
        {
            word = __builtin_bswap64(word);
            after = __builtin_bswap64(after);
        }
        const uint64_t packed = point == 1 ? (word & ~uint64_t{0xFFFF}) | ((word & 0xFF) << 8) | '0'
                                           : (after & ~uint64_t{0xFFFF}) | (word & 0xFFFF);
        const DigitRun run = EightDigitsIn(packed);
        if (run.count == 8)
        {
            // As below: the sum, its sign, then 10^6 in the two steps of the exponent's
            // bits (a zero is not divided).
            const double number = static_cast<double>(run.value);
            value = negative ? -number : number;
            if (run.value != 0)
                value = value / 1e2 / 1e4;
            *end = p + point + 7;
            return true;
        }
    }
    const char* first = p;
    for (; digit(*p); ++p)
        whole = whole * 10 + static_cast<unsigned>(*p - '0');
    digits = p - first;
    if (*p == '.')
    {
        first = ++p;
        // Past 15 digits the result is false whatever follows: the run stops there.
        bool ended = false;
        while (digits <= 15 && limit && limit - p >= 8)
        {
            const DigitRun run = EightDigitsAt(p);
            whole = whole * kPowers[run.count] + run.value;
            digits += run.count;
            p += run.count;
            if (run.count < 8)
            {
                ended = true;
                break;
            }
        }
        if (!ended && digits <= 15)
            for (; digit(*p); ++p)
            {
                whole = whole * 10 + static_cast<unsigned>(*p - '0');
                ++digits;
            }
        exponent = -(p - first);
    }
    if (digits == 0 || digits > 15)
        return false;
    double number = static_cast<double>(whole);
    if (negative)
        number = -number;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        long written = 0;
        for (; digit(*p); ++p)
            if (written < 100000)
                written = written * 10 + (*p - '0');
        exponent += negativeExponent ? -written : written;
    }
    if (exponent < -1021 || exponent > 1024)
        return false;
    // Scaled by 10 to the power of the exponent by repeated squaring, one rounding a step.
    unsigned long bits = static_cast<unsigned long>(exponent < 0 ? -exponent : exponent);
    if (bits < 32)
    {
        // The squares below 10^32 (10, 10^2, 10^4, 10^8, 10^16) are exact: the loop's
        // steps below are taken at the set bits, lowest first, six decimals (what
        // writers mostly write) first of all. A zero divided stays the same zero;
        // multiplied it stays so too, as no power here is infinite. Most numbers of a
        // written array have six decimals, many of them zero: this skips their divisions.
        if (whole != 0 && exponent == -6)
        {
            number = number / 1e2 / 1e4;
        }
        else if (whole != 0 && exponent < 0)
        {
            if (bits & 1)
                number /= 1e1;
            if (bits & 2)
                number /= 1e2;
            if (bits & 4)
                number /= 1e4;
            if (bits & 8)
                number /= 1e8;
            if (bits & 16)
                number /= 1e16;
        }
        else if (whole != 0)
        {
            if (bits & 1)
                number *= 1e1;
            if (bits & 2)
                number *= 1e2;
            if (bits & 4)
                number *= 1e4;
            if (bits & 8)
                number *= 1e8;
            if (bits & 16)
                number *= 1e16;
        }
        value = number;
        *end = p;
        return true;
    }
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
    end = !number.found() && *stop == '.' ? stop + 1 : stop;
    value = number.value;
    return number.ok();
}

// One number at `text` (not null) as FromString(double*) reads it; `end` is always set.
// `limit` is where the text ends, or null when not known (as ScanPlainRealAt takes it).
bool ReadReal(const char* text, const char* limit, double& value, const char*& end)
{
    return ScanPlainRealAt(text, limit, value, &end) || ReadGeneralReal(text, value, end);
}

} // namespace

bool FromString(int* out, const char* text, const char** end)
{
    assert(out);
    *out = 0;
    if (!text)
        return false;
    const DezNumberScan<int> number = DezScanInteger<int>(NumberToken(text), kColladaNumberForm);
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
    const char* stop = text;
    const bool ok = ReadReal(text, nullptr, *out, stop);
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

bool FromString(DezVector4* out, const char* text, const char** end)
{
    if (!ReadNumbers(out, 3, text, end))
        return false;
    (*out)[3] = 1.0;
    return true;
}

bool FromString(DezColor* out, const char* text, const char** end)
{
    DezDouble3 rgb(out->mRed, out->mGreen, out->mBlue);
    bool ok = ReadNumbers(&rgb, 3, text, end);
    out->mRed = rgb[0];
    out->mGreen = rgb[1];
    out->mBlue = rgb[2];
    return ok;
}

bool FromString(DezAMatrix* out, const char* text, const char** end)
{
    if (!text)
    {
        if (end)
            *end = nullptr;
        return false;
    }
    const char* at = text;
    // Where the text ends: a node's matrix is the most common number text of a scene,
    // and its numbers are then read in one step each instead of digit by digit, by
    // ReadReal's two scans called here (the plain one inlined).
    const char* const limit = text + std::strlen(text);
    for (int k = 0; k < 16; ++k)
    {
        double value = 0.0;
        const char* next = at;
        if (!ScanPlainRealAt(at, limit, value, &next) && !ReadGeneralReal(at, value, next))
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
            if (stored >= maxCount)
                return 0;
            if (destPosition == 0)
                for (int i = 0; i < destOffset && written < maxCount; ++i)
                    array[written++] = defaultValue;
            if (written >= maxCount)
                return 0;
            array[written++] = value;
            ++stored;
            ++destPosition;
            if (destPosition >= destCount)
            {
                for (int i = 0; i < destGroup - destCount - destOffset && written < maxCount; ++i)
                    array[written++] = defaultValue;
                destPosition = 0;
            }
        }
        else if (next == at)
        {
            return stored;
        }
        at = next;
        if (!*at)
            return stored;
        if (++sourcePosition >= sourceGroup)
            sourcePosition = 0;
    }
}

// ---- element wrappers

ElementBase::~ElementBase()
{
    delete mID;
    delete mUnit;
}

const DezString& ElementBase::GetID() const
{
    if (!mID)
        mID = new DezString(DAE_GetElementAttributeValue(mElement, "id"));
    return *mID;
}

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

ElementContentAccessor::~ElementContentAccessor()
{
    if (mContent)
        xmlFree(mContent);
}

int64_t ElementContentAccessor::GetNextNumbers(std::vector<double>& out, int64_t count)
{
    if (!mPointer)
        return 0;
    // The loop of GetNext(double*) without a call per number: arrays of numbers are
    // most of a document's text.
    int64_t read = 0;
    const char* at = mPointer;
    // Where the text ends, for the digits read eight at a time.
    const char* const limit = count > 0 ? at + std::strlen(at) : at;
    for (; read < count; ++read)
    {
        double value = 0.0;
        const char* next = at;
        // ReadReal's two scans called directly: a call a number fewer. The general one
        // works on variables of its own, so that the plain one's stay in registers.
        if (ScanPlainRealAt(at, limit, value, &next))
        {
            at = next;
            out.push_back(value);
            continue;
        }
        double general = 0.0;
        const char* stop = at;
        const bool ok = ReadGeneralReal(at, general, stop);
        at = stop;
        if (!ok)
            break;
        out.push_back(general);
    }
    mPointer = at;
    return read;
}

bool ElementContentAccessor::SkipWord()
{
    if (!mPointer)
        return false;
    // WordAt's walk with the ASCII bytes told apart by a table, without a library call:
    // a word list (a matrix animation's interpolations) is read a word a key. The
    // other bytes are asked of the locale, as IsSpace asks.
    static constexpr std::array<bool, 256> kWordByte = [] {
        std::array<bool, 256> word{};
        for (unsigned c = 1; c < 0x80; ++c)
            word[c] = !kCSpace[c];
        return word;
    }();
    const auto space = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 ? kCSpace[u] : IsSpace(c);
    };
    const char* at = mPointer;
    while (space(*at))
        ++at;
    const char* start = at;
    for (;;)
    {
        while (kWordByte[static_cast<unsigned char>(*at)])
            ++at;
        if (!*at || space(*at))
            break;
        ++at;
    }
    mPointer = at;
    return at != start;
}

void ElementContentAccessor::Take(const xmlNode* element)
{
    if (mContent)
        xmlFree(mContent);
    mContent = nullptr;
    mPointer = nullptr;
    if (!element || !element->children)
        return;
    if (const char* direct = DirectText(element))
    {
        mPointer = direct;
        return;
    }
    mContent = xmlNodeGetContent(element);
    mPointer = C(mContent);
}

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
    if (!common)
        DAE_GetElementAttributeValue(array, "count", mCount);
    Take(array);
}

template class SourceElementContentAccessor<double>;
template class SourceElementContentAccessor<DezString>;
template class SourceElementContentAccessor<DezDouble2>;
template class SourceElementContentAccessor<DezVector4>;
template class SourceElementContentAccessor<DezColor>;
template class SourceElementContentAccessor<DezAMatrix>;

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
    if (mDefinitionScopes.empty())
        return;
    mDefinitions.resize(mDefinitions.size() - static_cast<size_t>(mDefinitionScopes.back()));
    mDefinitionScopes.pop_back();
    mModifications.resize(mModifications.size() - static_cast<size_t>(mModificationScopes.back()));
    mModificationScopes.pop_back();
}

xmlNode* DezColladaNamespace::FindParamDefinition(const char* sid) const
{
    for (auto it = mDefinitions.rbegin(); it != mDefinitions.rend(); ++it)
        if (DAE_CompareAttributeValue(*it, "sid", sid))
            return *it;
    return nullptr;
}

xmlNode* DezColladaNamespace::FindParamModification(const char* ref) const
{
    for (auto it = mModifications.rbegin(); it != mModifications.rend(); ++it)
        if (DAE_CompareAttributeValue(*it, "ref", ref))
            return *it;
    return nullptr;
}

xmlNode* DezColladaNamespace::GetParamModification(int index) const
{
    if (index < 0 || index >= GetParamModificationCount())
        return nullptr;
    return mModifications[static_cast<size_t>(index)];
}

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
