// DezTexture: the base of the scene objects that put image or procedural data on a
// surface.
//
// A texture holds how it is placed and combined: its use, alpha, mapping type, wrap
// modes, UV swap, premultiplied alpha, translation, rotation and scaling with
// pivots, blend mode and UV set as properties; cropping, alpha source, planar
// mapping normal and UV scaling and translation as plain members. The mapping type
// lives both in the member and in "CurrentMappingType", whose value is not the index
// of a same-named label: the two directions go through fixed tables that stored DEZ
// files rely on.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

#include <cstdint>

namespace diviva
{

class DezTexture : public DezObject
{
    DEZ_OBJECT_DECLARE(DezTexture, DezObject)

public:
    /// What the texture is used for.
    enum ETextureUse : int
    {
        eStandard = 0,
        eShadowMap = 1,
        eLightMap = 2,
        eSphericalReflectionMap = 3,
        eSphereReflectionMap = 4,
        eBumpNormalMap = 5
    };

    /// How the texture is projected on the surface.
    enum EMappingType : int
    {
        eNull = 0,
        ePlanar = 1,
        eSpherical = 2,
        eCylindrical = 3,
        eBox = 4,
        eFace = 5,
        eUV = 6,
        eEnvironment = 7
    };

    /// The axis a planar projection looks along.
    enum EPlanarMappingNormal : int
    {
        ePlanarNormalX = 0,
        ePlanarNormalY = 1,
        ePlanarNormalZ = 2
    };

    /// Where the texture's alpha comes from.
    enum EAlphaSource : int
    {
        eNone = 0,
        eRGBIntensity = 1,
        eBlack = 2
    };

    enum EWrapMode : int
    {
        eRepeat = 0,
        eClamp = 1
    };

    enum EBlendMode : int
    {
        eTranslucent = 0,
        eAdditive = 1,
        eModulate = 2,
        eModulate2 = 3
    };

    // Properties, in page order.
    DezPropertyT<int> TextureTypeUse;                 ///< "TextureTypeUse": use, see SetTextureUse
    DezPropertyT<double> Texturealpha;                ///< "Texture alpha"
    DezPropertyT<int> CurrentMappingType;             ///< "CurrentMappingType": see SetMappingType
    DezPropertyT<EWrapMode> WrapModeU;                ///< "WrapModeU"
    DezPropertyT<EWrapMode> WrapModeV;                ///< "WrapModeV"
    DezPropertyT<bool> UVSwap;                        ///< "UVSwap"
    DezPropertyT<bool> PremultiplyAlpha;              ///< "PremultiplyAlpha"
    DezPropertyT<DezDouble3> Translation;             ///< "Translation"
    DezPropertyT<DezDouble3> Rotation;                ///< "Rotation"
    DezPropertyT<DezDouble3> Scaling;                 ///< "Scaling"
    DezPropertyT<DezDouble3> TextureRotationPivot;    ///< "TextureRotationPivot"
    DezPropertyT<DezDouble3> TextureScalingPivot;     ///< "TextureScalingPivot"
    DezPropertyT<EBlendMode> CurrentTextureBlendMode; ///< "CurrentTextureBlendMode"
    DezPropertyT<DezString> UVSet;                    ///< "UVSet"

    // Placement and combination (property setters return the set result).
    bool SetSwapUV(bool swap);
    bool GetSwapUV() const;
    bool SetPremultiplyAlpha(bool premultiply);
    bool GetPremultiplyAlpha() const;
    void SetAlphaSource(EAlphaSource source) { mAlphaSource = source; }
    EAlphaSource GetAlphaSource() const { return mAlphaSource; }
    /// Pixels cut from each side.
    void SetCropping(int left, int top, int right, int bottom);
    int GetCroppingLeft() const { return mCropping[0]; }
    int GetCroppingRight() const { return mCropping[1]; }
    int GetCroppingTop() const { return mCropping[2]; }
    int GetCroppingBottom() const { return mCropping[3]; }
    /// Stores the type and sets "CurrentMappingType" to its table value.
    void SetMappingType(EMappingType type);
    EMappingType GetMappingType() const { return mMappingType; }
    /// Stores the normal; updates "CurrentMappingType" only for a planar mapping.
    void SetPlanarMappingNormal(EPlanarMappingNormal normal);
    EPlanarMappingNormal GetPlanarMappingNormal() const { return mPlanarMappingNormal; }
    /// Sets "TextureTypeUse" to the label value of the use.
    bool SetTextureUse(ETextureUse use);
    ETextureUse GetTextureUse() const;
    /// Sets "WrapModeU" then "WrapModeV"; the second result.
    bool SetWrapMode(EWrapMode u, EWrapMode v);
    EWrapMode GetWrapModeU() const;
    EWrapMode GetWrapModeV() const;
    bool SetBlendMode(EBlendMode mode);
    EBlendMode GetBlendMode() const;
    /// "Texture alpha", not clamped.
    bool SetDefaultAlpha(double alpha);
    double GetDefaultAlpha() const;

    // Transform of the texture.
    /// "Translation" = (u, v, 0).
    bool SetTranslation(double u, double v);
    /// "Rotation" = (u, v, w).
    bool SetRotation(double u, double v, double w);
    /// "Scaling" = (u, v, 1).
    bool SetScale(double u, double v);
    /// x, y, z of the property and w = 1; returns `t`.
    DezVector4& GetDefaultT(DezVector4& t) const;
    DezVector4& GetDefaultR(DezVector4& r) const;
    DezVector4& GetDefaultS(DezVector4& s) const;
    double GetTranslationU() const;
    double GetTranslationV() const;
    double GetRotationU() const;
    double GetRotationV() const;
    double GetRotationW() const;
    double GetScaleU() const;
    double GetScaleV() const;
    void SetUVTranslation(DezVector2& translation) { mUVTranslation = translation; }
    DezVector2& GetUVTranslation() { return mUVTranslation; }
    void SetUVScaling(DezVector2& scaling) { mUVScaling = scaling; }
    DezVector2& GetUVScaling() { return mUVScaling; }

    /// The type the DEZ writers store for every texture.
    DezString GetTextureType() { return DezString("TextureVideoClip"); }

    /// Names equal once trailing digits and blanks are dropped, and equal placement
    /// values (see the .cpp for what is compared).
    bool operator==(const DezTexture& other) const;

    /// The plain members take their initial values again; properties are kept.
    virtual void Reset();

    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) override;

private:
    void Init();

    int32_t mCropping[4]; ///< left, right, top, bottom
    EAlphaSource mAlphaSource;
    EMappingType mMappingType;
    EPlanarMappingNormal mPlanarMappingNormal;
    DezVector2 mUVScaling;
    DezVector2 mUVTranslation;
};

} // namespace diviva
