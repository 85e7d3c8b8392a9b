// DezReaderCollada: materials, effects, textures and images, and the material binding
// of geometry instances. A material and the effect it instantiates are one object:
// the effect makes a Lambert or Phong material (or a CgFX material for the NVIDIA FX
// Composer import), the material names it. Images become file textures; every
// reference to one image returns the same texture.
#include "diviva/fileio/collada/dezreadercollada.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezentryview.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>

namespace diviva
{

namespace
{

// libxml2 stores names as unsigned xmlChar bytes; the cast lets the C string functions and the
// message texts take them.
const char* MatTag(const xmlNode* element)
{
    return reinterpret_cast<const char*>(element->name);
}

// Ignores case, so a shading model written as "Phong" or "LAMBERT" is still recognised by
// ImportEffect.
bool MatNamedNoCase(const xmlNode* element, const char* tag)
{
    return strcasecmp(MatTag(element), tag) == 0;
}

DezString MatUpper(const DezString& text)
{
    // Works on a std::string copy, leaving the argument as it was. The unsigned char cast in the
    // loop is needed because std::toupper is undefined for negative char values, which UTF-8 bytes
    // can be.
    std::string upper(text.Buffer());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return DezString(upper.c_str());
}

// The first whitespace-delimited word of a child element's text; empty without one.
DezString MatChildWord(const xmlNode* parent, const char* tag)
{
    DezString word;
    DAE_GetElementContent(DAE_FindChildElementByTag(parent, tag), word);
    return word;
}

// The element's whole text without surrounding white space.
DezString MatText(const xmlNode* element)
{
    // Unlike MatChildWord this keeps the white space inside the text, so a file path such as "my
    // maps/wood.png" arrives in one piece.
    ElementContentAccessor content(element);
    const char* text = content.GetCursor();
    if (!text)
        return DezString();
    std::string_view view(text);
    const size_t first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return DezString();
    // The length counts both end characters: for " a b\n" the first is at 1 and the last at 3, so
    // 3 characters, "a b", are kept. The npos test above guarantees that a last character exists.
    view = view.substr(first, view.find_last_not_of(" \t\r\n") - first + 1);
    return DezString(std::string(view).c_str());
}

bool MatIsColor(const DezProperty& property)
{
    // SetProperty uses the property's data type, not the element's name, to decide whether to read
    // a colour or a single number. A property of neither type is left untouched.
    return property.GetPropertyDataType().GetType() == eDezDouble3;
}

bool MatIsDouble(const DezProperty& property)
{
    return property.GetPropertyDataType().GetType() == eDezDouble;
}

// The first three numbers of the child's text as a colour of the property.
void MatSetColor(DezProperty& property, const xmlNode* valueElement)
{
    // Without a value element the property keeps the value it already has; it is not reset to
    // black.
    if (!valueElement)
        return;
    // Colours are read as four numbers, but the property holds three, so the alpha is dropped
    // here. ImportTransparent reads the alpha of a transparent colour by itself.
    DezDouble4 color(0, 0, 0, 1);
    DAE_GetElementContent(valueElement, color);
    property.Set(DezDouble3(color[0], color[1], color[2]));
}

void MatSetDouble(DezProperty& property, const xmlNode* valueElement)
{
    if (!valueElement)
        return;
    double value = 0.0;
    DAE_GetElementContent(valueElement, value);
    property.Set(value);
}

} // namespace

// Fills the list that BeginPolygonMaterials and PrimitiveMaterialIndex use to turn a primitive's
// symbol into a material index of the node. It returns false only for a null argument; an instance
// without a binding is a success that leaves the list as it came.
bool DezReaderCollada::ConnectMaterialsToNode(DezNode* node, xmlNode* instance, MaterialBindings& materials)
{
    if (!node || !instance)
        return false;
    xmlNode* bind = DAE_FindChildElementByTag(instance, "bind_material");
    xmlNode* technique = DAE_FindChildElementByTag(bind, "technique_common");
    // The common technique is preferred; a plain "technique" element is read only in its absence.
    if (!technique)
        technique = DAE_FindChildElementByTag(bind, "technique");
    if (!technique)
        return true;
    // Old materials go only once a technique was found, so an instance without one leaves the
    // node's materials alone. It must happen before the loop, because the indices recorded there
    // refer to the node's list as it is being filled.
    node->RemoveAllMaterials();
    for (xmlNode* child = technique->children; child; child = child->next)
    {
        if (!DAE_IsElementNamed(child, "instance_material"))
            continue;
        const DezString symbol = DAE_GetElementAttributeValue(child, "symbol");
        DezObject* object = GetLibrary(eMaterials, DAE_GetIDFromTargetAttribute(child));
        // A target that is missing or is no surface material leaves its symbol unbound, and
        // polygons using that symbol then fall back to index 0 in PrimitiveMaterialIndex.
        if (!object || !object->Is<DezSurfaceMaterial>())
            continue;
        // Several symbols may bind one material: polygons refer to the node's index of it.
        const int index = node->AddMaterial(static_cast<DezSurfaceMaterial*>(object));
        if (index >= 0)
            materials.push_back({symbol, index});
    }
    return true;
}

// Prepares the material element of the mesh's first layer, creating the layer and the element if
// needed. The result tells the caller whether it still has to add one index per polygon: true only
// for eByPolygon, false when there are no materials or when the single index has been stored here.
bool DezReaderCollada::BeginPolygonMaterials(DezMesh& mesh, const std::vector<xmlNode*>& primitives,
                                             const MaterialBindings& materials)
{
    if (materials.empty())
        return false;
    DezLayer* layer = mesh.GetLayer(0);
    if (!layer)
        layer = mesh.GetLayer(mesh.CreateLayer());
    DezLayerElementMaterial* element = layer->GetMaterials();
    if (!element)
    {
        element = DezLayerElementMaterial::Create(&mesh, "");
        layer->SetMaterials(element);
    }
    // The index array holds positions in the node's material list, the same numbers that
    // ConnectMaterialsToNode recorded, and not the materials themselves.
    element->SetReferenceMode(DezLayerElement::eIndexToDirect);
    // The layer may already have had a material element, and indices left in it would shift those
    // added now.
    element->GetIndexArray().Clear();
    // Polygons can differ only if there are several primitives and several bindings. Three
    // primitives with one binding therefore take the eAllSame path and store the single index 0,
    // whatever their symbols are.
    if (primitives.size() > 1 && materials.size() > 1)
    {
        element->SetMappingMode(DezLayerElement::eByPolygon);
        return true;
    }
    // One index for every polygon: the symbol of the only primitive element.
    element->SetMappingMode(DezLayerElement::eAllSame);
    // The true asks for the symbol lookup although the mapping is not by polygon; with false the
    // stored index would be -1. In the other case there is at most one binding to choose from or
    // no primitive to ask, so 0 is used.
    const int index = primitives.size() == 1 ? PrimitiveMaterialIndex(primitives[0], materials, true) : 0;
    element->GetIndexArray().Add(index);
    return false;
}

int DezReaderCollada::PrimitiveMaterialIndex(const xmlNode* primitive, const MaterialBindings& materials,
                                             bool byPolygon) const
{
    // -1 means that no index per polygon is wanted, which differs from 0, the fallback for an
    // unknown symbol.
    if (!byPolygon)
        return -1;
    const DezString symbol = DAE_GetElementAttributeValue(primitive, "material");
    // The search runs in document order, so if a symbol is bound twice the first binding counts.
    for (const MaterialBinding& binding : materials)
        if (binding.mSymbol == symbol)
            return binding.mIndex;
    // A symbol the instance does not bind takes the first material.
    return 0;
}

// Creates no object of its own: it fetches the effect's material from the library, gives it this
// element's name and returns it. A missing effect, or one that gave no surface material, yields
// null.
DezObject* DezReaderCollada::ImportMaterial(xmlNode* element)
{
    if (!DAE_IsElementNamed(element, "material"))
        return nullptr;
    const DezString name = DAE_GetElementAttributeValue(element, "name");
    const DezString id = DAE_GetElementAttributeValue(element, "id");
    xmlNode* instance = DAE_FindChildElementByTag(element, "instance_effect");
    if (!instance)
    {
        AddNotificationError(DezString("No <instance_effect> element found for the <material> element with ID ") +
                             DAE_Quoted(id.Buffer()));
        return nullptr;
    }
    // The parameter values set inside instance_effect must be on the stack while the effect is
    // read, since SetProperty and ImportEffectNVidiaExtension look them up there. No return may be
    // added between this push and the pop below, or the stack would stay one level too deep for
    // later elements.
    mNamespaceStack.Push(instance);
    DezString document;
    DezObject* object = GetLibrary(eEffects, DAE_GetIDFromUrlAttribute(instance, document));
    DezObject* result = nullptr;
    if (object && object->Is<DezSurfaceMaterial>())
    {
        DAE_SetName(object, name, id);
        // Only CgFX materials are given an implementation in ImportEffectNVidiaExtension. Its name
        // is built from the object's name, so this has to follow DAE_SetName: a material called
        // "Red" gets "Red_Implementation".
        if (DezObject* implementation = object->GetDefaultImplementation())
            implementation->SetName((DezString(object->GetName()) + "_Implementation").Buffer());
        result = object;
    }
    mNamespaceStack.Pop();
    return result;
}

DezObject* DezReaderCollada::ImportEffect(xmlNode* element)
{
    if (!DAE_IsElementNamed(element, "effect"))
        return nullptr;
    // The FX Composer import takes precedence over profile_COMMON. Once its technique is found its
    // result is final, so a null from it is not followed by an attempt to read the common profile.
    xmlNode* extra = DAE_FindChildElementByTag(element, "extra");
    if (extra && DAE_CompareAttributeValue(extra, "type", "import"))
        for (xmlNode* technique = extra->children; technique; technique = technique->next)
            if (DAE_IsElementNamed(technique, "technique") &&
                DAE_CompareAttributeValue(technique, "profile", "NVIDIA_FXCOMPOSER"))
                return ImportEffectNVidiaExtension(technique);

    xmlNode* profile = DAE_FindChildElementByTag(element, "profile_COMMON");
    if (!profile)
        return nullptr;
    // Puts the parameters defined in the profile in scope, which SetProperty and ImportTexture
    // need to resolve references by name.
    mNamespaceStack.Push(profile);
    // Pops the profile on every way out, including the early returns for a missing technique or
    // shading model.
    struct PopOnExit
    {
        DezColladaNamespace& mStack;
        ~PopOnExit() { mStack.Pop(); }
    } pop{mNamespaceStack};

    xmlNode* technique = DAE_FindChildElementByTag(profile, "technique");
    if (!technique)
        return nullptr;
    // The shading model follows the technique's optional "asset" and "image" elements.
    xmlNode* model = technique->children;
    while (model && (model->type != XML_ELEMENT_NODE || DAE_IsElementNamed(model, "asset") ||
                     DAE_IsElementNamed(model, "image")))
        model = model->next;
    if (!model)
        return nullptr;
    const DezString effectName = DAE_GetElementAttributeValue(element, "name");
    // Only "lambert" makes a Lambert material. Every other model, such as "blinn" or "constant",
    // becomes Phong, and all but "phong" itself are reported. The phong pointer stays null for
    // Lambert and serves below as the test for the specular and reflection channels.
    const bool lambert = MatNamedNoCase(model, "lambert");
    DezSurfaceLambert* material = nullptr;
    DezSurfacePhong* phong = nullptr;
    if (lambert)
        material = DezSurfaceLambert::Create(mScene, effectName.Buffer());
    else
    {
        if (!MatNamedNoCase(model, "phong"))
            AddNotificationWarning(DezString("A <material> element with type ") + DAE_Quoted(MatTag(model)) +
                                   " is converted to Phong material.");
        phong = DezSurfacePhong::Create(mScene, effectName.Buffer());
        material = phong;
    }
    // Transparency depends on two sibling elements together, so it is worked out here from the
    // whole model. The loop below then skips "transparency" and uses "transparent" only to connect
    // a texture.
    ImportTransparent(model, material);

    for (xmlNode* child = model->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        // Reads the child into the property and sets the matching factor to 1, so that the colour
        // counts unscaled. Shininess and reflectivity are plain numbers without a factor and pass
        // null. A reflectivity element that follows reflective replaces the 1 set here with its
        // own value.
        const auto channel = [&](DezProperty& color, DezPropertyT<double>* factor) {
            SetProperty(child, color);
            if (factor)
                factor->Set(1.0);
        };
        if (DAE_IsElementNamed(child, "emission"))
            channel(material->Emissive, &material->EmissiveFactor);
        else if (DAE_IsElementNamed(child, "ambient"))
            channel(material->Ambient, &material->AmbientFactor);
        else if (DAE_IsElementNamed(child, "diffuse"))
            channel(material->Diffuse, &material->DiffuseFactor);
        else if (phong && DAE_IsElementNamed(child, "specular"))
            channel(phong->Specular, &phong->SpecularFactor);
        else if (phong && DAE_IsElementNamed(child, "shininess"))
            channel(phong->Shininess, nullptr);
        else if (phong && DAE_IsElementNamed(child, "reflective"))
            channel(phong->Reflection, &phong->ReflectionFactor);
        else if (phong && DAE_IsElementNamed(child, "reflectivity"))
            channel(phong->ReflectionFactor, nullptr);
        else if (DAE_IsElementNamed(child, "transparent"))
        {
            // Only the texture is handled here, because a colour has already gone into
            // TransparentColor through ImportTransparent.
            if (xmlNode* texture = DAE_FindChildElementByTag(child, "texture"))
                if (DezFileTexture* file = ImportTexture(texture))
                    material->TransparentColor.ConnectSrcObject(file);
        }
        else if (DAE_IsElementNamed(child, "index_of_refraction") || DAE_IsElementNamed(child, "transparency") ||
                 (!phong && (DAE_IsElementNamed(child, "reflective") || DAE_IsElementNamed(child, "reflectivity"))))
            continue;
        else
            AddNotificationWarning(DezString("Material parameter not supported: ") + MatTag(child));
    }
    return material;
}

// Combines the transparent colour, the transparency number and the opaque mode into one
// TransparentColor. With transparency 0.75 alone the mode is A_ONE, and each channel becomes 1 -
// 0.75 = 0.25. It returns false if the shader has neither a number nor a colour, and the material
// then keeps its defaults.
bool DezReaderCollada::ImportTransparent(xmlNode* shader, DezSurfaceLambert* material)
{
    DezString mode("A_ONE");
    // A colour of ones is neutral in the two ZERO modes: without a colour element they give the
    // transparency number itself, for example 0.25 in each channel.
    DezDouble4 color(1, 1, 1, 1);
    double t = 1.0;
    bool hasColor = false;
    xmlNode* transparency = DAE_FindChildElementByTag(shader, "transparency");
    if (transparency)
        DAE_GetElementContent(DAE_FindChildElementByTag(transparency, "float"), t);
    if (xmlNode* transparent = DAE_FindChildElementByTag(shader, "transparent"))
    {
        const DezString opaque = DAE_GetElementAttributeValue(transparent, "opaque");
        if (!opaque.IsEmpty())
            mode = opaque;
        if (xmlNode* colorElement = DAE_FindChildElementByTag(transparent, "color"))
        {
            DAE_GetElementContent(colorElement, color);
            hasColor = true;
        }
        // This is only a warning: ImportEffect still connects the texture, whatever the mode.
        if (DAE_FindChildElementByTag(transparent, "texture") && mode != "RGB_ZERO")
            AddNotificationWarning(DezString("Unsupported opaque mode for transparent texture: ") +
                                   DAE_Quoted(mode.Buffer()));
    }
    if (!transparency && !hasColor)
        return false;
    DezDouble3 result;
    // In the ZERO modes the value grows with the transparency: colour (0.5, 0.2, 0) with t = 0.5
    // gives (0.25, 0.1, 0). A_ZERO does the same with the alpha, repeated in all three channels.
    if (mode == "RGB_ZERO")
        result = DezDouble3(color[0] * t, color[1] * t, color[2] * t);
    else if (mode == "A_ZERO")
        result = DezDouble3(color[3] * t, color[3] * t, color[3] * t);
    else if (mode == "A_ONE")
    {
        const double v = hasColor ? (1.0 - color[3]) * (1.0 - t) : 1.0 - t;
        result = DezDouble3(v, v, v);
    }
    else if (mode == "RGB_ONE")
    {
        if (hasColor)
            result = DezDouble3((1.0 - color[0]) * (1.0 - t), (1.0 - color[1]) * (1.0 - t), (1.0 - color[2]) * (1.0 - t));
        else
            result = DezDouble3(1.0 - t, 1.0 - t, 1.0 - t);
    }
    else
    {
        // An unknown mode leaves the material's transparency untouched, yet returns true because
        // the shader did describe one.
        AddNotificationWarning(DezString("Invalid opaque mode ") + DAE_Quoted(mode.Buffer()));
        return true;
    }
    material->TransparentColor.Set(result);
    // The number is already multiplied into the colour, so the factor must be 1 or it would count
    // twice.
    material->TransparencyFactor.Set(1.0);
    return true;
}

// Takes the value from the first source present: a parameter reference, then a texture, then a
// literal. The choice is final: a reference or texture that cannot be resolved leaves the property
// as it was and does not fall back to a literal.
void DezReaderCollada::SetProperty(xmlNode* parameter, DezProperty& property)
{
    if (xmlNode* param = DAE_FindChildElementByTag(parameter, "param"))
    {
        const DezString ref = DAE_GetElementAttributeValue(param, "ref");
        // The parameter must be defined in scope before a modification is considered. If the
        // material's instance_effect also sets it, that value replaces the default from the
        // effect.
        xmlNode* chosen = mNamespaceStack.FindParamDefinition(ref.Buffer());
        if (!chosen)
            return;
        if (xmlNode* modification = mNamespaceStack.FindParamModification(ref.Buffer()))
            chosen = modification;
        // A parameter carries its colour in a "float4" element, whereas a literal further down
        // uses "color"; numbers are in "float" in both.
        if (MatIsDouble(property))
            MatSetDouble(property, DAE_FindChildElementByTag(chosen, "float"));
        else if (MatIsColor(property))
            MatSetColor(property, DAE_FindChildElementByTag(chosen, "float4"));
        return;
    }
    if (xmlNode* texture = DAE_FindChildElementByTag(parameter, "texture"))
    {
        if (DezFileTexture* file = ImportTexture(texture))
            property.ConnectSrcObject(file);
        return;
    }
    if (MatIsDouble(property))
        MatSetDouble(property, DAE_FindChildElementByTag(parameter, "float"));
    else if (MatIsColor(property))
        MatSetColor(property, DAE_FindChildElementByTag(parameter, "color"));
}

DezFileTexture* DezReaderCollada::ImportTexture(xmlNode* texture)
{
    // The attribute may name a sampler parameter or an image directly. For a sampler the chain is
    // followed by name: texture "s" finds the parameter "s", its sampler2D source "f" finds the
    // parameter "f", and that surface's init_from gives the image id. If no parameter has the
    // name, the attribute itself is taken as the image id.
    DezString imageId = DAE_GetElementAttributeValue(texture, "texture");
    if (xmlNode* sampler = mNamespaceStack.FindParamDefinition(imageId.Buffer()))
    {
        const DezString surfaceSid = MatChildWord(DAE_FindChildElementByTag(sampler, "sampler2D"), "source");
        xmlNode* surface = mNamespaceStack.FindParamDefinition(surfaceSid.Buffer());
        imageId = MatChildWord(DAE_FindChildElementByTag(surface, "surface"), "init_from");
    }
    DezObject* object = GetLibrary(eImages, imageId);
    if (!object || !object->Is<DezFileTexture>())
        return nullptr;
    auto* file = static_cast<DezFileTexture*>(object);
    // Without Maya settings the texture is returned with its wrap, blend and use settings
    // untouched.
    xmlNode* maya = getTechniqueNode(DAE_FindChildElementByTag(texture, "extra"), "MAYA");
    if (!maya)
        return file;
    // Settings absent from the Maya technique take these values. All of them are written to the
    // one texture shared by the references to this image, so the last reference with Maya settings
    // decides.
    DezTexture::EWrapMode wrapU = DezTexture::eRepeat, wrapV = DezTexture::eRepeat;
    DezTexture::EBlendMode blend = DezTexture::eTranslucent;
    for (xmlNode* child = maya->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        DezString text;
        DAE_GetElementContent(child, text);
        // Upper case lets "false", "False" and "FALSE" compare equal. Only that word clamps; any
        // other text, even an empty one, repeats.
        text = MatUpper(text);
        if (DAE_IsElementNamed(child, "wrapU"))
            wrapU = text == "FALSE" ? DezTexture::eClamp : DezTexture::eRepeat;
        else if (DAE_IsElementNamed(child, "wrapV"))
            wrapV = text == "FALSE" ? DezTexture::eClamp : DezTexture::eRepeat;
        else if (DAE_IsElementNamed(child, "blend_mode"))
        {
            if (text == "NONE")
                blend = DezTexture::eTranslucent;
            else
            {
                // A mode that is neither NONE nor ADD is reported but still blended additively.
                blend = DezTexture::eAdditive;
                if (text != "ADD")
                    AddNotificationWarning(DezString("Texture blend mode not recognized: ") + text);
            }
        }
        else
            AddNotificationWarning(DezString("This texture parameter not supported: ") + MatTag(child));
    }
    file->SetWrapMode(wrapU, wrapV);
    file->SetBlendMode(blend);
    file->SetMaterialUse(DezFileTexture::eModelMaterial);
    return file;
}

DezObject* DezReaderCollada::ImportImage(xmlNode* element)
{
    if (!DAE_IsElementNamed(element, "image"))
        return nullptr;
    const DezString id = DAE_GetElementAttributeValue(element, "id");
    const DezString name = DAE_GetElementAttributeValue(element, "name");
    // Relative image paths are resolved against the folder of the COLLADA file, not the working
    // directory.
    const DezString folder = DezPathUtils::GetFolderName(mFileName.Buffer());
    xmlNode* init = DAE_FindChildElementByTag(element, "init_from");
    if (!init)
    {
        AddNotificationError(DezString("Image ") + id + " has no input file.");
        return nullptr;
    }
    std::string path(DecodePercentEncoding(MatText(init)).Buffer());
    // "file:///" keeps the root of an absolute path; a drive letter ("/C|/" or "/C:/")
    // loses the slash before it.
    if (path.compare(0, 7, "file://") == 0)
        path.erase(0, 7);
    // The size test protects the reads of path[1] and path[2]. A root path such as "/home/a.png"
    // has no bar or colon in third place and keeps its slash.
    if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) &&
        (path[2] == '|' || path[2] == ':'))
        path.erase(0, 1);
    // Only the first bar is replaced, wherever it stands in the path, since old file URLs write
    // the drive's colon that way.
    const size_t bar = path.find('|');
    if (bar != std::string::npos)
        path[bar] = ':';

    DezFileTexture* texture = DezFileTexture::Create(mScene, "");
    DAE_SetName(texture, name, id);
    texture->SetFileName(DezPathUtils::Bind(folder.Buffer(), path.c_str(), true).Buffer());
    texture->SetRelativeFileName(DezPathUtils::Clean(path.c_str()).Buffer());
    return texture;
}

// Builds a material whose look comes from a CgFX file: an implementation describes the shader
// language, and its binding table links material properties to shader parameters. Without an
// "import" element nothing is created.
DezObject* DezReaderCollada::ImportEffectNVidiaExtension(xmlNode* technique)
{
    xmlNode* import = DAE_FindChildElementByTag(technique, "import");
    if (!import)
        return nullptr;
    DezSurfaceMaterial* material = DezSurfaceMaterial::Create(mScene, "");
    DezImplementation* implementation = DezImplementation::Create(mScene, "");
    material->AddImplementation(implementation);
    // ImportMaterial renames the implementation through GetDefaultImplementation, so it has to be
    // set as the default and not merely added.
    material->SetDefaultImplementation(implementation);
    implementation->Language.Set(DezString("CGFX"));
    implementation->LanguageVersion.Set(DezString("1.5"));
    implementation->RenderAPI.Set(DezString("OpenGL"));
    implementation->RenderAPIVersion.Set(DezString("1.5"));
    implementation->RootBindingName.Set(DezString("root"));
    // The table has the same name as RootBindingName above; change the two together.
    DezBindingTable* table = implementation->AddNewTable("root", "shader");

    const DezString url = DAE_GetElementAttributeValue(import, "url");
    if (DezPathUtils::IsRelative(url.Buffer()))
        table->DescRelativeURL.Set(
            DezPathUtils::Bind(DezPathUtils::GetFolderName(mFileName.Buffer()).Buffer(), url.Buffer(), true));
    else
        table->DescAbsoluteURL.Set(url);

    // These are the parameter values of the instance_effect that ImportMaterial pushed. Each
    // becomes a property of the material and a table entry that ties this property to the shader
    // semantic of the same name. An entry is added even if the value's type is not supported and
    // no property was made.
    for (int i = 0; i < mNamespaceStack.GetParamModificationCount(); ++i)
    {
        xmlNode* modification = mNamespaceStack.GetParamModification(i);
        const DezString ref = DAE_GetElementAttributeValue(modification, "ref");
        for (xmlNode* value = modification->children; value; value = value->next)
            if (value->type == XML_ELEMENT_NODE)
                ImportPropertyValue(material, ref.Buffer(), value);
        DezBindingTableEntry& entry = table->AddNewEntry();
        DezPropertyEntryView(&entry, true, true).SetProperty(ref.Buffer());
        DezSemanticEntryView(&entry, false, true).SetSemantic(ref.Buffer());
    }
    return material;
}

// Adds a property to the object whose type follows from the value element's tag. An unsupported
// tag or an empty name adds nothing and gives no message.
void DezReaderCollada::ImportPropertyValue(DezObject* object, const char* name, xmlNode* value)
{
    if (!object || !value || !name || !*name)
        return;
    // The property is created only when a branch calls this, after its tag has matched. The
    // parameter name serves as both name and label.
    const auto create = [&](const DezDataType& type) { return DezProperty::Create(object, type, name, name); };
    if (DAE_IsElementNamed(value, "int"))
    {
        int integer = 0;
        ElementContentAccessor content(value);
        content.GetNext(&integer);
        create(DezIntDT).Set(integer);
    }
    else if (DAE_IsElementNamed(value, "float"))
    {
        double number = 0.0;
        DAE_GetElementContent(value, number);
        // The text is parsed as a double, then narrowed to match the float type the property was
        // created with.
        create(DezFloatDT).Set(static_cast<float>(number));
    }
    else if (DAE_IsElementNamed(value, "float3"))
    {
        DezDouble3 numbers(0, 0, 0);
        DAE_GetElementContent(value, numbers);
        create(DezDouble3DT).Set(numbers);
    }
    else if (DAE_IsElementNamed(value, "float4x4"))
    {
        DezAMatrix matrix;
        DAE_GetElementContent(value, matrix);
        // Parsing needs the affine matrix type, while the value is stored through its 4x4 base.
        create(DezTransformMatrixDT).Set(static_cast<const DezDouble4x4&>(matrix));
    }
    else if (DAE_IsElementNamed(value, "string"))
    {
        create(DezStringDT).Set(MatText(value));
    }
    else if (DAE_IsElementNamed(value, "surface"))
    {
        // A surface holds no number: the property exists only to have the image's texture
        // connected to it. If the image is not found, the property remains without a connection.
        DezProperty property = create(DezDouble3DT);
        DezObject* texture = GetLibrary(eImages, MatChildWord(value, "init_from"));
        if (texture && texture->Is<DezFileTexture>())
            property.ConnectSrcObject(texture);
    }
}

} // namespace diviva
