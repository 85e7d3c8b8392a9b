// Textures and materials: the ten material channels read from scene materials and
// written back as Phong materials, and the materials of meshes and polygons.
#include "converter/materials.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sys/stat.h>

#include "converter/arrayview.h"
#include "converter/customproperty.h"
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/fileio/dezcontainer/dezmedia.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// One property name a channel looks for in a scene material. Whatever the flag says, a texture
// connected to that property can serve the channel.
struct MyMatType
{
    const char* name;
    // True when the property's own value is taken as the channel's colour; false when only a
    // texture connected to it is of use, as for factors and map slots.
    bool use_value;
};

// How one channel is found on the way in and which Phong property receives it on the way out.
struct MyChannel
{
    // The order matters twice: for colours the last entry present with `use_value` wins, for
    // textures the first entry that has one.
    std::vector<MyMatType> lookup;
    // The Phong property written when the style is "Unreal"; `other` serves every other style.
    const char* unreal;
    const char* other;
};

// The position in this table is the channel's number in `colors` and `textures` of a material
// record. add_max_block() addresses channels by literal numbers, so a reordered row would send its
// colours and maps to the wrong place. The two output columns differ in rows 1, 2 and 3: row 1
// goes to "ShininessExponent" for "Unreal" and to "ReflectionFactor" otherwise, while row 3 goes
// to "SpecularFactor" or "ShininessExponent".
const MyChannel kChannels[10] = {
    {{{"TEX_color_map", false}, {"DiffuseColor", true}, {"base_color.shader", false}, {"base_color_map", false},
      {"DiffuseFactor", false}, {"base_color", true}, {"baseColor", true}},
     "DiffuseColor", "DiffuseColor"},
    {{{"TEX_metallic_map", false}, {"metalness", false}, {"ReflectionColor", true}, {"metalness.shader", false},
      {"metalness_map", false}, {"ReflectionFactor", false}, {"metalness_color", true}, {"metallic", true}},
     "ShininessExponent", "ReflectionFactor"},
    {{{"specularColor", true}, {"SpecularColor", true}, {"SpecularFactor", false}}, "SpecularColor", "SpecularFactor"},
    {{{"TEX_roughness_map", false}, {"ShininessExponent", true}, {"diffuseRoughness", false},
      {"specular_roughness.shader", false}, {"roughness_map", false}, {"roughness_color", true}, {"roughness", true},
      {"specular_roughness", true}, {"specularRoughness", true}},
     "SpecularFactor", "ShininessExponent"},
    {{{"TEX_emissive_map", false}, {"EmissiveColor", true}, {"emission_color.shader", false}, {"emit_color_map", false},
      {"EmissiveFactor", false}, {"emission_color", true}, {"emit_color", true}, {"emissive_intensity", true},
      {"emissive", true}, {"emission", true}, {"emissionColor", true}},
     "EmissiveColor", "EmissiveColor"},
    {{{"transmissionColor", true}, {"TransparentColor", true}, {"TransparencyFactor", false}, {"transmission", true},
      {"transparency", true}, {"opacity", true}, {"mask_threshold", true}, {"Opacity", true}},
     "TransparencyFactor", "TransparencyFactor"},
    {{{"TEX_normal_map", false}, {"normalCamera", false}, {"NormalMap", true}, {"normal.shader", false},
      {"bump_map", false}},
     "NormalMap", "NormalMap"},
    {{{"Bump", true}, {"BumpFactor", false}}, "Bump", "Bump"},
    {{{"DisplacementColor", true}, {"DisplacementFactor", false}}, "DisplacementColor", "DisplacementColor"},
    {{{"TEX_ao_map", false}, {"AmbientColor", true}, {"AmbientFactor", false}}, "AmbientColor", "AmbientColor"},
};

// What one material property yields, held by name until the channels pick from it.
struct MyMaterialInfo
{
    std::string type_name;
    DezDouble3 value;
    // "None" means that no file texture is connected. GetMaterialProperty() leaves this preset
    // alone in that case, and make_material_dic() tests for it.
    std::string texture_path = "None";
};

} // namespace

// Anything stat() reaches counts, a folder included, and links are followed. A null path gives
// false.
bool FileExists(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0;
}

// Reads a property as three numbers and finds the file of its first file texture. `value` and
// `type_name` are set on each call; `texture_path` changes only when a file texture is connected,
// so the caller has to preset it.
void GetMaterialProperty(const DezSurfaceMaterial*, const DezProperty& property, DezDouble3& value,
                         std::string& type_name, std::string& texture_path, const char* input_path)
{
    value = DezDouble3();
    DezDouble3 three;
    DezDouble4 four;
    double one = 0.0;
    bool flag = false;
    // The first read that succeeds decides. Four components lose the fourth, a single number fills
    // all three (0.5 becomes 0.5, 0.5, 0.5) and a flag becomes all ones or all zeros. If none
    // succeeds, the value set above stays.
    if (property.Get(&three, eDezDouble3))
        value = three;
    else if (property.Get(&four, eDezDouble4))
        value = DezDouble3(four[0], four[1], four[2]);
    else if (property.Get(&one, eDezDouble))
        value = DezDouble3(one, one, one);
    else if (property.Get(&flag, eDezBool))
        value = DezDouble3(flag ? 1.0 : 0.0, flag ? 1.0 : 0.0, flag ? 1.0 : 0.0);
    const char* name = property.GetPropertyDataType().GetName();
    type_name = name ? name : "";
    // The criteria admit file textures only, which is what makes the static_cast below valid.
    DezCriteria files = DezCriteria::ObjectType(DezFileTexture::ClassId);
    if (property.GetSrcObjectCount(files) == 0)
        return;
    auto* texture = static_cast<DezFileTexture*>(property.GetSrcObject(files, 0));
    const char* file_name = texture->GetFileName();
    const char* relative_name = texture->GetRelativeFileName();
    const std::string absolute = file_name ? file_name : "";
    const std::string relative = relative_name ? relative_name : "";
    // The input path is resolved first, so a relative input still gives a folder to search from.
    const DezString folder = DezPathUtils::GetFolderName(DezPathUtils::Resolve(input_path ? input_path : "").Buffer());
    // Candidates go from the most to the least specific. For the file name "/art/wood.png", the
    // relative name "tex/wood.png" and an input in "/in", they are "/art/wood.png",
    // "/in/tex/wood.png", "/tex/wood.png" and "/in/wood.png".
    const DezString file = DezPathUtils::GetFileName(absolute.c_str(), true);
    // A candidate made from an empty name would only name a folder.
    const DezString candidates[] = {
        DezString(absolute.c_str()),
        relative.empty() ? DezString() : DezPathUtils::Bind(folder.Buffer(), relative.c_str(), true),
        relative.empty() ? DezString() : DezPathUtils::Bind("/", relative.c_str(), true),
        file.IsEmpty() ? DezString() : DezPathUtils::Bind(folder.Buffer(), file.Buffer(), true),
    };
    // The stored name is the fallback: when no candidate exists on disk, the reference is still
    // kept under it.
    texture_path = absolute;
    for (const DezString& candidate : candidates)
        if (!candidate.IsEmpty() && FileExists(candidate.Buffer()))
        {
            texture_path = candidate.Buffer();
            break;
        }
}

// Adds the materials of one node to dictionaries shared by the whole run. The two maps carry the
// memory between calls: `material_keys` gives a material used by several nodes one record,
// `texture_paths` gives a file used by several channels or materials one texture.
void make_material_dic(std::map<int, MyMaterial>& materials, std::map<int, MyTexture>& textures,
                       const MyContextObject& context, const char* input_path, MyTexturePathMap& texture_paths,
                       MyMaterialKeyMap& material_keys, MyCustomPropertyDic& custom_properties)
{
    DezNode* node = context.node;
    if (!node)
        return;
    for (int i = 0, n = node->GetMaterialCount(); i < n; ++i)
    {
        DezSurfaceMaterial* material = node->GetMaterial(i);
        if (!material || material_keys.count(material))
            continue;
        // All properties are gathered before any channel is filled, because the order of the
        // lookup lists decides, not the order of the properties in the material. Of two properties
        // with one name the later stays.
        std::map<std::string, MyMaterialInfo> gathered;
        for (DezProperty p = material->GetFirstProperty(); p.IsValid(); p = material->GetNextProperty(p))
        {
            MyMaterialInfo info;
            GetMaterialProperty(material, p, info.value, info.type_name, info.texture_path, input_path);
            gathered[p.GetNameAsCStr()] = std::move(info);
        }
        MyMaterial record;
        record.material = material;
        record.name = material->GetName();
        // The whole list is walked without stopping at a match. With "DiffuseColor" at 0.8 and
        // "base_color" at 0.2, channel 0 ends at 0.2, yet its texture comes from "DiffuseColor" if
        // that has one.
        for (size_t c = 0; c < 10; ++c)
            for (const MyMatType& entry : kChannels[c].lookup)
            {
                auto found = gathered.find(entry.name);
                if (found == gathered.end())
                    continue;
                const MyMaterialInfo& info = found->second;
                if (entry.use_value)
                {
                    record.colors[c] = info.value;
                    // This channel holds transparency, so an opacity is turned round: 0.75 is
                    // stored as 0.25. The other names in its list are taken as they are.
                    if (std::string_view(entry.name) == "opacity" || std::string_view(entry.name) == "Opacity")
                        record.colors[c] = DezDouble3(1.0 - info.value[0], 1.0 - info.value[1], 1.0 - info.value[2]);
                }
                // -1 stands for no texture, so a texture found earlier in the list is not replaced
                // by a later one.
                if (record.textures[c] == -1 && info.texture_path != "None")
                {
                    // The dictionary's size is the next free key, as keys run from 0 without gaps.
                    // A path already known ignores the proposed number and returns its old key.
                    auto [at, added] = texture_paths.try_emplace(info.texture_path, static_cast<int>(textures.size()));
                    // The scene object stays null here; create_texture_dic() fills it on the way
                    // back.
                    if (added)
                        textures[at->second] = MyTexture{nullptr, info.texture_path};
                    record.textures[c] = at->second;
                }
            }
        record.custom_property_index = make_custom_property_dic(custom_properties, material);
        const int key = static_cast<int>(materials.size());
        materials[key] = record;
        // From here on make_mesh_material_dic() can turn this material into its key, so the
        // materials of the nodes have to be gathered before the mesh lists are made.
        material_keys[material] = key;
    }
}

// Lists the keys of the materials in the mesh's own material elements, in element order and with
// repeats kept. Nodes sharing a mesh share one list.
int make_mesh_material_dic(std::map<int, std::vector<int>>& mesh_materials, const MyContextObject& context,
                           MyObjectIndexMap& object_index, const MyMaterialKeyMap& material_keys)
{
    DezMesh* mesh = context_mesh(context);
    // The section name is part of the memo's key because one mesh has separate numbers for its
    // other sections in the same map.
    auto known = object_index.find({"MeshMaterial", mesh});
    if (known != object_index.end())
        return known->second;
    std::vector<int> list;
    for (int e = 0, n = mesh ? mesh->GetElementMaterialCount() : 0; e < n; ++e)
    {
        const DezLayerElementMaterial* element = mesh->GetElementMaterial(e);
        if (!element)
            continue;
        const auto& direct = element->GetDirectArray();
        for (int i = 0, count = direct.GetCount(); i < count; ++i)
        {
            // A material that got no key, a null one included, is left out of the list.
            auto found = material_keys.find(direct.GetAt(i));
            if (found != material_keys.end())
                list.push_back(found->second);
        }
    }
    // Nothing is stored or remembered for an empty list; -1 makes the caller write no entry.
    if (list.empty())
        return -1;
    const int key = static_cast<int>(mesh_materials.size());
    mesh_materials[key] = std::move(list);
    object_index[{"MeshMaterial", mesh}] = key;
    return key;
}

// Gives each polygon of the mesh's polygon list the number of a material slot on the node. The
// list under `polygon_key` has to exist already, and the result runs parallel to it. It is
// remembered by mesh, so further nodes with that mesh get the numbers worked out for the first.
int make_polygon_material_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                              std::map<int, std::vector<int>>& polygon_materials, const MyContextObject& context,
                              MyObjectIndexMap& object_index)
{
    DezMesh* mesh = context_mesh(context);
    auto known = object_index.find({"PolygonMaterial", mesh});
    if (known != object_index.end())
        return known->second;
    auto list = polygons.find(polygon_key);
    if (!mesh || list == polygons.end() || list->second.polygons.empty())
        return -1;
    const int slots = context.node ? context.node->GetMaterialCount() : 0;
    // Only elements mapped by polygon tell polygons apart. A deque builds each view in place and
    // does not move the earlier ones as it grows.
    std::deque<MyArrayView<int>> by_polygon;
    for (int e = 0, n = mesh->GetElementMaterialCount(); e < n; ++e)
    {
        const DezLayerElementMaterial* element = mesh->GetElementMaterial(e);
        if (element && element->GetMappingMode() == DezLayerElement::eByPolygon)
            by_polygon.emplace_back(element->GetIndexArray());
    }
    // Slot 0 is the answer for a polygon that no element gives a usable index.
    std::vector<int> slot_of(list->second.polygons.size(), 0);
    for (size_t i = 0; i < slot_of.size(); ++i)
        for (const MyArrayView<int>& indices : by_polygon)
        {
            // The element is asked with the polygon's recorded index, not with its position `i` in
            // the list.
            int v = 0;
            if (!indices.get(list->second.polygons[i].polygon_index, v))
                continue;
            // An index outside the node's slots is passed over and the next element is asked: with
            // 2 slots, 5 from the first element and 1 from the second give slot 1.
            if (v >= 0 && v < slots)
            {
                slot_of[i] = v;
                break;
            }
        }
    const int key = static_cast<int>(polygon_materials.size());
    polygon_materials[key] = std::move(slot_of);
    object_index[{"PolygonMaterial", mesh}] = key;
    return key;
}

// Tells on standard error which texture files from outside the text's folder end up with the
// output. It changes nothing, and it stays silent when textures are neither copied nor embedded or
// when the folder cannot be resolved.
void note_published_textures(const std::map<int, MyTexture>& textures, const std::string& text_path,
                             const std::string& output_path, bool copied_beside, bool embed_media)
{
    if (!copied_beside && !embed_media)
        return;
    // Both sides with their links resolved: a link in the folder to a file elsewhere
    // publishes that file.
    const DezString folder = DezPathUtils::GetFolderName(DezPathUtils::Resolve(text_path.c_str()).Buffer());
    char real_folder[PATH_MAX];
    char real_file[PATH_MAX];
    if (!::realpath(folder.Buffer(), real_folder))
        return;
    // A texture whose file is missing fails realpath() and gets no note.
    for (const auto& [key, record] : textures)
        if (::realpath(record.path.c_str(), real_file) && !DezPathIsInside(real_file, real_folder) &&
            DezIsPublishableFile(record.path.c_str(), nullptr))
            std::fprintf(stderr, "Texture \"%s\" lies outside the folder of \"%s\"; it is %s \"%s\".\n",
                         record.path.c_str(), text_path.c_str(), copied_beside ? "copied beside" : "embedded in",
                         output_path.c_str());
}

// Makes one scene texture per record and leaves the pointer in the record. It has to run before
// create_material_dic(), which reaches textures only through these pointers.
void create_texture_dic(DezScene* scene, std::map<int, MyTexture>& textures, const char* output_path)
{
    for (auto& [key, record] : textures)
    {
        // Each texture gets the same name whatever channel uses it, since one record may serve
        // several channels.
        DezFileTexture* texture = DezFileTexture::Create(scene, "Diffuse Texture");
        if (!texture)
            continue;
        texture->SetFileName(record.path.c_str());
        // The relative name is counted from the output file, not from the text the path was read
        // from.
        texture->SetRelativeFileName(
            DezPathUtils::GetRelativeFilePath(output_path ? output_path : "", record.path.c_str()).Buffer());
        texture->SetTextureUse(DezTexture::eStandard);
        texture->SetMappingType(DezTexture::eUV);
        texture->SetMaterialUse(DezFileTexture::eModelMaterial);
        texture->SetSwapUV(false);
        texture->SetTranslation(0.0, 0.0);
        texture->SetScale(1.0, 1.0);
        texture->SetRotation(0.0, 0.0, 0.0);
        texture->UVSet.Set(DezString("DiffuseUV"));
        record.texture = texture;
    }
}

namespace
{

// Minus one in all three components marks a channel without a colour. The exact comparison works
// because -1.0 has an exact binary form; (-1, -1, 0) counts as a colour.
bool is_unset(const DezDouble3& color)
{
    return color[0] == -1.0 && color[1] == -1.0 && color[2] == -1.0;
}

// The texture of a key, or null when the key names no texture record.
DezFileTexture* texture_of(const std::map<int, MyTexture>& textures, int key)
{
    // The pointer is null as well when the record exists but no scene texture was made for it, so
    // callers test the result.
    auto found = textures.find(key);
    return found == textures.end() ? nullptr : found->second.texture;
}

// A "_on" switch and a texture reference under `parent` for a textured channel.
void add_map(const DezProperty& parent, const char* name, DezFileTexture* texture)
{
    // Without a texture neither property is made, so the switch never stands on without its map.
    if (!texture)
        return;
    DezProperty on = DezProperty::Create(parent, DezBoolDT, (std::string(name) + "_on").c_str());
    on.Set(true);
    DezProperty map = DezProperty::Create(parent, DezReferenceDT, name);
    map.ConnectSrcObject(texture);
}

// Adds a second description of the material as custom properties under "3dsMax", beside the Phong
// values. Only channels 0, 1, 3, 4, 6 and 7 take part, and of these only 0 and 4 pass a colour.
void add_max_block(DezSurfacePhong* phong, const MyMaterial& record, const std::map<int, MyTexture>& textures)
{
    DezProperty max = DezProperty::Create(phong, DezCompoundDT, "3dsMax");
    DezProperty::Create(max, DezIntDT, "ClassIDa").Set(int32_t(1030429932));
    // The constant is above the int32_t range, so it is cast explicitly; the property receives the
    // same 32 bits, read as -559038463.
    DezProperty::Create(max, DezIntDT, "ClassIDb").Set(static_cast<int32_t>(0xDEADC001u));
    DezProperty parameters = DezProperty::Create(max, DezCompoundDT, "Parameters");
    DezProperty::Create(parameters, DezFloatDT, "transparency").Set(0.0f);
    // An unset colour makes no property at all. Channels hold three components, so the fourth is
    // fixed at 1.
    auto color4 = [&](const char* name, const DezDouble3& c) {
        if (!is_unset(c))
            DezProperty::Create(parameters, DezColor4DT, name).Set(DezDouble4(c[0], c[1], c[2], 1.0));
    };
    color4("base_color", record.colors[0]);
    add_map(parameters, "base_color_map", texture_of(textures, record.textures[0]));
    add_map(parameters, "roughness_map", texture_of(textures, record.textures[3]));
    add_map(parameters, "metalness_map", texture_of(textures, record.textures[1]));
    add_map(parameters, "bump_map", texture_of(textures, record.textures[6]));
    add_map(parameters, "bump_map", texture_of(textures, record.textures[7]));
    color4("emit_color", record.colors[4]);
    add_map(parameters, "emit_color_map", texture_of(textures, record.textures[4]));
}

} // namespace

// Builds a Phong material per record. The style picks the column of kChannels, and "Unity" uses
// the common column plus the extra block. The record then points to the new material, which
// add_mesh_materials() needs.
void create_material_dic(DezScene* scene, std::map<int, MyMaterial>& materials, const std::map<int, MyTexture>& textures,
                         const MyCustomPropertyDic& custom_properties, const std::string& style)
{
    const bool unreal = style == "Unreal";
    for (auto& [key, record] : materials)
    {
        DezSurfacePhong* phong = DezSurfacePhong::Create(scene, record.name.Buffer());
        if (!phong)
            continue;
        for (size_t c = 0; c < 10; ++c)
        {
            // A channel whose property the Phong material lacks is skipped whole, its texture
            // included.
            DezProperty property = phong->FindProperty(unreal ? kChannels[c].unreal : kChannels[c].other);
            if (!property.IsValid())
                continue;
            const DezDouble3& color = record.colors[c];
            if (!is_unset(color))
            {
                // A factor property holds one number, so only the first component is written:
                // (0.3, 0.3, 0.3) becomes 0.3.
                if (property.GetPropertyDataType().GetType() == eDezDouble)
                    property.Set(color[0]);
                else
                    property.Set(color);
            }
            // The texture does not depend on the colour: a channel with an unset colour still gets
            // its map.
            if (record.textures[c] != -1)
                if (DezFileTexture* texture = texture_of(textures, record.textures[c]))
                    property.ConnectSrcObject(texture);
        }
        if (style == "Unity")
            add_max_block(phong, record, textures);
        record.material = phong;
        if (record.custom_property_index != -1)
        {
            // An index without a group in the dictionary is passed over and the material stays
            // without custom properties.
            auto group = custom_properties.find(record.custom_property_index);
            if (group != custom_properties.end())
                create_custom_property(phong, group->second);
        }
    }
}

// Attaches the created materials to a node in the order of the list. A key without a record, or
// whose material was not created, is skipped.
void add_mesh_materials(DezNode* node, const std::vector<int>& keys, const std::map<int, MyMaterial>& materials)
{
    for (int key : keys)
    {
        auto found = materials.find(key);
        if (found == materials.end() || !found->second.material)
            continue;
        node->AddMaterial(found->second.material);
        // One textured channel among the ten is enough to switch the node to textured display;
        // otherwise its shading mode is left alone.
        for (int texture : found->second.textures)
            if (texture != -1)
                node->SetShadingMode(DezNode::eTextureShading);
    }
}

} // namespace scenebridge
