/*
 * Turns the description of a cache into an XML file and back, using libxml2. For writing, the
 * setters, addHeaderInfo and addChannel fill the fields, then writeFile checks them, builds a
 * document tree and saves it. For reading, readFile walks the tree and fills the same fields
 * through the same setStartEnd and addChannel, after which the getters answer by position. Numbers
 * are formatted and parsed by the small helpers at the top, which clamp on reading instead of
 * failing.
 */
#include "components/aw/awCache/awcachedescriptionio.h"

#include "components/aw/awCache/awcachefiles.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace
{
// Indexed by the values of awCacheDataType, so the order here must follow that enum. The names are
// also what the file stores: changing one makes existing descriptions read as kUnknownData.
const char* const kTypeNames[] = {"UnknownData", "Double", "DoubleArray", "DoubleVectorArray",
                                  "Int32Array", "FloatArray", "FloatVectorArray"};

// Changes the pointer type and no bytes; libxml2 expects the text to be UTF-8.
const xmlChar* xs(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

bool named(const xmlNode* node, const char* name)
{
    return xmlStrcmp(node->name, xs(name)) == 0;
}

// An attribute's value as bytes; false when missing.
bool attribute(xmlNode* node, const char* name, std::string& value)
{
    // xmlGetProp hands over a copy that must be released with xmlFree. An attribute that is
    // present but empty still counts as found.
    xmlChar* text = xmlGetProp(node, xs(name));
    if (!text)
        return false;
    value = reinterpret_cast<const char*>(text);
    xmlFree(text);
    return true;
}

// A decimal integer at the start of text (blanks and a sign allowed), clamped to
// the range of int; text that does not start with one reads 0. `end` receives
// where reading stopped. Independent of the locale.
int decimal(const char* text, const char** end)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // Without a digit, end goes back to the very start, before any blanks or sign, so the caller
    // sees that nothing was consumed.
    if (*p < '0' || *p > '9')
    {
        *end = text;
        return 0;
    }
    // Once value passes INT_MAX it stops growing, which keeps it far from overflowing, but the
    // remaining digits are still skipped so that end lands behind the whole number. 99999999999
    // stops at 9999999999 and is returned as INT_MAX.
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= INT_MAX)
            value = value * 10 + (*p - '0');
    *end = p;
    // The negative side reaches one further: 2147483648 after a minus sign is INT_MIN itself, and
    // larger values clamp to it.
    if (negative)
        return value > -static_cast<long long>(INT_MIN) ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Text after the number is ignored: "250x" reads 250.
int decimal(const std::string& text)
{
    const char* end = nullptr;
    return decimal(text.c_str(), &end);
}

std::string number(int value)
{
    // The longest int, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// Frees the document on each way out of the function. Nodes linked into the tree go with it, so
// they must not be freed one by one.
struct DocFree
{
    xmlDoc* doc;
    ~DocFree() { xmlFreeDoc(doc); }
};
} // namespace

awCacheDescriptionIO::awCacheDescriptionIO(const awString::IString& path) : fPath(path) {}

void awCacheDescriptionIO::setStartEnd(int start, int end)
{
    fStart = start;
    fEnd = end;
    fRangePresent = true;
}

void awCacheDescriptionIO::addChannel(const awString::IString& name, awCacheData::awCacheDataType type,
                                      const awString::IString& interpretation, int samplingType, int rate,
                                      int start, int end)
{
    // Names are not compared here, so duplicates are kept; a channel's position in this list is
    // the n of the getters.
    fChannels.push_back({name, type, interpretation, samplingType, rate, start, end});
}

bool awCacheDescriptionIO::headerInfo(unsigned n, awString::IString& line) const
{
    if (n >= fHeaderInfo.size())
        return false;
    line = fHeaderInfo[n];
    return true;
}

bool awCacheDescriptionIO::channelName(unsigned n, awString::IString& name) const
{
    if (n >= fChannels.size())
        return false;
    name = fChannels[n].name;
    return true;
}

bool awCacheDescriptionIO::channelType(unsigned n, awCacheData::awCacheDataType& type) const
{
    if (n >= fChannels.size())
        return false;
    type = fChannels[n].type;
    return true;
}

bool awCacheDescriptionIO::channelInterpretation(unsigned n, awString::IString& interpretation) const
{
    if (n >= fChannels.size())
        return false;
    interpretation = fChannels[n].interpretation;
    return true;
}

// Past the end the channel counts as irregular, so no caller derives a sample grid from it.
int awCacheDescriptionIO::samplingType(unsigned n) const
{
    return n < fChannels.size() ? fChannels[n].samplingType : 1;
}

int awCacheDescriptionIO::samplingRate(unsigned n) const
{
    return n < fChannels.size() ? fChannels[n].samplingRate : -1;
}

int awCacheDescriptionIO::channelStartTime(unsigned n) const
{
    return n < fChannels.size() ? fChannels[n].startTime : -1;
}

int awCacheDescriptionIO::channelEndTime(unsigned n) const
{
    return n < fChannels.size() ? fChannels[n].endTime : -1;
}

const char* awCacheDescriptionIO::channelTypeToString(int type)
{
    return type >= 1 && type <= 6 ? kTypeNames[type] : kTypeNames[0];
}

awCacheData::awCacheDataType awCacheDescriptionIO::stringToChannelType(const char* name)
{
    // Starts at 1 because "UnknownData", a null name and unfamiliar names share the result below.
    for (int type = 1; type <= 6; ++type)
        if (name && std::strcmp(name, kTypeNames[type]) == 0)
            return static_cast<awCacheData::awCacheDataType>(type);
    return awCacheData::kUnknownData;
}

// The fields are checked before the tree is built, so an unknown cache or sampling type touches no
// file.
bool awCacheDescriptionIO::writeFile()
{
    if (fCacheType != 1 && fCacheType != 2)
        return false;
    for (const awCachePerChannelInfo& c : fChannels)
        if (c.samplingType != 0 && c.samplingType != 1)
            return false;

    xmlDoc* doc = xmlNewDoc(xs("1.0"));
    const DocFree owner{doc};
    xmlNode* root = xmlNewDocNode(doc, nullptr, xs("Duvevevo_Cache_File"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNode* type = xmlNewChild(root, nullptr, xs("cacheType"), nullptr);
    xmlSetProp(type, xs("Type"), xs(fCacheType == 1 ? "OneFile" : "OneFilePerFrame"));
    xmlSetProp(type, xs("Format"), xs(fFormat.asMultibyte()));
    if (fRangePresent)
    {
        // The dash is both separator and sign: -500 and -250 give "-500--250", which readFile can
        // split because decimal takes a leading sign before it looks for digits.
        const std::string range = number(fStart) + "-" + number(fEnd);
        xmlSetProp(xmlNewChild(root, nullptr, xs("time"), nullptr), xs("Range"), xs(range.c_str()));
    }
    xmlSetProp(xmlNewChild(root, nullptr, xs("cacheTimePerFrame"), nullptr), xs("TimePerFrame"),
               xs(number(fTicksPerFrame).c_str()));
    xmlSetProp(xmlNewChild(root, nullptr, xs("cacheVersion"), nullptr), xs("Version"), xs(fVersion.asUTF8()));
    // xmlNewTextChild escapes characters such as & in free text, whereas xmlNewChild would take
    // them for entity references.
    for (const awString::IString& line : fHeaderInfo)
        xmlNewTextChild(root, nullptr, xs("extra"), xs(line.asUTF8()));
    xmlNode* channels = xmlNewChild(root, nullptr, xs("Channels"), nullptr);
    for (size_t i = 0; i < fChannels.size(); ++i)
    {
        const awCachePerChannelInfo& c = fChannels[i];
        // The number in the element name is for readers of the XML; readFile goes by the order of
        // the elements and ignores their names.
        const std::string element = "channel" + number(static_cast<int>(i));
        xmlNode* node = xmlNewChild(channels, nullptr, xs(element.c_str()), nullptr);
        xmlSetProp(node, xs("ChannelName"), xs(c.name.asUTF8()));
        xmlSetProp(node, xs("ChannelType"), xs(channelTypeToString(c.type)));
        xmlSetProp(node, xs("ChannelInterpretation"), xs(c.interpretation.asUTF8()));
        xmlSetProp(node, xs("SamplingType"), xs(c.samplingType == 0 ? "Regular" : "Irregular"));
        xmlSetProp(node, xs("SamplingRate"), xs(number(c.samplingRate).c_str()));
        xmlSetProp(node, xs("StartTime"), xs(number(c.startTime).c_str()));
        xmlSetProp(node, xs("EndTime"), xs(number(c.endTime).c_str()));
    }

    // Written beside the target and renamed, so a failed write never leaves half a file.
    const std::string target = fPath.asMultibyte();
    const std::string temporary = awCacheTemporaryBeside(target);
    if (temporary.empty())
        return false;
    // The indent switch is library state shared with other users of libxml2, so its old value is
    // put back right after saving.
    const int indent = xmlIndentTreeOutput;
    xmlIndentTreeOutput = 1;
    const int written = xmlSaveFormatFile(temporary.c_str(), doc, 1);
    xmlIndentTreeOutput = indent;
    // Called after a failed save too, with the flag telling whether the temporary file is
    // complete; xmlSaveFormatFile returns -1 on error.
    return awCacheFinishTemporary(temporary, target, written >= 0);
}

// Accepts the child elements in any order and skips unknown ones; an absent element leaves its
// default, such as 250 ticks per frame. Channels and extra lines are appended, so a second read on
// the same object would add to the first. After false the fields may be partly filled.
bool awCacheDescriptionIO::readFile()
{
    const std::string path = fPath.asMultibyte();
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    const DocFree owner{doc};
    xmlNode* root = xmlDocGetRootElement(doc);
    // Other producers name the root after themselves: any "..._Cache_File" is a description.
    static const char kRootSuffix[] = "_Cache_File";
    // sizeof counts the terminator, hence the - 1. For "MyTool_Cache_File" the lengths are 17 and
    // 11, so the comparison starts at character 6; the length test below keeps that offset from
    // going below 0.
    const size_t suffix = sizeof kRootSuffix - 1;
    const size_t rootLength = root ? std::strlen(reinterpret_cast<const char*>(root->name)) : 0;
    if (!root || rootLength < suffix ||
        std::strcmp(reinterpret_cast<const char*>(root->name) + rootLength - suffix, kRootSuffix) != 0)
        return false;

    std::string value;
    for (xmlNode* node = root->children; node; node = node->next)
    {
        // Line breaks and comments between elements are nodes too.
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (named(node, "cacheType"))
        {
            if (!attribute(node, "Type", value))
                return false;
            if (value == "OneFilePerFrame")
                fCacheType = 2;
            else if (value == "OneFile")
                fCacheType = 1;
            else
                return false;
            // A missing Format is tolerated, unlike a missing Type.
            fFormat = awString::IString(attribute(node, "Format", value) ? value.c_str() : "mcc");
        }
        else if (named(node, "cacheVersion"))
        {
            if (!attribute(node, "Version", value))
                return false;
            fVersion = awString::IString(value.c_str());
        }
        else if (named(node, "Channels"))
        {
            for (xmlNode* channel = node->children; channel; channel = channel->next)
            {
                if (channel->type != XML_ELEMENT_NODE)
                    continue;
                // All seven attributes are required, and one missing rejects the whole
                // description. Their values are treated more loosely: an unfamiliar type name
                // becomes kUnknownData, and a sampling other than exactly "Regular" counts as
                // irregular.
                std::string type, interpretation, name, sampling, rate, start, end;
                if (!attribute(channel, "ChannelType", type) ||
                    !attribute(channel, "ChannelInterpretation", interpretation) ||
                    !attribute(channel, "ChannelName", name) || !attribute(channel, "SamplingType", sampling) ||
                    !attribute(channel, "SamplingRate", rate) || !attribute(channel, "StartTime", start) ||
                    !attribute(channel, "EndTime", end))
                    return false;
                addChannel(awString::IString(name.c_str(), awString::kUTF8), stringToChannelType(type.c_str()),
                           awString::IString(interpretation.c_str(), awString::kUTF8), sampling == "Regular" ? 0 : 1,
                           decimal(rate), decimal(start), decimal(end));
            }
        }
        else if (named(node, "time"))
        {
            if (!attribute(node, "Range", value))
                return false;
            // In "0-1000" the first number stops at the dash, and reading resumes one character
            // later.
            const char* p = nullptr;
            const int start = decimal(value.c_str(), &p);
            int end = 0;
            if (*p == '-')
                end = decimal(p + 1, &p);
            setStartEnd(start, end);
        }
        else if (named(node, "cacheTimePerFrame"))
        {
            if (!attribute(node, "TimePerFrame", value))
                return false;
            fTicksPerFrame = decimal(value);
            if (fTicksPerFrame <= 0) // every per-frame name and rate divides by it
                return false;
        }
        else if (named(node, "extra"))
        {
            // Null for an element without content; an empty line is stored then, so the count of
            // lines matches the elements.
            xmlChar* text = xmlNodeListGetString(doc, node->children, 1);
            fHeaderInfo.emplace_back(text ? reinterpret_cast<const char*>(text) : "", awString::kUTF8);
            xmlFree(text);
        }
    }
    return true;
}
