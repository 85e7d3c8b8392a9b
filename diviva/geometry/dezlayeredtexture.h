// DezLayeredTexture: a texture that combines the textures connected to it.
//
// Entry i of the input list belongs to the i-th source object of class DezTexture
// connected to the layered texture itself, and holds that input's blend mode and
// alpha. Connecting and disconnecting textures keeps the list in step; the DEZ
// readers and writers read and fill it directly.
#pragma once

#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezLayeredTexture : public DezTexture
{
    DEZ_OBJECT_DECLARE(DezLayeredTexture, DezTexture)

public:
    /// How an input combines with the inputs below it; the same values as the
    /// texture layer element's blend modes.
    enum EBlendMode : int
    {
        eTranslucent,
        eAdd,
        eModulate,
        eModulate2,
        eOver,
        eNormal,
        eDissolve,
        eDarken,
        eColorBurn,
        eLinearBurn,
        eDarkerColor,
        eLighten,
        eScreen,
        eColorDodge,
        eLinearDodge,
        eLighterColor,
        eSoftLight,
        eHardLight,
        eVividLight,
        eLinearLight,
        ePinLight,
        eHardMix,
        eDifference,
        eExclusion,
        eSubtract,
        eDivide,
        eHue,
        eSaturation,
        eColor,
        eLuminosity,
        eOverlay,
        eMaxBlend
    };

    /// One input: its blend mode and alpha.
    struct InputData
    {
        EBlendMode mBlendMode;
        double mAlpha;
    };

    /// False for an index outside the list or a negative mode; any other mode is stored.
    bool SetTextureBlendMode(int index, EBlendMode mode);
    /// False (and `mode` untouched) for an index outside the list.
    bool GetTextureBlendMode(int index, EBlendMode& mode) const;
    /// False for an index outside the list or an alpha outside [0, 1] (NaN included).
    bool SetTextureAlpha(int index, double alpha);
    /// False (and `alpha` untouched) for an index outside the list.
    bool GetTextureAlpha(int index, double& alpha) const;
    /// Removes the entry (the last one for an index at or past the end); false for a
    /// negative index or an empty list.
    bool RemoveInputData(int index);

    /// Same texture sources in the same order with equal blend modes, then the
    /// texture comparison.
    bool operator==(const DezLayeredTexture& other) const;

    DezObject& Copy(const DezObject& other) override;
    bool ConnectNotify(const DezConnectEvent& event) override;

    /// The input list, read and filled directly by the DEZ readers and writers.
    DezArray<InputData> mInputData;

private:
    /// The number of DezTexture sources of the layered texture.
    int GetTextureSourceCount() const;
    /// The index-th DezTexture source; null past the end.
    DezObject* GetTextureSource(int index) const;
};

} // namespace diviva
