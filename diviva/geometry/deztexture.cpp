/*
 * Holds how a texture is placed and combined, partly in properties and partly in plain members.
 * The mapping is kept twice: setters write the members and then a number in CurrentMappingType,
 * while PropertyNotify turns such a number back into the members, so the two tables must stay
 * inverse to each other. Texture use is translated in a similar way, but is stored in its property
 * alone. Comparison and copying work on a chosen part of this state, so a new member has to be
 * considered in both.
 */
#include "diviva/geometry/deztexture.h"

#include "diviva/objects/dezdatatypes.h"

#include <cstring>

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezTexture)

DezTexture::DezTexture(DezManager& manager, const char* name) : DezObject(manager, name)
{
    // The plain members have no initialisers of their own, so they get their values here, and
    // again in Construct.
    Init();
}

namespace
{

// "CurrentMappingType" values of the planar normals X, Y and Z.
constexpr int kPlanarValue[3] = {2, 3, 1};
// PropertyNotify has no case for 10, so the number reads back as eNull. It is also the last index
// of the eleven mapping labels.
constexpr int kNullMappingValue = 10;

// Forward half of the mapping table; a change here needs the matching case in PropertyNotify. The
// numbers are not label positions: eUV gives 0, where the label list has "None". ePlanar has no
// case because its number depends on the normal, which SetMappingType handles first.
int MappingValue(DezTexture::EMappingType type)
{
    switch (type)
    {
    case DezTexture::eSpherical:
        return 4;
    case DezTexture::eCylindrical:
        return 5;
    case DezTexture::eBox:
        return 8;
    case DezTexture::eFace:
        return 9;
    case DezTexture::eUV:
        return 0;
    case DezTexture::eEnvironment:
        return 6;
    default:
        return kNullMappingValue;
    }
}

// Guards the index into the three-entry kPlanarValue, since an enum argument can carry a number
// outside its named values.
bool IsPlanarNormal(DezTexture::EPlanarMappingNormal normal)
{
    return normal >= DezTexture::ePlanarNormalX && normal <= DezTexture::ePlanarNormalZ;
}

// Adds the labels in order; a label the property already has is refused by it.
void AddLabels(DezProperty& property, const char* const* labels, int count)
{
    for (int i = 0; i < count; ++i)
        property.AddEnumValue(labels[i]);
}

// The length of `name` without its tail of decimal digits and white space.
size_t StemLength(const char* name)
{
    // A null name counts as empty. For "wood 2" the loop drops the digit and then the blank,
    // leaving 4; for "2024" nothing is left and the result is 0.
    size_t length = name ? std::strlen(name) : 0;
    while (length > 0)
    {
        const char c = name[length - 1];
        const bool digit = c >= '0' && c <= '9';
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (!digit && !blank)
            break;
        --length;
    }
    return length;
}

} // namespace

void DezTexture::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);

    // The position of a label matters: SetTextureUse stores 3 for a shadow map, which is "Shadow
    // Map" counted from 0. The wrap and blend lists likewise follow the order of their enums. The
    // counts passed to AddLabels below must match the array lengths.
    static const char* const kUseLabels[] = {
        "Color", "Spherical Reflection Map", "Sphere Map", "Shadow Map", "Light Map", "Bump Map (NormalMap)"};
    static const char* const kMappingLabels[] = {
        "None", "UV", "Z", "X", "Y", "Spherical", "Cylindrical", "Environment", "Projection", "Box", "Face"};
    static const char* const kWrapLabels[] = {"Repeat", "Clamp"};
    static const char* const kBlendLabels[] = {"Translucent", "Additive", "Modulate", "Modulate2"};
    const uint32_t animatable = DezPropertyFlags::eAnimatable;

    TextureTypeUse.StaticInit(this, "TextureTypeUse", DezEnumDT, 0, forceSet);
    AddLabels(TextureTypeUse, kUseLabels, 6);
    Texturealpha.StaticInit(this, "Texture alpha", DezDoubleDT, 1.0, forceSet, animatable);
    // The default 0 means eUV in the mapping table, which agrees with the member value that Init
    // sets.
    CurrentMappingType.StaticInit(this, "CurrentMappingType", DezEnumDT, 0, forceSet);
    AddLabels(CurrentMappingType, kMappingLabels, 11);
    WrapModeU.StaticInit(this, "WrapModeU", DezEnumDT, eRepeat, forceSet);
    AddLabels(WrapModeU, kWrapLabels, 2);
    WrapModeV.StaticInit(this, "WrapModeV", DezEnumDT, eRepeat, forceSet);
    AddLabels(WrapModeV, kWrapLabels, 2);
    UVSwap.StaticInit(this, "UVSwap", DezBoolDT, false, forceSet);
    PremultiplyAlpha.StaticInit(this, "PremultiplyAlpha", DezBoolDT, true, forceSet);
    Translation.StaticInit(this, "Translation", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet,
                           animatable);
    Rotation.StaticInit(this, "Rotation", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet, animatable);
    Scaling.StaticInit(this, "Scaling", DezDouble3DT, DezDouble3(1.0, 1.0, 1.0), forceSet, animatable);
    TextureRotationPivot.StaticInit(this, "TextureRotationPivot", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0),
                                    forceSet);
    TextureScalingPivot.StaticInit(this, "TextureScalingPivot", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0),
                                   forceSet);
    CurrentTextureBlendMode.StaticInit(this, "CurrentTextureBlendMode", DezEnumDT, eAdditive, forceSet);
    AddLabels(CurrentTextureBlendMode, kBlendLabels, 4);
    UVSet.StaticInit(this, "UVSet", DezStringDT, DezString("default"), forceSet);
}

void DezTexture::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // Runs whether or not a source object is given, so the plain members start from the initial
    // values even then; taking them from another texture is the work of Copy.
    Init();
}

void DezTexture::Init()
{
    for (int32_t& side : mCropping)
        side = 0;
    mAlphaSource = eNone;
    mMappingType = eUV;
    mPlanarMappingNormal = ePlanarNormalX;
    mUVScaling.Set(1.0, 1.0);
    mUVTranslation.Set(0.0, 0.0);
}

void DezTexture::Reset()
{
    Init();
}

bool DezTexture::SetSwapUV(bool swap)
{
    return UVSwap.Set(swap);
}

bool DezTexture::GetSwapUV() const
{
    return UVSwap.Get();
}

bool DezTexture::SetPremultiplyAlpha(bool premultiply)
{
    return PremultiplyAlpha.Set(premultiply);
}

bool DezTexture::GetPremultiplyAlpha() const
{
    return PremultiplyAlpha.Get();
}

void DezTexture::SetCropping(int left, int top, int right, int bottom)
{
    // The storage order differs from the argument order: SetCropping(1, 2, 3, 4) is kept as 1, 3,
    // 2, 4. The getters rely on these positions.
    mCropping[0] = left;
    mCropping[1] = right;
    mCropping[2] = top;
    mCropping[3] = bottom;
}

void DezTexture::SetMappingType(EMappingType type)
{
    // The member is stored before the property is set. If the set leads to PropertyNotify, the
    // number maps back to the same type: eBox becomes 8, and 8 becomes eBox.
    mMappingType = type;
    if (type == ePlanar)
    {
        // An unknown normal leaves the property as it is.
        if (IsPlanarNormal(mPlanarMappingNormal))
            CurrentMappingType.Set(kPlanarValue[mPlanarMappingNormal]);
        return;
    }
    CurrentMappingType.Set(MappingValue(type));
}

void DezTexture::SetPlanarMappingNormal(EPlanarMappingNormal normal)
{
    // The normal is kept even when the mapping is not planar. With eUV active, choosing Y leaves
    // the property alone, but a later SetMappingType(ePlanar) finds Y and writes 3.
    mPlanarMappingNormal = normal;
    if (mMappingType == ePlanar && IsPlanarNormal(normal))
        CurrentMappingType.Set(kPlanarValue[normal]);
}

bool DezTexture::PropertyNotify(EPropertyNotifyType type, DezProperty& property)
{
    // A value set from outside (a file, a copy) decides the mapping members.
    if (type == eSet && property == CurrentMappingType)
    {
        // Reverse half of the table in MappingValue and kPlanarValue. The planar numbers 1, 2 and
        // 3 also carry the normal (Z, X, Y); the other cases leave the stored normal untouched.
        // Numbers without a case, such as 7 and 10, give eNull.
        switch (CurrentMappingType.Get())
        {
        case 0:
            mMappingType = eUV;
            break;
        case 1:
            mMappingType = ePlanar;
            mPlanarMappingNormal = ePlanarNormalZ;
            break;
        case 2:
            mMappingType = ePlanar;
            mPlanarMappingNormal = ePlanarNormalX;
            break;
        case 3:
            mMappingType = ePlanar;
            mPlanarMappingNormal = ePlanarNormalY;
            break;
        case 4:
            mMappingType = eSpherical;
            break;
        case 5:
            mMappingType = eCylindrical;
            break;
        case 6:
            mMappingType = eEnvironment;
            break;
        case 8:
            mMappingType = eBox;
            break;
        case 9:
            mMappingType = eFace;
            break;
        default:
            mMappingType = eNull;
            break;
        }
    }
    // The parent is told about each notification, including the ones handled above, and its answer
    // is the result.
    return ParentClass::PropertyNotify(type, property);
}

bool DezTexture::SetTextureUse(ETextureUse use)
{
    int value = 0;
    // Enum values and stored numbers differ: eShadowMap is 1 in the enum but is stored as 3.
    // Casting the enum would select another label. eStandard and unknown uses keep 0.
    switch (use)
    {
    case eShadowMap:
        value = 3;
        break;
    case eLightMap:
        value = 4;
        break;
    case eSphericalReflectionMap:
        value = 1;
        break;
    case eSphereReflectionMap:
        value = 2;
        break;
    case eBumpNormalMap:
        value = 5;
        break;
    default:
        break;
    }
    return TextureTypeUse.Set(value);
}

DezTexture::ETextureUse DezTexture::GetTextureUse() const
{
    // Inverse of the switch in SetTextureUse; a number outside 1 to 5 is read as eStandard.
    switch (TextureTypeUse.Get())
    {
    case 1:
        return eSphericalReflectionMap;
    case 2:
        return eSphereReflectionMap;
    case 3:
        return eShadowMap;
    case 4:
        return eLightMap;
    case 5:
        return eBumpNormalMap;
    default:
        return eStandard;
    }
}

bool DezTexture::SetWrapMode(EWrapMode u, EWrapMode v)
{
    WrapModeU.Set(u);
    return WrapModeV.Set(v);
}

DezTexture::EWrapMode DezTexture::GetWrapModeU() const
{
    return WrapModeU.Get();
}

DezTexture::EWrapMode DezTexture::GetWrapModeV() const
{
    return WrapModeV.Get();
}

bool DezTexture::SetBlendMode(EBlendMode mode)
{
    return CurrentTextureBlendMode.Set(mode);
}

DezTexture::EBlendMode DezTexture::GetBlendMode() const
{
    return CurrentTextureBlendMode.Get();
}

bool DezTexture::SetDefaultAlpha(double alpha)
{
    return Texturealpha.Set(alpha);
}

double DezTexture::GetDefaultAlpha() const
{
    return Texturealpha.Get();
}

bool DezTexture::SetTranslation(double u, double v)
{
    // The whole vector is replaced, so a third component set directly on the property is lost
    // here.
    return Translation.Set(DezDouble3(u, v, 0.0));
}

bool DezTexture::SetRotation(double u, double v, double w)
{
    return Rotation.Set(DezDouble3(u, v, w));
}

bool DezTexture::SetScale(double u, double v)
{
    // The third factor is 1 so that the unused axis stays unscaled.
    return Scaling.Set(DezDouble3(u, v, 1.0));
}

namespace
{

// Returns the output argument, which lets the component getters below index the result in the same
// expression.
DezVector4& FromDouble3(DezVector4& out, const DezDouble3& value)
{
    out = DezVector4(value[0], value[1], value[2], 1.0);
    return out;
}

} // namespace

DezVector4& DezTexture::GetDefaultT(DezVector4& t) const
{
    return FromDouble3(t, Translation.Get());
}

DezVector4& DezTexture::GetDefaultR(DezVector4& r) const
{
    return FromDouble3(r, Rotation.Get());
}

DezVector4& DezTexture::GetDefaultS(DezVector4& s) const
{
    return FromDouble3(s, Scaling.Get());
}

double DezTexture::GetTranslationU() const
{
    DezVector4 t;
    return GetDefaultT(t)[0];
}

double DezTexture::GetTranslationV() const
{
    DezVector4 t;
    return GetDefaultT(t)[1];
}

double DezTexture::GetRotationU() const
{
    DezVector4 r;
    return GetDefaultR(r)[0];
}

double DezTexture::GetRotationV() const
{
    DezVector4 r;
    return GetDefaultR(r)[1];
}

double DezTexture::GetRotationW() const
{
    DezVector4 r;
    return GetDefaultR(r)[2];
}

double DezTexture::GetScaleU() const
{
    DezVector4 s;
    return GetDefaultS(s)[0];
}

double DezTexture::GetScaleV() const
{
    DezVector4 s;
    return GetDefaultS(s)[1];
}

bool DezTexture::operator==(const DezTexture& other) const
{
    // Names that differ only by a numbered or blank tail ("wood 2", "wood3") are
    // the same texture.
    const char* name = GetName();
    const char* otherName = other.GetName();
    const size_t stem = StemLength(name);
    // Equal stem lengths are required first, so memcmp stays within both names. "wood 2" and
    // "wood3" both have stem 4 and match. The test for a stem above 0 keeps null names away from
    // memcmp; "1" and "2" both have an empty stem and count as equal names.
    if (stem != StemLength(otherName) || (stem > 0 && std::memcmp(name, otherName, stem) != 0))
        return false;

    // Only u and v of translation and scaling are compared, because their setters fix the third
    // component; rotation uses all three. Wrap modes, blend mode, pivots and UV set play no part
    // in equality.
    const DezDouble3 t = Translation.Get(), ot = other.Translation.Get();
    const DezDouble3 r = Rotation.Get(), orr = other.Rotation.Get();
    const DezDouble3 s = Scaling.Get(), os = other.Scaling.Get();
    // Exact comparisons: a NaN is never equal.
    if (!(t[0] == ot[0] && t[1] == ot[1]) || !(r[0] == orr[0] && r[1] == orr[1] && r[2] == orr[2]) ||
        !(s[0] == os[0] && s[1] == os[1]))
        return false;
    if (!(GetDefaultAlpha() == other.GetDefaultAlpha()))
        return false;
    for (int i = 0; i < 4; ++i)
    {
        if (mCropping[i] != other.mCropping[i])
            return false;
    }
    return mAlphaSource == other.mAlphaSource && mMappingType == other.mMappingType &&
           mPlanarMappingNormal == other.mPlanarMappingNormal &&
           TextureTypeUse.Get() == other.TextureTypeUse.Get() && UVSwap.Get() == other.UVSwap.Get() &&
           PremultiplyAlpha.Get() == other.PremultiplyAlpha.Get() && mUVScaling == other.mUVScaling &&
           mUVTranslation == other.mUVTranslation;
}

DezObject& DezTexture::Copy(const DezObject& other)
{
    // This check must come before the static_cast below, which does no checking of its own.
    if (!Copyable(other))
        return *this;
    // The parent's copy goes first, so the source's own mapping type and normal have the last word
    // over anything set during it.
    ParentClass::Copy(other);
    const DezTexture& texture = static_cast<const DezTexture&>(other);
    // The cropping is not copied: the copy keeps its own four values.
    mAlphaSource = texture.mAlphaSource;
    mMappingType = texture.mMappingType;
    mPlanarMappingNormal = texture.mPlanarMappingNormal;
    mUVScaling = texture.mUVScaling;
    mUVTranslation = texture.mUVTranslation;
    return *this;
}

} // namespace diviva
