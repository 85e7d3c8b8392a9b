/*
 * Keeps one table of data types, found by name or by index, behind the DezManager calls that
 * create and look them up. DezDataTypeInit feeds the built-in rows through CreateDataType, which
 * makes a page, files it under its folded name and returns a handle that is copied into the
 * matching global. A look-up tries the hash index first and the exact legacy names second, so the
 * same path decides whether a new name is free. DezDataTypeRelease destroys the pages and then
 * empties the containers and the globals, after which DezDataTypeInit can run again.
 */
#include "diviva/objects/dezdatatyperegistry.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diviva/objects/dezmanager.h"

namespace diviva
{

namespace
{

// One built-in type: the name it is registered under, its value type and the global to fill. The
// table's size is fixed by kDezBuiltInDataTypeCount, so a new row needs the constant raised with
// it. Too many rows do not compile, while too few leave trailing rows with null pointers that the
// init and release loops would dereference.
struct TypeRow
{
    const char* name;
    EDezType type;
    // Address of the global rather than a copy, because the handle is empty when the table is
    // built and is assigned later.
    DezDataType* handle;
};

// clang-format off
const TypeRow kTable[kDezBuiltInDataTypeCount] = {
    {"Byte", eDezChar, &DezCharDT},
    {"UByte", eDezUChar, &DezUCharDT},
    {"Short", eDezShort, &DezShortDT},
    {"UShort", eDezUShort, &DezUShortDT},
    {"UInteger", eDezUInt, &DezUIntDT},
    {"LongLong", eDezLongLong, &DezLongLongDT},
    {"ULongLong", eDezULongLong, &DezULongLongDT},
    {"HalfFloat", eDezHalfFloat, &DezHalfFloatDT},
    {"Bool", eDezBool, &DezBoolDT},
    {"Integer", eDezInt, &DezIntDT},
    {"Float", eDezFloat, &DezFloatDT},
    {"Number", eDezDouble, &DezDoubleDT},
    {"Vector2", eDezDouble2, &DezDouble2DT},
    {"Vector", eDezDouble3, &DezDouble3DT},
    {"Vector4", eDezDouble4, &DezDouble4DT},
    {"Matrix", eDezDouble4x4, &DezDouble4x4DT},
    {"Enum", eDezEnum, &DezEnumDT},
    {"stringlist", eDezStringList, &DezStringListDT},
    {"Time", eDezTime, &DezTimeDT},
    {"TimeCode", eDezDouble3, &DezTimeCodeDT},
    {"Reference", eDezReference, &DezReferenceDT},
    {"KString", eDezString, &DezStringDT},
    {"charptr", eDezString, &DezCharPtrDT},
    {"Action", eDezBool, &DezActionDT},
    {"event", eDezUndefined, &DezEventDT},
    {"Compound", eDezUndefined, &DezCompoundDT},
    {"Blob", eDezBlob, &DezBlobDT},
    {"Distance", eDezDistance, &DezDistanceDT},
    {"DateTime", eDezDateTime, &DezDateTimeDT},
    {"Color", eDezDouble3, &DezColor3DT},
    {"ColorAndAlpha", eDezDouble4, &DezColor4DT},
    {"object", eDezReference, &DezReferenceObjectDT},
    {"ReferenceProperty", eDezReference, &DezReferencePropertyDT},
    {"Real", eDezDouble, &DezRealDT},
    {"Translation", eDezDouble3, &DezTranslationDT},
    {"Rotation", eDezDouble3, &DezRotationDT},
    {"Scaling", eDezDouble3, &DezScalingDT},
    {"Quaternion", eDezDouble4, &DezQuaternionDT},
    {"Lcl Translation", eDezDouble3, &DezLocalTranslationDT},
    {"Lcl Rotation", eDezDouble3, &DezLocalRotationDT},
    {"Lcl Scaling", eDezDouble3, &DezLocalScalingDT},
    {"Lcl Quaternion", eDezDouble4, &DezLocalQuaternionDT},
    {"Matrix Transformation", eDezDouble4x4, &DezTransformMatrixDT},
    {"Matrix Translation", eDezDouble4x4, &DezTranslationMatrixDT},
    {"Matrix Rotation", eDezDouble4x4, &DezRotationMatrixDT},
    {"Matrix Scaling", eDezDouble4x4, &DezScalingMatrixDT},
    {"Emissive", eDezDouble3, &DezMaterialEmissiveDT},
    {"EmissiveFactor", eDezDouble, &DezMaterialEmissiveFactorDT},
    {"Ambient", eDezDouble3, &DezMaterialAmbientDT},
    {"AmbientFactor", eDezDouble, &DezMaterialAmbientFactorDT},
    {"Diffuse", eDezDouble3, &DezMaterialDiffuseDT},
    {"DiffuseFactor", eDezDouble, &DezMaterialDiffuseFactorDT},
    {"NormalMap", eDezDouble3, &DezMaterialNormalMapDT},
    {"Bump", eDezDouble, &DezMaterialBumpDT},
    {"Transparent", eDezDouble3, &DezMaterialTransparentColorDT},
    {"TransparencyFactor", eDezDouble, &DezMaterialTransparencyFactorDT},
    {"Specular", eDezDouble3, &DezMaterialSpecularDT},
    {"SpecularFactor", eDezDouble, &DezMaterialSpecularFactorDT},
    {"Shininess", eDezDouble, &DezMaterialShininessDT},
    {"Reflection", eDezDouble3, &DezMaterialReflectionDT},
    {"ReflectionFactor", eDezDouble, &DezMaterialReflectionFactorDT},
    {"Displacement", eDezDouble3, &DezMaterialDisplacementDT},
    {"VectorDisplacement", eDezDouble3, &DezMaterialVectorDisplacementDT},
    {"Unknown Factor", eDezDouble, &DezMaterialCommonFactorDT},
    {"Unknown texture", eDezDouble3, &DezMaterialCommonTextureDT},
    {"Url", eDezString, &DezUrlDT},
    {"XRefUrl", eDezString, &DezXRefUrlDT},
    {"LayerElementUndefined", eDezUndefined, &DezLayerElementUndefinedDT},
    {"LayerElementNormal", eDezDouble4, &DezLayerElementNormalDT},
    {"LayerElementBinormal", eDezDouble4, &DezLayerElementBinormalDT},
    {"LayerElementTangent", eDezDouble4, &DezLayerElementTangentDT},
    {"LayerElementMaterial", eDezReference, &DezLayerElementMaterialDT},
    {"LayerElementTexture", eDezReference, &DezLayerElementTextureDT},
    {"LayerElementPolygonGroup", eDezInt, &DezLayerElementPolygonGroupDT},
    {"LayerElementUV", eDezDouble2, &DezLayerElementUVDT},
    {"LayerElementVertexColor", eDezDouble4, &DezLayerElementVertexColorDT},
    {"LayerElementSmoothing", eDezInt, &DezLayerElementSmoothingDT},
    {"LayerElementCrease", eDezDouble, &DezLayerElementCreaseDT},
    {"LayerElementHole", eDezBool, &DezLayerElementHoleDT},
    {"LayerElementUserData", eDezReference, &DezLayerElementUserDataDT},
    {"LayerElementVisibility", eDezBool, &DezLayerElementVisibilityDT},
    {"Intensity", eDezDouble, &DezIntensityDT},
    {"Cone angle", eDezDouble, &DezConeAngleDT},
    {"Fog", eDezDouble, &DezFogDT},
    {"Shape", eDezDouble, &DezShapeDT},
    {"FieldOfView", eDezDouble, &DezFieldOfViewDT},
    {"FieldOfViewX", eDezDouble, &DezFieldOfViewXDT},
    {"FieldOfViewY", eDezDouble, &DezFieldOfViewYDT},
    {"OpticalCenterX", eDezDouble, &DezOpticalCenterXDT},
    {"OpticalCenterY", eDezDouble, &DezOpticalCenterYDT},
    {"Roll", eDezDouble, &DezRollDT},
    {"Camera Index", eDezInt, &DezCameraIndexDT},
    {"TimeWarp", eDezDouble, &DezTimeWarpDT},
    {"Visibility", eDezDouble, &DezVisibilityDT},
    {"Visibility Inheritance", eDezBool, &DezVisibilityInheritanceDT},
    {"Translation UV", eDezDouble3, &DezTranslationUVDT},
    {"Scaling UV", eDezDouble3, &DezScalingUVDT},
    {"TextureRotation", eDezDouble3, &DezTextureRotationDT},
    {"HSB", eDezDouble3, &DezHSBDT},
    {"Orientation", eDezDouble3, &DezOrientationDT},
    {"Look at", eDezDouble3, &DezLookAtDT},
    {"Occlusion", eDezDouble, &DezOcclusionDT},
    {"Weight", eDezDouble, &DezWeightDT},
    {"IK Reach Translation", eDezDouble, &DezIKReachTranslationDT},
    {"IK Reach Rotation", eDezDouble, &DezIKReachRotationDT},
    {"Presets", eDezEnum, &DezPresetsDT},
    {"Statistics", eDezString, &DezStatisticsDT},
    {"Units", eDezString, &DezUnitsDT},
    {"Warning", eDezString, &DezWarningDT},
    {"Web", eDezString, &DezWebDT},
    {"TextLine", eDezString, &DezTextLineDT},
    {"Alias", eDezEnum, &DezAliasDT},
};
// clang-format on

struct Legacy
{
    const char* name;
    DezDataType* handle;
};

// Second names for types that kTable registers under another spelling, such as "KTime" for "Time"
// or "int" for "Integer". Together with the folded index they let the names in kIONames be read
// back to the type they were written for. Rows such as "bool" fold to a registered name, so the
// index answers them once the built-ins exist.
const Legacy kLegacy[] = {
    {"bool", &DezBoolDT},          {"int", &DezIntDT},          {"ColorRGB", &DezColor3DT},
    {"ColorRGBA", &DezColor4DT},   {"KTime", &DezTimeDT},       {"KTimeCode", &DezTimeCodeDT},
    {"enum", &DezEnumDT},          {"double", &DezDoubleDT},    {"Vector2D", &DezDouble2DT},
    {"Vector3D", &DezDouble3DT},   {"Vector4D", &DezDouble4DT}, {"float", &DezFloatDT},
    {"matrix4x4", &DezDouble4x4DT}};

// ASCII case folding, independent of the locale.
std::string Fold(const char* name)
{
    std::string key(name);
    // Only A to Z change, so bytes outside ASCII pass through untouched: "Lcl Translation" becomes
    // "lcl translation", with its space kept.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// The indices in mByName are positions in mTypes, so entries may only be appended; removing or
// reordering one would make later names resolve to the wrong type.
struct Registry
{
    std::vector<DezDataType> mTypes;              // registration order
    std::unordered_map<std::string, int> mByName; // folded name -> index
    std::vector<DezDataType> mUnregistered;       // made by CreateDataType under a taken name
};

Registry& GetRegistry()
{
    // Built on first use, so it is ready whichever function is called first. Its destructor frees
    // only the containers, since destroying a DezDataType leaves its page alone; the pages go in
    // DezDataTypeRelease.
    static Registry registry;
    return registry;
}

} // namespace

// Makes a new page on every call, even when the name is taken. In that case the caller still gets
// a usable type, but looking up the name keeps returning the earlier one. A legacy name counts as
// taken too: with the built-ins registered, "KTime" resolves to DezTimeDT, so a new type of that
// name is kept aside.
DezDataType DezManager::CreateDataType(const char* name, EDezType type)
{
    DezDataType made = DezDataType::Create(name ? name : "", type);
    // A type without a page is handed back before it can enter either list.
    if (!made.Valid())
        return made;
    Registry& r = GetRegistry();
    // The null test has to come first: a null name also looks up as undefined, and Fold cannot
    // take null.
    if (name && GetDataTypeFromName(name) == DezUndefinedDT)
    {
        // The size is read before push_back, so it is the index the new type is about to get.
        // Starting from an empty registry, "Byte" gets 0 and "Alias" gets 111.
        r.mByName.emplace(Fold(name), static_cast<int>(r.mTypes.size()));
        r.mTypes.push_back(made);
    }
    else
    {
        // Not registered, but still released with the registry instead of leaking.
        r.mUnregistered.push_back(made);
    }
    return made;
}

// Returns a reference, not a copy. For a registered type it points into mTypes and holds only
// until the next registration or release, so copy the handle to keep it longer.
const DezDataType& DezManager::GetDataTypeFromName(const char* name)
{
    if (!name)
        return DezUndefinedDT;
    const Registry& r = GetRegistry();
    auto it = r.mByName.find(Fold(name));
    if (it != r.mByName.end())
        return r.mTypes[static_cast<size_t>(it->second)];
    // Reached only when the folded name is not registered. The comparison is exact, so "KTime"
    // gives DezTimeDT while "ktime" falls through to undefined.
    for (const Legacy& legacy : kLegacy)
        if (std::strcmp(legacy.name, name) == 0)
            return *legacy.handle;
    return DezUndefinedDT;
}

// Counts only types that can be found by name; those in mUnregistered are left out.
int DezManager::GetDataTypeCount()
{
    return static_cast<int>(GetRegistry().mTypes.size());
}

// Indices follow registration order, and one outside 0 to count - 1 gives the undefined type. The
// reference has the same lifetime as one from GetDataTypeFromName.
const DezDataType& DezManager::GetDataType(int index)
{
    const Registry& r = GetRegistry();
    if (index < 0 || static_cast<size_t>(index) >= r.mTypes.size())
        return DezUndefinedDT;
    return r.mTypes[static_cast<size_t>(index)];
}

void DezDataTypeInit(DezManager* manager)
{
    if (!manager)
        return;
    // The rows go through the normal creation path, so a global gets its own page even if its name
    // was registered earlier.
    for (const TypeRow& row : kTable)
        *row.handle = manager->CreateDataType(row.name, row.type);
}

// Destroys the pages through the registry's own copies. Copies held elsewhere are not emptied and
// must not be used afterwards.
void DezDataTypeRelease()
{
    Registry& r = GetRegistry();
    for (DezDataType& type : r.mTypes)
        type.Destroy();
    for (DezDataType& type : r.mUnregistered)
        type.Destroy();
    // Assigning new containers drops the old storage as well, which clear() would keep. mByName
    // has to go together with mTypes, or its indices would point past the end.
    r.mTypes = std::vector<DezDataType>();
    r.mUnregistered = std::vector<DezDataType>();
    r.mByName = std::unordered_map<std::string, int>();
    // The handles would otherwise point at freed pages until the next first manager.
    for (const TypeRow& row : kTable)
        *row.handle = DezDataType();
}

} // namespace diviva
