// XML reading on arbitrary bytes: the buffer parse, the whole-tree walk and the
// attribute getters must never crash, read out of bounds or leak, whatever the text
// (entities and DTDs included, which are never loaded from outside).
#include "diviva/sceneutils/dezxmlutils.h"

#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace diviva;

namespace
{

bool Visit(xmlNode* node, void* data)
{
    auto& count = *static_cast<int*>(data);
    ++count;
    if (node->type == XML_ELEMENT_NODE)
    {
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
        {
            const char* name = reinterpret_cast<const char*>(attribute->name);
            (void)XmlHelper::hasProp(node, name);
            (void)XmlHelper::getStringProp(node, name, "");
            (void)XmlHelper::getFloatProp(node, name, 0.0f);
            (void)XmlHelper::getIntProp(node, name, 0);
            (void)XmlHelper::getBoolProp(node, name, false);
        }
        (void)XmlHelper::findFirstChild(node, "a");
    }
    return count < 100000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int options = (size > 0 ? data[0] : 0) & (XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR);
    xmlNode* root = XmlHelper::getBufferRootNode(text.c_str(), options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!root)
        return 0;
    int count = 0;
    XmlHelper::recurseRead(root, Visit, &count);
    (void)XmlHelper::findFirstNode(root, "b");
    XmlHelper::freeXmlDoc(root);
    return 0;
}
