#include "diviva/fileio/collada/dezrenamingstrategycollada.h"

#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategyutils.h"

#include <libxml/chvalid.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

// Every member of the scene, in connection order (all kinds of objects), in one walk
// of its connections. The codec renames and neither adds nor removes members, so the
// list is taken once.
std::vector<DezObject*> Members(DezScene* scene)
{
    std::vector<DezObject*> members;
    if (!scene)
        return members;
    scene->mRootProperty.GetSrcObjects(members);
    std::erase(members, nullptr);
    return members;
}

// The node carrying the attribute when the attribute has that node's name: the two
// are written as elements of different ids, so the pair is no clash.
DezNode* NamesakeNode(DezObject& object)
{
    // The class test in place of a dynamic_cast (the same answer, as every class is
    // registered under its base's class): asked of every member, it is a tenth as dear.
    if (!object.GetClassId().Is(DezNodeAttribute::ClassId))
        return nullptr;
    auto& attribute = static_cast<DezNodeAttribute&>(object);
    DezNode* node = attribute.GetNode();
    return node && std::strcmp(node->GetName(), attribute.GetName()) == 0 ? node : nullptr;
}

// Gives the object its encoded name and an empty namespace. Most names encode to
// themselves: those keep their name text, which setting again would only copy.
void Rename(DezObject& object, const char* name)
{
    if (std::strcmp(object.GetName(), name) != 0)
        object.SetName(name);
    if (*object.GetNameSpaceOnly().Buffer())
        object.SetNameSpace(DezString());
}

// The length of the well-formed UTF-8 sequence at `p` (2 to 4) with its code point,
// or 0 for a byte that starts none (a stray, overlong or surrogate form).
size_t Utf8Sequence(const unsigned char* p, unsigned& code)
{
    const unsigned c = p[0];
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0)
        return 0;
    code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
    {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3F);
    }
    const unsigned least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Whether an identifier (an XML name without colon, as the document's schema takes
// ids, names and sids) may hold the character here, by the tables the XML parser
// validates with. ASCII: letters, "_", "-", "." and, after the first, digits.
bool IdentifierChar(unsigned code, bool first)
{
    if (code < 0x80)
    {
        const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
        return letter || code == '_' || code == '-' || code == '.' || (!first && code >= '0' && code <= '9');
    }
    if (xmlIsBaseCharQ(code) || xmlIsIdeographicQ(code))
        return true;
    return !first && (xmlIsDigitQ(code) || xmlIsCombiningQ(code) || xmlIsExtenderQ(code));
}

void AppendEscape(std::string& out, unsigned char byte)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%.3u", static_cast<unsigned>(byte));
    out += "DEZASC";
    out += digits;
}

// Keeps every character an identifier may hold, letters of any script included, and
// writes each byte of any other character as "DEZASC" and its three decimal digits.
std::string EncodeIdentifier(const char* name)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    for (bool first = true; *p; first = false)
    {
        // A run of ASCII characters an identifier may hold, most names whole, goes in
        // at once.
        const unsigned char* run = p;
        while (*p && *p < 0x80 && IdentifierChar(*p, first && p == run))
            ++p;
        if (p != run)
        {
            out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
            continue;
        }
        unsigned code = *p;
        const size_t length = code < 0x80 ? 1 : Utf8Sequence(p, code);
        if (length > 0 && IdentifierChar(code, first))
        {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
            continue;
        }
        // A character not allowed is escaped byte by byte; a byte that is no
        // character at all, alone.
        const size_t bytes = length > 0 ? length : 1;
        for (size_t k = 0; k < bytes; ++k)
            AppendEscape(out, p[k]);
        p += bytes;
    }
    return out;
}

// The identifier of a name as an id: an id may not begin with "-" or ".", so such a
// name gets a leading "_", and a name that itself begins with "_" and one of them
// escapes its "_", so decoding can tell the two apart.
std::string GuardedIdentifier(const char* name)
{
    // The guarded texts are built forwards: an insert at the front, inlined here,
    // makes GCC 12 warn of an overlapping copy it cannot rule out.
    std::string encoded = EncodeIdentifier(name);
    if (!encoded.empty() && (encoded[0] == '-' || encoded[0] == '.'))
        return std::string("_").append(encoded);
    if (encoded.size() > 1 && encoded[0] == '_' && (encoded[1] == '-' || encoded[1] == '.'))
        return std::string("DEZASC095").append(encoded, 1);
    return encoded;
}

} // namespace

DezString DezRenamingStrategyCollada::EscapeName(const char* name)
{
    std::string escaped = EncodeIdentifier(name ? name : "");
    // Nothing guards a leading "-" or "." here: it is escaped as well.
    if (!escaped.empty() && (escaped[0] == '-' || escaped[0] == '.'))
    {
        std::string first;
        AppendEscape(first, static_cast<unsigned char>(escaped[0]));
        escaped = first + escaped.substr(1);
    }
    return DezString(escaped.c_str());
}

bool DezRenamingStrategyCollada::EncodeScene(DezScene* scene)
{
    const std::vector<DezObject*> members = Members(scene);
    // The pairs are found before any name changes.
    std::vector<DezNode*> namesakes(members.size(), nullptr);
    for (size_t i = 0; i < members.size(); ++i)
        namesakes[i] = NamesakeNode(*members[i]);
    // Each name encoded as EncodeString encodes a name without parent, without a name
    // handler and its copies of the name.
    std::string unique;
    for (size_t i = 0; i < members.size(); ++i)
    {
        if (namesakes[i])
            continue;
        UniqueIdentifier(members[i]->GetName(), "", unique);
        Rename(*members[i], unique.c_str());
    }
    // An attribute named like its node keeps the node's final name.
    for (size_t i = 0; i < members.size(); ++i)
        if (namesakes[i])
            Rename(*members[i], namesakes[i]->GetName());
    return true;
}

bool DezRenamingStrategyCollada::DecodeScene(DezScene* scene)
{
    for (DezObject* object : Members(scene))
    {
        // A name with none of what decoding reads (an escape marker, a duplicate or case
        // suffix, a bracketed number, a guarded first character) decodes to itself: it is
        // not copied through the decoder, which is most of the cost in a scene of many
        // nodes.
        const char* current = object->GetName();
        if (!std::strstr(current, "DEZ") && !std::strstr(current, "_ncl") && !std::strchr(current, ')') &&
            !(current[0] == '_' && (current[1] == '-' || current[1] == '.')))
        {
            Rename(*object, current);
            continue;
        }
        DezNameHandler name(object->GetName());
        DecodeString(name);
        Rename(*object, name.GetCurrentName());
    }
    return true;
}

bool DezRenamingStrategyCollada::EncodeString(DezNameHandler& name, bool keyByName)
{
    std::string unique;
    const bool renamed = UniqueIdentifier(name.GetCurrentName(), keyByName ? "" : name.GetParentName(), unique);
    name.SetCurrentName(unique.c_str());
    return renamed;
}

bool DezRenamingStrategyCollada::UniqueIdentifier(const char* name, const char* parent, std::string& unique)
{
    unique = GuardedIdentifier(name);
    // The unique key begins with the parent name.
    const size_t parentLength = std::strlen(parent);
    const std::string key = parentLength ? parent + unique : std::string();
    const char* keyText = parentLength ? key.c_str() : unique.c_str();
    bool added = false;
    NameRecord* record = AddName(keyText, &added);
    if (added)
        return false;
    // NextDuplicateName skips names given out already, so that A, A_ncl1_1, A never
    // yields two equal ids.
    const DezString given = NextDuplicateName(*record);
    unique = given.Mid(parentLength).Buffer();
    AddName(given.Buffer());
    return true;
}

bool DezRenamingStrategyCollada::DecodeString(DezNameHandler& name)
{
    DezString decoded(name.GetCurrentName());
    const char* text = decoded.Buffer();
    const bool guarded = text[0] == '_' && (text[1] == '-' || text[1] == '.');
    if (guarded)
        decoded = decoded.Mid(1);
    if (DezRenamingStrategyUtils::DecodeNonAlpha(decoded) || guarded)
        name.SetCurrentName(decoded.Buffer());
    return DecodeSuffixes(name);
}

} // namespace diviva
