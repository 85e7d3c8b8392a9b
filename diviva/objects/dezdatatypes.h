// Data types: named value types of properties.
//
// A data type pairs a type name ("Vector", "Lcl Translation", "Color" ...) with its
// value type. DezDataType is a light handle on a private property page whose root
// carries that name and value type. The process-wide handles below start empty and
// are given their names and types when the first manager registers its data types.
#pragma once

#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

// The header names this class only as a pointer parameter, so the declaration is enough and the
// manager's header need not be included here.
class DezManager;

// Behaves like a pointer without a reference count: copying is cheap, and nothing is freed until
// Destroy is called. Each page should be destroyed once, through one copy. Types made by
// DezManager::CreateDataType are destroyed by DezDataTypeRelease, so their callers must leave them
// alone, while types made by the static Create functions belong to the caller. Equality means
// identity, not likeness: two types created separately with the same name and value type have
// different pages and compare unequal.
class DezDataType
{
public:
    /// The undefined data type (no page).
    constexpr DezDataType() = default;
    // Copies the handle and makes no new page. A registered built-in such as "Vector" is held in
    // at least two places this way, the registry's list and the global DezDouble3DT, and both name
    // the same page. Destroying the page through one of them does not empty the other, which is
    // why DezDataTypeRelease resets the globals after it has destroyed the registered types. Use
    // Create with a base to get a separate page with the same value type.
    DezDataType(const DezDataType& other) = default;
    /// Wraps a handle; the data type is the handle's page.
    DezDataType(const DezPropertyHandle& handle) : mPropertyHandle(handle) {}
    // Only changes which page this object refers to; the page it held before is not destroyed.
    // Registration uses this to fill the globals, and release uses it to set them back to the
    // empty value. If the object holds the last handle on a page it owns, call Destroy before
    // assigning, because nothing else would free that page.
    DezDataType& operator=(const DezDataType& other) = default;
    /// Copies share one page; destroying a copy does nothing.
    ~DezDataType() = default;

    /// A data type on a new page with that name and value type.
    static DezDataType Create(const char* name, EDezType type);
    /// A data type on a new page named `name` derived from `base` (same value type).
    static DezDataType Create(const char* name, const DezDataType& base);
    /// Destroys the page and empties this handle; true when something was destroyed.
    bool Destroy();

    /// The value type (eDezUndefined without page).
    EDezType GetType() const { return mPropertyHandle.GetType(); }
    /// The type name ("" without page).
    const char* GetName() const { return mPropertyHandle.GetName(); }
    /// Whether the data type has a page.
    bool Valid() const { return mPropertyHandle.Valid(); }
    // Gives access to the underlying handle for code that works on property pages. The reference
    // is to the member, so it lives as long as this object and shows later changes: after Destroy
    // or an assignment it reads the new value. Copy it if the original handle is needed later.
    // Building a DezDataType from the returned handle gives one that compares equal to this one.
    const DezPropertyHandle& GetHandle() const { return mPropertyHandle; }

    /// Same page and id.
    bool operator==(const DezDataType& other) const { return mPropertyHandle == other.mPropertyHandle; }
    // Defined through operator== so that the two cannot disagree. Comparing with DezUndefinedDT is
    // how the registry tells an unknown name from a known one, so an empty handle has to compare
    // equal to it.
    bool operator!=(const DezDataType& other) const { return !(*this == other); }

    // The only state of a data type; name, value type and validity are all read through it. It
    // must stay constant-initializable when empty, because the default constructor is constexpr
    // and the globals are defined constinit. A further member that needs run-time construction
    // would stop those definitions from compiling. Destroy replaces it with a fresh empty handle,
    // so an object that has destroyed its type reads like a default-constructed one.
    DezPropertyHandle mPropertyHandle;
};

// The process-wide data-type handles, empty until the first manager registers them.
#define DEZ_DATA_TYPE_GLOBALS(X)                                                                             \
    X(DezUndefinedDT)                                                                                        \
    X(DezCharDT)                                                                                             \
    X(DezUCharDT)                                                                                            \
    X(DezShortDT)                                                                                            \
    X(DezUShortDT)                                                                                           \
    X(DezUIntDT)                                                                                             \
    X(DezLongLongDT)                                                                                         \
    X(DezULongLongDT)                                                                                        \
    X(DezHalfFloatDT)                                                                                        \
    X(DezBoolDT)                                                                                             \
    X(DezIntDT)                                                                                              \
    X(DezFloatDT)                                                                                            \
    X(DezDoubleDT)                                                                                           \
    X(DezDouble2DT)                                                                                          \
    X(DezDouble3DT)                                                                                          \
    X(DezDouble4DT)                                                                                          \
    X(DezDouble4x4DT)                                                                                        \
    X(DezEnumDT)                                                                                             \
    X(DezStringDT)                                                                                           \
    X(DezTimeDT)                                                                                             \
    X(DezReferenceDT)                                                                                        \
    X(DezBlobDT)                                                                                             \
    X(DezDistanceDT)                                                                                         \
    X(DezDateTimeDT)                                                                                         \
    X(DezColor3DT)                                                                                           \
    X(DezColor4DT)                                                                                           \
    X(DezCompoundDT)                                                                                         \
    X(DezReferenceObjectDT)                                                                                  \
    X(DezReferencePropertyDT)                                                                                \
    X(DezVisibilityDT)                                                                                       \
    X(DezVisibilityInheritanceDT)                                                                            \
    X(DezUrlDT)                                                                                              \
    X(DezXRefUrlDT)                                                                                          \
    X(DezTranslationDT)                                                                                      \
    X(DezRotationDT)                                                                                         \
    X(DezScalingDT)                                                                                          \
    X(DezQuaternionDT)                                                                                       \
    X(DezLocalTranslationDT)                                                                                 \
    X(DezLocalRotationDT)                                                                                    \
    X(DezLocalScalingDT)                                                                                     \
    X(DezLocalQuaternionDT)                                                                                  \
    X(DezTransformMatrixDT)                                                                                  \
    X(DezTranslationMatrixDT)                                                                                \
    X(DezRotationMatrixDT)                                                                                   \
    X(DezScalingMatrixDT)                                                                                    \
    X(DezMaterialEmissiveDT)                                                                                 \
    X(DezMaterialEmissiveFactorDT)                                                                           \
    X(DezMaterialAmbientDT)                                                                                  \
    X(DezMaterialAmbientFactorDT)                                                                            \
    X(DezMaterialDiffuseDT)                                                                                  \
    X(DezMaterialDiffuseFactorDT)                                                                            \
    X(DezMaterialNormalMapDT)                                                                                \
    X(DezMaterialBumpDT)                                                                                     \
    X(DezMaterialTransparentColorDT)                                                                         \
    X(DezMaterialTransparencyFactorDT)                                                                       \
    X(DezMaterialSpecularDT)                                                                                 \
    X(DezMaterialSpecularFactorDT)                                                                           \
    X(DezMaterialShininessDT)                                                                                \
    X(DezMaterialReflectionDT)                                                                               \
    X(DezMaterialReflectionFactorDT)                                                                         \
    X(DezMaterialDisplacementDT)                                                                             \
    X(DezMaterialVectorDisplacementDT)                                                                       \
    X(DezMaterialCommonFactorDT)                                                                             \
    X(DezMaterialCommonTextureDT)                                                                            \
    X(DezLayerElementUndefinedDT)                                                                            \
    X(DezLayerElementNormalDT)                                                                               \
    X(DezLayerElementBinormalDT)                                                                             \
    X(DezLayerElementTangentDT)                                                                              \
    X(DezLayerElementMaterialDT)                                                                             \
    X(DezLayerElementTextureDT)                                                                              \
    X(DezLayerElementPolygonGroupDT)                                                                         \
    X(DezLayerElementUVDT)                                                                                   \
    X(DezLayerElementVertexColorDT)                                                                          \
    X(DezLayerElementSmoothingDT)                                                                            \
    X(DezLayerElementCreaseDT)                                                                               \
    X(DezLayerElementHoleDT)                                                                                 \
    X(DezLayerElementUserDataDT)                                                                             \
    X(DezLayerElementVisibilityDT)                                                                           \
    X(DezPresetsDT)                                                                                          \
    X(DezStatisticsDT)                                                                                       \
    X(DezUnitsDT)                                                                                            \
    X(DezWarningDT)                                                                                          \
    X(DezWebDT)                                                                                              \
    X(DezTextLineDT)                                                                                         \
    X(DezAliasDT)                                                                                            \
    X(DezActionDT)                                                                                           \
    X(DezEventDT)                                                                                            \
    X(DezTimeCodeDT)                                                                                         \
    X(DezStringListDT)                                                                                       \
    X(DezCharPtrDT)                                                                                          \
    X(DezRealDT)                                                                                             \
    X(DezIntensityDT)                                                                                        \
    X(DezConeAngleDT)                                                                                        \
    X(DezFogDT)                                                                                              \
    X(DezShapeDT)                                                                                            \
    X(DezFieldOfViewDT)                                                                                      \
    X(DezFieldOfViewXDT)                                                                                     \
    X(DezFieldOfViewYDT)                                                                                     \
    X(DezOpticalCenterXDT)                                                                                   \
    X(DezOpticalCenterYDT)                                                                                   \
    X(DezRollDT)                                                                                             \
    X(DezCameraIndexDT)                                                                                      \
    X(DezTimeWarpDT)                                                                                         \
    X(DezTranslationUVDT)                                                                                    \
    X(DezScalingUVDT)                                                                                        \
    X(DezTextureRotationDT)                                                                                  \
    X(DezHSBDT)                                                                                              \
    X(DezOrientationDT)                                                                                      \
    X(DezLookAtDT)                                                                                           \
    X(DezOcclusionDT)                                                                                        \
    X(DezWeightDT)                                                                                           \
    X(DezIKReachTranslationDT)                                                                               \
    X(DezIKReachRotationDT)

// Turns each list entry into a declaration, for example X(DezCharDT) into extern DezDataType
// DezCharDT. The source file expands the same list into the definitions, so the two sets cannot
// drift apart. Adding a built-in type takes an entry in the list, a row in the registry's kTable
// and a higher kDezBuiltInDataTypeCount. An entry without a row stays empty, as DezUndefinedDT
// does, and that is what makes it the answer for a name that is not found.
#define DEZ_DECLARE_DATA_TYPE(name) extern DezDataType name;
// The handles are not const because registration and release assign to them; other code should
// only read them. They carry a page from the first manager's registration until the last manager's
// release. Their addresses are fixed throughout, so the tables in the source files can store
// pointers to them long before they are filled. A copy taken before registration stays empty, and
// one taken before release keeps referring to a destroyed page, so read the global each time
// instead of caching its value across managers.
DEZ_DATA_TYPE_GLOBALS(DEZ_DECLARE_DATA_TYPE)
#undef DEZ_DECLARE_DATA_TYPE

/// The basic data type of a value type (Enum and StringList both give DezEnumDT).
const DezDataType& DezGetDataTypeFromEnum(EDezType type);
/// The type name the DEZ 6 and DEZ 7 writers put in a property record.
const char* DezGetDataTypeNameForIO(const DezDataType& type);
/// Nothing to release: the manager destroys the data types it registered.
void DezDataTypeUninitialize(DezManager* manager);

} // namespace diviva
