// DezWriterCollada: the materials of mesh nodes as "material" elements, each
// instantiating an "effect" with a "profile_COMMON" technique; file textures as
// "image" elements and as "texture" entries in the channels of the effects; the
// material binding of geometry instances; one primitive element per material.
// Materials, effects and images are written once per id.
#include "diviva/fileio/collada/dezwritercollada.h"

#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>

namespace diviva
{

namespace
{

using E = DezLayerElement;

// The texture layer element of each channel index.
const E::EType kMatLayerTypes[] = {E::eTextureAmbient,    E::eTextureDiffuse,  E::eTextureEmissive,
                                E::eTextureReflection, E::eTextureSpecular, E::eTextureTransparency};
// Indexed in step with kMatLayerTypes: the channel number picks the layer type from one table and
// the element name from the other, so both and the count must change together. The diffuse channel
// also appears as the literal 1 in ExportBindMaterial and ExportMaterialPrimitives.
const char* const kMatChannelNames[] = {"ambient", "diffuse", "emission", "reflective", "specular", "transparent"};
constexpr int kMatChannelCount = 6;

// The channels of a shading element in the order the schema gives them.
const char* const kMatChannelOrder[] = {"emission",     "ambient",     "diffuse",      "specular",
                                        "shininess",    "reflective",  "reflectivity", "transparent",
                                        "transparency", "index_of_refraction"};

// Gives an element's position in kMatChannelOrder. An element that is not listed gets 10, the size
// of the table, and so ranks behind the known channels.
int MatChannelRank(const xmlNode* element)
{
    for (int k = 0; k < static_cast<int>(std::size(kMatChannelOrder)); ++k)
        if (DAE_IsElementNamed(element, kMatChannelOrder[k]))
            return k;
    return static_cast<int>(std::size(kMatChannelOrder));
}

// A texture "wood" in channel 1 gives "wood-diffuse-Material". The polygons' symbol, the binding
// and the material made in ExportMeshTextures meet through this name, so it must be built here for
// all three. The channel indexes the table directly and has to lie between 0 and 5.
DezString MatDefaultMaterialName(const DezFileTexture* texture, int channel)
{
    return texture->GetNameWithoutNameSpacePrefix() + "-" + kMatChannelNames[channel] + "-Material";
}

// A byte a URI holds as it stands: letters, digits and the marks of paths.
bool MatUriByte(unsigned char c)
{
    // "%" is not in the list, so a percent sign that belongs to the path is itself encoded, as
    // "%25", and cannot be mistaken for the start of an escape.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~/:!$&'()*+,;=@", c) != nullptr;
}

// The path as a URI reference. An absolute path becomes a "file:///" URI (the first
// "|" made ":", a drive letter after the third slash, so that it is not read as a
// host); a relative one stays a relative reference, which readers resolve against the
// document's folder ("file://textures/x.png" would name the host "textures"). Every
// byte a URI cannot hold is written as "%" and two hexadecimal digits, and so is a
// ":" of a relative path, which would otherwise read as a scheme.
DezString MatFileUri(const char* path)
{
    std::string text(path ? path : "");
    const size_t bar = text.find('|');
    if (bar != std::string::npos)
        text[bar] = ':';
    // The cast matters for bytes above 127: where char is signed they are negative, and isalpha is
    // not defined for such values.
    const bool drive = text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
    const bool absolute = drive || (!text.empty() && (text[0] == '/' || text[0] == '\\'));
    std::string uri;
    if (absolute)
        uri = drive ? "file:///" : "file://";
    static const char kHex[] = "0123456789ABCDEF";
    for (const char byte : text)
    {
        const auto c = static_cast<unsigned char>(byte);
        // Zero is tested on its own because strchr also finds the terminating zero of the list it
        // searches. The ":" passes in an absolute path, where it follows the drive letter.
        if (c != 0 && MatUriByte(c) && (absolute || c != ':'))
            uri += byte;
        else
        {
            // The high four bits come first, then the low four: byte 195 is 12 * 16 + 3 and is
            // written as "%C3".
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return DezString(uri.c_str());
}

// A colour channel looked up by name: the colour times the factor; a missing factor
// counts as 1, a missing colour is the grey of its factor (0 when that is missing too).
DezDouble3 MatColorTimesFactor(const DezSurfaceMaterial* material, const char* colorName, const char* factorName)
{
    const DezProperty color = material->FindProperty(colorName);
    const DezProperty factor = material->FindProperty(factorName);
    if (!color.IsValid())
    {
        const double grey = factor.IsValid() ? factor.Get<double>() : 0.0;
        return DezDouble3(grey, grey, grey);
    }
    // A colour (0.8, 0.4, 0) with the factor 0.5 gives (0.4, 0.2, 0); without a factor the colour
    // comes back unchanged.
    const double f = factor.IsValid() ? factor.Get<double>() : 1.0;
    const DezDouble3 c = color.Get<DezDouble3>();
    return DezDouble3(c[0] * f, c[1] * f, c[2] * f);
}

// The counterpart of MatColorTimesFactor for lambert and phong surfaces, whose colours and factors
// are typed members, so no fallback for a missing one is needed.
DezDouble3 MatTimes(const DezDouble3& color, double factor)
{
    return DezDouble3(color[0] * factor, color[1] * factor, color[2] * factor);
}

// The sampler through which an effect's channels read an image: a "surface" parameter
// made from the image and a "sampler2D" parameter reading that surface, added once
// each, before the technique as the profile's content model orders them. A texture
// entry names the sampler, not the image.
DezString MatSamplerOf(xmlNode* profile, xmlNode* technique, const DezString& imageId)
{
    const DezString surfaceSid = imageId + "-surface";
    const DezString samplerSid = imageId + "-sampler";
    // The surface and the sampler are added together and share the image's id, so finding the
    // sampler is enough to know that both are there.
    for (xmlNode* child = profile->children; child; child = child->next)
        if (DAE_IsElementNamed(child, "newparam") && DAE_CompareAttributeValue(child, "sid", samplerSid.Buffer()))
            return samplerSid;
    xmlNode* surfaceParameter = xmlNewDocNode(profile->doc, nullptr, reinterpret_cast<const xmlChar*>("newparam"), nullptr);
    DAE_AddAttribute(surfaceParameter, "sid", surfaceSid);
    xmlNode* surface = DAE_AddChildElement(surfaceParameter, "surface");
    DAE_AddAttribute(surface, "type", "2D");
    DAE_AddChildElement(surface, "init_from", imageId);
    xmlNode* samplerParameter = xmlNewDocNode(profile->doc, nullptr, reinterpret_cast<const xmlChar*>("newparam"), nullptr);
    DAE_AddAttribute(samplerParameter, "sid", samplerSid);
    DAE_AddChildElement(DAE_AddChildElement(samplerParameter, "sampler2D"), "source", surfaceSid);
    // Each parameter goes directly before the technique, so the surface ends up ahead of the
    // sampler that names it, and the pair of a later image follows the pairs already present.
    xmlAddPrevSibling(technique, surfaceParameter);
    xmlAddPrevSibling(technique, samplerParameter);
    return samplerSid;
}

// The transparent colour in the "RGB_ZERO" mode, where the colour times "transparency"
// is the transparency of each channel. Its alpha is the average of the three channels:
// readers that take the transparency from the alpha whatever the mode (Blender among
// them) then see the same amount, and an opaque material (black) is opaque for all.
void MatAddTransparent(xmlNode* shading, const DezDouble3& color)
{
    xmlNode* transparent = DAE_AddChildElement(shading, "transparent");
    DAE_AddAttribute(transparent, "opaque", "RGB_ZERO");
    DezString text;
    for (int c = 0; c < 3; ++c)
        text += DezString(color[c]) + " ";
    // For the colour (0.2, 0.4, 0.6) the fourth number is 1.2 / 3, which is 0.4.
    text += DezString((color[0] + color[1] + color[2]) / 3.0);
    DAE_AddAttribute(DAE_AddChildElement(transparent, "color", text), "sid", "transparent");
}

// The channels written only when the material has them, by name.
void MatAddPresent(xmlNode* shading, const DezSurfaceMaterial* material, bool shininess, bool reflective)
{
    // Writes a colour channel if the material has the property and otherwise adds nothing. The
    // transparent colour takes a path of its own because it needs the "opaque" attribute and an
    // alpha.
    const auto color = [&](const char* channel, const char* name, bool transparent) {
        const DezProperty property = material->FindProperty(name);
        if (!property.IsValid())
            return;
        if (transparent)
            MatAddTransparent(shading, property.Get<DezDouble3>());
        else
            DAE_AddParameter(shading, channel, property.Get<DezDouble3>());
    };
    const auto number = [&](const char* channel, const char* name) {
        const DezProperty property = material->FindProperty(name);
        if (property.IsValid())
            DAE_AddParameter(shading, channel, property.Get<double>());
    };
    // Children are appended as they come, so these calls must keep the order of kMatChannelOrder.
    // The two flags let the "constant" shading leave out shininess and the reflective colour.
    if (shininess)
        number("shininess", DezSurfaceMaterial::sShininess);
    if (reflective)
        color("reflective", DezSurfaceMaterial::sReflection, false);
    number("reflectivity", DezSurfaceMaterial::sReflectionFactor);
    color("transparent", DezSurfaceMaterial::sTransparentColor, true);
    number("transparency", DezSurfaceMaterial::sTransparencyFactor);
}

} // namespace

// Gives the element name of a channel index, or "INVALID" when the index is outside 0 to 5.
void DezWriterCollada::GetColladaName(int index, DezString& name)
{
    name = index >= 0 && index < kMatChannelCount ? kMatChannelNames[index] : "INVALID";
}

// Ties the material symbols used by the polygons to the materials of the library. Symbol and
// target come from the same name, which must equal the one that ExportMaterialPrimitives passes to
// ExportPolygons. Nothing is added when layer 0 is missing or has neither materials nor diffuse
// textures.
void DezWriterCollada::ExportBindMaterial(xmlNode* instance, const DezNode* node, DezGeometry* geometry)
{
    const DezLayer* layer = geometry->GetLayer(0);
    if (!layer)
        return;
    // The node's materials count only when layer 0 has a material element.
    // ExportMaterialPrimitives applies the same rule, so that polygons and bindings agree.
    const int materials = layer->GetMaterials() ? node->GetMaterialCount() : 0;
    const DezLayerElementTexture* textures = layer->GetTextures(E::eTextureDiffuse);
    const int textureCount = textures ? textures->GetDirectArray().GetCount() : 0;
    if (materials == 0 && textureCount == 0)
        return;
    xmlNode* bindMaterial = DAE_AddChildElement(instance, "bind_material");
    xmlNode* technique = DAE_AddChildElement(bindMaterial, "technique_common");
    // A default material the textures' export connected to the node is bound once.
    std::unordered_set<std::string> symbols;
    const auto bind = [&](const DezString& name) {
        if (!symbols.insert(name.Buffer()).second)
            return;
        xmlNode* element = DAE_AddChildElement(technique, "instance_material");
        DAE_AddAttribute(element, "symbol", name);
        DAE_AddAttribute(element, "target", URL(name));
    };
    // Only a texture set to use a default material needs a binding of its own. The others are
    // entered in the effects of the node's materials, which the second loop binds.
    for (int g = 0; g < textureCount; ++g)
    {
        DezTexture* texture = textures->GetDirectArray().GetAt(g);
        if (texture && texture->Is<DezFileTexture>() &&
            static_cast<DezFileTexture*>(texture)->GetMaterialUse() == DezFileTexture::eDefaultMaterial)
            bind(MatDefaultMaterialName(static_cast<DezFileTexture*>(texture), 1));
    }
    for (int j = 0; j < materials; ++j)
        if (const DezSurfaceMaterial* material = node->GetMaterial(j))
            bind(material->GetNameWithoutNameSpacePrefix());
    // The schema wants at least one binding in a technique.
    if (!technique->children)
    {
        // xmlFreeNode frees the node and its children but does not take it out of its parent's
        // list, so the unlinking has to come first.
        xmlUnlinkNode(bindMaterial);
        xmlFreeNode(bindMaterial);
    }
}

// Writes the primitives of the mesh, one call of ExportPolygons per material, along with the
// materials themselves, and then the textures. Diffuse textures that use a default material get a
// primitive under that material's name first.
bool DezWriterCollada::ExportMaterialPrimitives(xmlNode* meshElement, DezMesh& mesh, const DezString& base,
                                                const DezNode* node)
{
    const DezLayer* layer = mesh.GetLayer(0);
    const DezLayerElementMaterial* materialElement = layer ? layer->GetMaterials() : nullptr;
    const int materials = materialElement ? node->GetMaterialCount() : 0;
    if (const DezLayerElementTexture* textures = layer ? layer->GetTextures(E::eTextureDiffuse) : nullptr)
        for (int g = 0; g < textures->GetDirectArray().GetCount(); ++g)
        {
            DezTexture* texture = textures->GetDirectArray().GetAt(g);
            if (texture && texture->Is<DezFileTexture>() &&
                static_cast<DezFileTexture*>(texture)->GetMaterialUse() == DezFileTexture::eDefaultMaterial)
                ExportPolygons(meshElement, mesh, base, MatDefaultMaterialName(static_cast<DezFileTexture*>(texture), 1));
        }
    if (materials == 0)
        ExportPolygons(meshElement, mesh, base);
    else
    {
        // The polygons of each material, sorted once. With more than one material the
        // material element decides; an all-same element gives every polygon to its material.
        std::vector<std::vector<int>> chosen(static_cast<size_t>(materials));
        // With a single material the index array is not consulted: no lists are built, and
        // ExportPolygons gets a null list instead of a choice of polygons.
        const bool split = materials > 1;
        if (split)
        {
            const auto& indices = materialElement->GetIndexArray();
            const int polygons = mesh.GetPolygonCount();
            if (materialElement->GetMappingMode() == E::eAllSame)
            {
                // An empty index array gives -1, which fails the range test, so no polygon is
                // assigned.
                const int m = indices.GetCount() > 0 ? indices.GetAt(0) : -1;
                if (m >= 0 && m < materials)
                    for (int p = 0; p < polygons; ++p)
                        chosen[static_cast<size_t>(m)].push_back(p);
            }
            else
            {
                // A polygon beyond the index array, or one whose index names no material of the
                // node, lands in no list. With two materials, the indices 0, 1, 0, 5 give the
                // lists 0, 2 and 1, and polygon 3 is in neither.
                const int count = std::min(indices.GetCount(), polygons);
                for (int p = 0; p < count; ++p)
                {
                    const int m = indices.GetAt(p);
                    if (m >= 0 && m < materials)
                        chosen[static_cast<size_t>(m)].push_back(p);
                }
            }
        }
        for (int j = 0; j < materials; ++j)
        {
            DezSurfaceMaterial* material = node->GetMaterial(j);
            const DezString name = material ? material->GetNameWithoutNameSpacePrefix() : DezString();
            // An empty material slot still gets its primitive, with an empty name, so that the
            // polygons assigned to it are written.
            ExportPolygons(meshElement, mesh, base, name, split ? &chosen[static_cast<size_t>(j)] : nullptr);
            if (material)
                ExportMaterial(material);
        }
    }
    // Textures come last because this call may connect new default materials to the node, which
    // would alter the material list that the loops above go through by index.
    mStatusFlag = ExportMeshTextures(&mesh);
    return mStatusFlag;
}

// Writes a material and its effect, or returns the element written earlier. The name without its
// namespace is the id, so materials that share that name share the first one's element.
xmlNode* DezWriterCollada::ExportMaterial(DezSurfaceMaterial* material)
{
    if (!material)
        return nullptr;
    const DezString name = material->GetNameWithoutNameSpacePrefix();
    if (xmlNode* written = FindWritten(eMaterials, name))
        return written;
    xmlNode* element = NewElement("material");
    if (!element)
        return nullptr;
    DAE_AddAttribute(element, "id", name);
    DAE_AddAttribute(element, "name", name);
    // The id was just found to be free, so AddWritten keeps this very element and the pointer
    // stays valid. From here on the library's tree owns it, and the children are added in place.
    AddWritten(eMaterials, element);
    xmlNode* instance = DAE_AddChildElement(element, "instance_effect");
    // The url must name the id that ExportEffect gets at the end of this function:
    // AddMaterialTextureInput later follows it from the material to the effect.
    DAE_AddAttribute(instance, "url", URL(name + "-fx"));

    const DezObject* implementation = material->GetImplementation(0);
    if (implementation && implementation->Is<DezImplementation>() &&
        static_cast<const DezImplementation*>(implementation)->Language.Get() == "CGFX")
        if (const DezBindingTable* table = static_cast<const DezImplementation*>(implementation)->GetRootTable())
            for (size_t e = 0; e < table->GetEntryCount(); ++e)
            {
                // Each entry of the shader's binding table sets one parameter: the destination is
                // the parameter's name in the effect, and the source is the property that supplies
                // the value. If the property is not found, the "setparam" stays without a value.
                const DezBindingTableEntry& entry = table->GetEntry(e);
                xmlNode* setparam = DAE_AddChildElement(instance, "setparam");
                DAE_AddAttribute(setparam, "ref", entry.GetDestination());
                ExportPropertyValue(material->FindPropertyHierarchical(entry.GetSource()), setparam);
            }
    ExportEffect(material, name + "-fx");
    return element;
}

// Chooses the shading element. A lambert or phong surface is recognised by its class; otherwise
// the shading model's name selects "constant" or "blinn", then a CGFX implementation is looked
// for, and whatever remains is written as "phong" from properties found by name.
xmlNode* DezWriterCollada::ExportEffect(DezSurfaceMaterial* material, const DezString& id)
{
    if (xmlNode* written = FindWritten(eEffects, id))
        return written;
    xmlNode* effect = NewElement("effect");
    DAE_AddAttribute(effect, "id", id);
    DAE_AddAttribute(effect, "name", material->GetNameWithoutNameSpacePrefix());
    AddWritten(eEffects, effect);
    xmlNode* technique = DAE_AddChildElement(DAE_AddChildElement(effect, "profile_COMMON"), "technique");
    DAE_AddAttribute(technique, "sid", "standard");

    if (material->Is<DezSurfaceLambert>())
    {
        const auto* lambert = static_cast<const DezSurfaceLambert*>(material);
        // Phong is tested inside the lambert branch, which counts on a phong surface being a
        // lambert one as well. The channels both share are then written by the same lines.
        const auto* phong = material->Is<DezSurfacePhong>() ? static_cast<const DezSurfacePhong*>(material) : nullptr;
        xmlNode* shading = DAE_AddChildElement(technique, phong ? "phong" : "lambert");
        DAE_AddParameter(shading, "emission", MatTimes(lambert->Emissive.Get(), lambert->EmissiveFactor.Get()));
        DAE_AddParameter(shading, "ambient", MatTimes(lambert->Ambient.Get(), lambert->AmbientFactor.Get()));
        DAE_AddParameter(shading, "diffuse", MatTimes(lambert->Diffuse.Get(), lambert->DiffuseFactor.Get()));
        if (phong)
        {
            DAE_AddParameter(shading, "specular", MatTimes(phong->Specular.Get(), phong->SpecularFactor.Get()));
            DAE_AddParameter(shading, "shininess", phong->Shininess.Get());
            // Unlike the colours above, the reflection colour is not multiplied by its factor: the
            // factor has a channel of its own, and applying it here would count it twice. The
            // transparent colour and "transparency" are handled the same way.
            DAE_AddParameter(shading, "reflective", phong->Reflection.Get());
            DAE_AddParameter(shading, "reflectivity", phong->ReflectionFactor.Get());
        }
        MatAddTransparent(shading, lambert->TransparentColor.Get());
        DAE_AddParameter(shading, "transparency", lambert->TransparencyFactor.Get());
        return effect;
    }

    using M = DezSurfaceMaterial;
    const DezString model = material->ShadingModel.Get();
    const auto emission = [&](xmlNode* shading) {
        DAE_AddParameter(shading, "emission", MatColorTimesFactor(material, M::sEmissive, M::sEmissiveFactor));
    };
    // Shared by "blinn" and the final "phong". The four colours are written in any case, black
    // when the material has neither colour nor factor, and the remaining channels only when their
    // properties exist.
    const auto lit = [&](xmlNode* shading) {
        emission(shading);
        DAE_AddParameter(shading, "ambient", MatColorTimesFactor(material, M::sAmbient, M::sAmbientFactor));
        DAE_AddParameter(shading, "diffuse", MatColorTimesFactor(material, M::sDiffuse, M::sDiffuseFactor));
        DAE_AddParameter(shading, "specular", MatColorTimesFactor(material, M::sSpecular, M::sSpecularFactor));
        MatAddPresent(shading, material, true, true);
    };
    if (model == "constant")
    {
        xmlNode* shading = DAE_AddChildElement(technique, "constant");
        emission(shading);
        MatAddPresent(shading, material, false, false);
        return effect;
    }
    if (model == "blinn")
    {
        lit(DAE_AddChildElement(technique, "blinn"));
        return effect;
    }
    const DezObject* implementation = material->GetDefaultImplementation();
    if (implementation && implementation->Is<DezImplementation>() &&
        static_cast<const DezImplementation*>(implementation)->Language.Get() == "CGFX")
    {
        // The technique gets an empty shading element; the look of the material is left to the
        // shader file named in the "extra" element below.
        DAE_AddChildElement(technique, "constant");
        DezString url;
        if (const DezBindingTable* table = static_cast<const DezImplementation*>(implementation)->GetRootTable())
        {
            // The absolute address is preferred and the relative one used when it is empty.
            // Without a binding table the url stays empty, and the import is written all the same.
            url = table->DescAbsoluteURL.Get();
            if (url.IsEmpty())
                url = table->DescRelativeURL.Get();
        }
        xmlNode* extra = DAE_AddChildElement(effect, "extra");
        DAE_AddAttribute(extra, "type", "import");
        xmlNode* import = DAE_AddChildElement(DAE_AddTechnique(extra, "NVIDIA_FXCOMPOSER"), "import");
        DAE_AddAttribute(import, "url", url);
        DAE_AddAttribute(import, "compiler_options", "");
        DAE_AddAttribute(import, "profile", DezPathUtils::GetExtensionName(url.Buffer()));
        return effect;
    }
    lit(DAE_AddChildElement(technique, "phong"));
    return effect;
}

// Writes a property's value as a child named after its type. A file texture connected to the
// property takes precedence over the stored value, and only the first such texture is used. An
// invalid property or a type not listed here leaves the element unchanged.
void DezWriterCollada::ExportPropertyValue(const DezProperty& property, xmlNode* element)
{
    if (!property.IsValid())
        return;
    const DezCriteria files = DezCriteria::ObjectType(DezFileTexture::ClassId);
    if (property.GetSrcObjectCount(files) > 0)
    {
        xmlNode* surface = DAE_AddChildElement(element, "surface");
        DAE_AddAttribute(surface, "type", "2D");
        // ExportImage both writes the image, if it is not in its library yet, and returns the id
        // that belongs here.
        DAE_AddChildElement(surface, "init_from",
                            ExportImage(static_cast<DezFileTexture*>(property.GetSrcObject(files, 0))));
        return;
    }
    const DezDataType type = property.GetPropertyDataType();
    if (type == DezIntDT)
        DAE_AddChildElement(element, "int", DezString(property.Get<int>()));
    else if (type == DezDouble3DT)
    {
        const DezDouble3 v = property.Get<DezDouble3>();
        DAE_AddChildElement(element, "float3", DezString(v[0]) + " " + DezString(v[1]) + " " + DezString(v[2]));
    }
    else if (type == DezFloatDT)
        DAE_AddChildElement(element, "float", static_cast<double>(property.Get<float>()));
    else if (type == DezTransformMatrixDT)
    {
        DezAMatrix matrix;
        // The value is read as a plain 4x4 matrix and assigned through the base class, because it
        // is a DezAMatrix that is handed to ToString.
        static_cast<DezDouble4x4&>(matrix) = property.Get<DezDouble4x4>();
        DAE_AddChildElement(element, "float4x4", ToString(matrix));
    }
    else if (type == DezStringDT)
        DAE_AddChildElement(element, "string", property.Get<DezString>());
}

// Returns the image's id whether it is written now or was written before. The id comes from the
// texture's name and not from its file: "wood" gives "wood-image", so textures with the same name
// share one image.
DezString DezWriterCollada::ExportImage(DezFileTexture* texture)
{
    const DezString name = texture->GetNameWithoutNameSpacePrefix();
    const DezString id = name + "-image";
    if (!FindWritten(eImages, id))
    {
        xmlNode* image = NewElement("image");
        DAE_AddAttribute(image, "id", id);
        DAE_AddAttribute(image, "name", name);
        DAE_AddChildElement(image, "init_from", MatFileUri(texture->GetFileName()));
        AddWritten(eImages, image);
    }
    return id;
}

// Builds the entry without attaching it; AddMaterialTextureInput places it in a channel. The layer
// number selects the texture coordinates, so a texture of layer 1 reads "CHANNEL1", and the same
// number ends the sids of the wrap settings.
xmlNode* DezWriterCollada::ExportTexture(DezFileTexture* texture, const DezString& sampler, int layer)
{
    const DezString number(layer);
    xmlNode* entry = NewElement("texture");
    DAE_AddAttribute(entry, "texture", sampler);
    DAE_AddAttribute(entry, "texcoord", DezString("CHANNEL") + number);
    xmlNode* technique = DAE_AddTechnique(DAE_AddChildElement(entry, "extra"), "MAYA");
    xmlNode* wrapU =
        DAE_AddChildElement(technique, "wrapU", DezString(texture->GetWrapModeU() == DezTexture::eClamp ? "FALSE" : "TRUE"));
    DAE_AddAttribute(wrapU, "sid", DezString("wrapU") + number);
    xmlNode* wrapV =
        DAE_AddChildElement(technique, "wrapV", DezString(texture->GetWrapModeV() == DezTexture::eClamp ? "FALSE" : "TRUE"));
    DAE_AddAttribute(wrapV, "sid", DezString("wrapV") + number);
    // Two values are told apart here: eTranslucent gives "NONE" and any other blend mode gives
    // "ADD".
    DAE_AddChildElement(technique, "blend_mode",
                        DezString(texture->GetBlendMode() == DezTexture::eTranslucent ? "NONE" : "ADD"));
    return entry;
}

// Puts a texture into one channel of the effect behind a material, going from the material over
// its "instance_effect" to the effect, profile, technique and shading element. A missing instance
// or effect is an error and returns false, which makes ExportMeshTextures stop. The other
// obstacles warn and return true, so that the export goes on without this texture.
bool DezWriterCollada::AddMaterialTextureInput(xmlNode* material, DezFileTexture* texture, const DezString& imageId,
                                               int layer, int channel)
{
    const DezString skipped = DezString(".") + " Could not export texture " + imageId + ".";
    xmlNode* instance = DAE_FindChildElementByTag(material, "instance_effect");
    if (!instance)
    {
        AddNotificationError(DezString("could not find instance effect in material node ") +
                             DAE_GetElementAttributeValue(material, "name") + skipped);
        return false;
    }
    const DezString url = DAE_GetElementAttributeValue(instance, "url");
    // The url is a reference beginning with "#", while mWritten is keyed by the bare id, so the
    // mark is taken off before the lookup.
    xmlNode* effect = FindWritten(eEffects, url.Buffer()[0] == '#' ? DezString(url.Buffer() + 1) : url);
    if (!effect)
    {
        AddNotificationError(DezString("could not find library effect ") + url + skipped);
        return false;
    }
    xmlNode* profile = DAE_FindChildElementByTag(effect, "profile_COMMON");
    if (!profile)
    {
        AddNotificationWarning(DezString("Could not find common profile in library effect ") + url + skipped);
        return true;
    }
    xmlNode* technique = DAE_FindChildElementByTag(profile, "technique");
    if (!technique)
    {
        AddNotificationWarning(DezString("Could not find technique in library effect ") + url + skipped);
        return true;
    }
    xmlNode* shading = nullptr;
    // The first of the three that exists is used. An effect shaded as "constant" has none of them,
    // so its texture is reported and skipped.
    for (const char* model : {"phong", "lambert", "blinn"})
        if (!shading)
            shading = DAE_FindChildElementByTag(technique, model);
    if (!shading)
    {
        AddNotificationWarning(DezString("Could not find phong node in library effect ") + url + skipped);
        return true;
    }
    // The sampler is added only now that a shading element is known to exist, so the early returns
    // above leave the effect as it was.
    const DezString sampler = MatSamplerOf(profile, technique, imageId);
    DezString name;
    GetColladaName(channel, name);
    xmlNode* element = DAE_FindChildElementByTag(shading, name.Buffer());
    if (!element)
    {
        // A lambert has no specular channel in the schema.
        if (DAE_IsElementNamed(shading, "lambert") && name == "specular")
        {
            AddNotificationWarning(DezString("A lambert effect has no specular channel: ") + url + skipped);
            return true;
        }
        // The new channel goes where the schema orders it.
        element = NewElement(name.Buffer());
        // Finds the last child that ranks below the new channel. In a lambert holding "emission",
        // "ambient", "diffuse", "transparent" and "transparency", a new "reflective" has rank 5
        // and goes after "diffuse", which has rank 2 and is followed by rank 7.
        const int rank = MatChannelRank(element);
        xmlNode* after = nullptr;
        for (xmlNode* child = shading->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE && MatChannelRank(child) < rank)
                after = child;
        // Without a lower-ranked child the new channel goes to the front. That needs a sibling to
        // stand before, so an empty shading element is a case of its own.
        if (after)
            xmlAddNextSibling(after, element);
        else if (shading->children)
            xmlAddPrevSibling(shading->children, element);
        else
            xmlAddChild(shading, element);
    }
    // The first texture in a channel stays. Meeting the same sampler again is normal when a
    // material is shared, for instance by several polygons, layers or meshes, and passes silently;
    // a different one is reported and left out.
    for (xmlNode* child = element->children; child; child = child->next)
        if (DAE_IsElementNamed(child, "texture"))
        {
            if (!DAE_CompareAttributeValue(child, "texture", sampler.Buffer()))
                AddNotificationWarning(DezString("A channel holds one texture: ") + name + " of " + url + skipped);
            return true;
        }
    xmlAddChild(element, ExportTexture(texture, sampler, layer));
    // The schema gives a channel either a colour or a texture, so the colour that ExportEffect
    // wrote has to go once the texture is in place.
    if (xmlNode* color = DAE_FindChildElementByTag(element, "color"))
    {
        xmlUnlinkNode(color);
        xmlFreeNode(color);
    }
    return true;
}

// Goes through each layer and its six texture channels, writes the image of each file texture,
// works out which materials the texture lies on and enters it in their effects. Returns false at
// the first error; textures that are not file textures are only reported. Material indices refer
// to the first node that holds the mesh.
bool DezWriterCollada::ExportMeshTextures(DezMesh* mesh)
{
    DezNode* node = mesh->GetNode(0);
    const DezString where = node ? DezString(" in mesh for node ") + node->GetName() + "." : DezString();
    DezArray<DezTexture*> sceneTextures;
    DezArray<DezSurfaceMaterial*> sceneMaterials;
    // The scene's lists are gathered on first use, since only references by index need them. The
    // flags are kept apart from the arrays because a list that has been filled may still be empty.
    bool sceneTexturesFilled = false, sceneMaterialsFilled = false;

    // The default material of a texture: made once, connected to the node.
    const auto defaultMaterial = [&](DezFileTexture* texture, int channel) {
        const DezString name = MatDefaultMaterialName(texture, channel);
        DezSurfaceMaterial* material = nullptr;
        // The node's materials are searched by name first, so a texture met again finds the
        // material that an earlier pass connected. Without a node, a new material is made and
        // stays unconnected.
        if (node)
            for (int m = 0; m < node->GetMaterialCount() && !material; ++m)
                if (DezSurfaceMaterial* candidate = node->GetMaterial(m))
                    if (candidate->GetNameWithoutNameSpacePrefix() == name)
                        material = candidate;
        if (!material)
        {
            material = DezSurfaceMaterial::Create(&mManager, name.Buffer());
            if (node)
                node->AddMaterial(material);
        }
        return material;
    };
    const auto nodeMaterial = [&](int index) { return node ? node->GetMaterial(index) : nullptr; };
    const auto sceneMaterial = [&](int index) -> DezSurfaceMaterial* {
        if (!sceneMaterialsFilled)
        {
            mScene->FillMaterialArray(sceneMaterials);
            sceneMaterialsFilled = true;
        }
        // When the scene lists no materials, the index is applied to the node's own list instead.
        // Otherwise an index outside the scene's list gives null, which the loop over collected
        // skips.
        if (sceneMaterials.GetCount() == 0)
            return nodeMaterial(index);
        return index >= 0 && index < sceneMaterials.GetCount() ? sceneMaterials[index] : nullptr;
    };
    // Turns an entry of a material element into a material. With eDirect the entry is itself the
    // node's material index; with eIndexToDirect it goes through the index array, so with indices
    // 2, 0 entry 0 means the node's material 2. The remaining modes take the index into the
    // scene's list. An entry beyond the index array gives null.
    const auto byReference = [&](const DezLayerElementMaterial* element, int entry) -> DezSurfaceMaterial* {
        const auto& indices = element->GetIndexArray();
        switch (element->GetReferenceMode())
        {
        case E::eDirect:
            return nodeMaterial(entry);
        case E::eIndexToDirect:
            return entry < indices.GetCount() ? nodeMaterial(indices.GetAt(entry)) : nullptr;
        default:
            return entry < indices.GetCount() ? sceneMaterial(indices.GetAt(entry)) : nullptr;
        }
    };

    for (int i = 0; i < mesh->GetLayerCount(); ++i)
        for (int t = 0; t < kMatChannelCount; ++t)
        {
            const DezLayerElementTexture* element = mesh->GetLayer(i)->GetTextures(kMatLayerTypes[t]);
            if (!element)
                continue;
            const bool indexed = element->GetReferenceMode() == E::eIndex;
            if (indexed && !sceneTexturesFilled)
            {
                mScene->FillTextureArray(sceneTextures);
                sceneTexturesFilled = true;
            }
            // With eIndex the texture numbers refer to the scene, so g runs over the scene's
            // textures; otherwise it runs over the element's own array. The comparison of polygon
            // indices with g further down depends on this choice.
            const int count = indexed ? sceneTextures.GetCount() : element->GetDirectArray().GetCount();
            for (int g = 0; g < count; ++g)
            {
                DezTexture* entry = indexed ? sceneTextures[g] : element->GetDirectArray().GetAt(g);
                if (!entry || !entry->Is<DezFileTexture>())
                {
                    AddNotificationWarning(DezString("Could not find texture ") + DezString(g) + " of layer " +
                                           DezString(i) + where);
                    continue;
                }
                auto* texture = static_cast<DezFileTexture*>(entry);
                const DezString imageId = ExportImage(texture);

                std::vector<DezSurfaceMaterial*> collected;
                const DezLayerElementMaterial* materials = nullptr;
                // Looks for the nearest material element at or below the texture's layer: a
                // texture on layer 2 takes the materials of layer 2, or else those of layer 1, or
                // else those of layer 0.
                for (int l = i; l >= 0 && !materials; --l)
                    materials = mesh->GetLayer(l)->GetMaterials();
                // A texture that asks for a default material, or that has no material element to
                // lie on, gets a material of its own. When either mapping is all-same, the first
                // entry speaks for the whole mesh.
                if (texture->GetMaterialUse() == DezFileTexture::eDefaultMaterial || !materials)
                    collected.push_back(defaultMaterial(texture, t));
                else if (materials->GetMappingMode() == E::eAllSame || element->GetMappingMode() == E::eAllSame)
                    collected.push_back(byReference(materials, 0));
                else if (materials->GetMappingMode() == E::eByPolygon)
                {
                    // Each material once, in the order of its first polygon: a texture
                    // entry already in a channel is not added again.
                    std::unordered_set<DezSurfaceMaterial*> seen;
                    const auto& textureIndices = element->GetIndexArray();
                    const bool direct = element->GetReferenceMode() == E::eDirect;
                    for (int k = 0; k < mesh->GetPolygonCount(); ++k)
                    {
                        // Unless the element is direct, only polygons that show texture g count.
                        // With texture indices 0, 1, 1 and materials 0, 0, 1 on three polygons,
                        // texture 0 goes to material 0, and texture 1 to materials 0 and 1.
                        if (!direct && (k >= textureIndices.GetCount() || textureIndices.GetAt(k) != g))
                            continue;
                        DezSurfaceMaterial* material = byReference(materials, k);
                        if (material && seen.insert(material).second)
                            collected.push_back(material);
                    }
                }
                else
                {
                    AddNotificationWarning(DezString("Mapping mode not supported for textures: ") +
                                           DezString(static_cast<int>(element->GetMappingMode())));
                    // For other mappings no material is worked out per polygon; the node's first
                    // material takes the texture. A node without materials, or no node at all,
                    // ends the export of textures with an error.
                    if (!node || node->GetMaterialCount() == 0)
                    {
                        AddNotificationError(DezString("Could not find a material to export the texture ") +
                                             DezString(g) + " of layer " + DezString(i) +
                                             (node ? DezString(" in mesh ") + node->GetName() + "." : DezString()));
                        return false;
                    }
                    collected.push_back(node->GetMaterial(0));
                }
                for (DezSurfaceMaterial* material : collected)
                {
                    if (!material)
                        continue;
                    // For a material already written this returns the earlier element; for a
                    // default material made just above it writes the material and its effect.
                    // Either way AddMaterialTextureInput finds an effect to work on.
                    xmlNode* materialElement = ExportMaterial(material);
                    if (!materialElement)
                        return false;
                    mStatusFlag = AddMaterialTextureInput(materialElement, texture, imageId, i, t);
                    if (!mStatusFlag)
                        return false;
                }
            }
        }
    return true;
}

// Writes the first count materials of the mesh's first node, without polygons or textures. Returns
// false when there is no mesh or no node; an empty material slot is passed over by ExportMaterial.
bool DezWriterCollada::ExportMeshMaterials(DezMesh* mesh, int count)
{
    DezNode* node = mesh ? mesh->GetNode(0) : nullptr;
    if (!node)
        return false;
    for (int j = 0; j < count; ++j)
        ExportMaterial(node->GetMaterial(j));
    return true;
}

} // namespace diviva
