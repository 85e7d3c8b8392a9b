// Units of length of a scene.
//
// A DezSystemUnit says how many centimetres one scene unit measures, together with
// a multiplier. Units compare with an absolute tolerance of 1e-6 and name
// themselves when they match one of the nine predefined units.
#pragma once

namespace diviva
{

class DezAMatrix;
class DezAnimCurveNode;
class DezNode;
class DezScene;
template <typename T, int Alignment> class DezArray;

class DezSystemUnit
{
public:
    /// Switches of a whole-scene unit conversion.
    struct ConversionOptions
    {
        bool mScaleNonInheritingNodes;    ///< also deeper nodes that do not inherit scaling
        bool mScaleLimits;                ///< translation and scaling limits
        bool mScaleClusters;              ///< skin cluster matrices
        bool mScaleLightIntensity;        ///< animated light intensity by decay type
        bool mScalePhotometricProperties; ///< photometric light properties
        bool mScaleCameraClipPlanes;      ///< camera near and far planes
    };

    /// Every switch on.
    static const ConversionOptions DefaultConversionOptions;

    /// A copy of centimetres.
    constexpr DezSystemUnit() : mScaleFactor(1.0), mMultiplier(1.0) {}
    /// Centimetres per unit and the multiplier, stored as given.
    constexpr explicit DezSystemUnit(double scaleFactor, double multiplier = 1.0)
        : mScaleFactor(scaleFactor), mMultiplier(multiplier)
    {
    }
    DezSystemUnit(const DezSystemUnit&) = default;
    DezSystemUnit& operator=(const DezSystemUnit&) = default;

    /// Centimetres per unit.
    double GetScaleFactor() const { return mScaleFactor; }
    /// The multiplier.
    double GetMultiplier() const { return mMultiplier; }

    /// Both values within 1e-6 (absolute).
    bool operator==(const DezSystemUnit& other) const;
    bool operator!=(const DezSystemUnit& other) const { return !(*this == other); }

    /// to / from. A scale factor that is zero, negative or not finite is no unit:
    /// the factor is then 1 so that nothing is scaled by zero, infinity or a
    /// mirroring negative number. A positive `to` below 2^-52 counts as 2^-52.
    static double GetConversionFactor(double from, double to);
    /// The number that turns a length in this unit into the target unit.
    double GetConversionFactorTo(const DezSystemUnit& target) const;
    /// The number that turns a length in the source unit into this unit.
    double GetConversionFactorFrom(const DezSystemUnit& source) const;

    /// "centimeter" / "cm" and so on; "custom unit" for any other unit.
    const char* GetScaleFactorAsString(bool abbreviated = true) const;
    /// "Centimeters" and so on; "Custom unit" for any other unit.
    const char* GetScaleFactorAsString_Plurial() const;

    /// The scale factor is finite and above 0.
    bool IsValidScaleFactor() const;

    // Whole-scene conversion to this unit. The top nodes' translation and scaling are
    // scaled with their animation and their pivots re-solved so that each keeps its
    // shape; distance-like data of every node and the pose matrices follow. These walk
    // the scene model, so their bodies live with it (diviva/scenegraph/dezunitconvert.cpp).

    /// Converts the scene from the unit its settings report, then records the source
    /// as original unit and this unit as the scene's unit (also when they are equal).
    /// A source whose scale factor is not a finite positive number converts nothing.
    void ConvertScene(DezScene* scene, const ConversionOptions& options) const;
    /// Converts through an inserted DEZ root node, which takes the scaling; only the
    /// scene's unit is recorded. Nothing for any other node.
    void ConvertScene(DezScene* scene, DezNode* dezRoot, const ConversionOptions& options) const;
    /// ConvertChildren(root, source, false, options).
    void ConvertChildren(DezNode* root, const DezSystemUnit& source, const ConversionOptions& options) const;
    /// Converts what lies below root from the source unit; with adjustOnly only the
    /// distance-like data of every node below root (limits, clusters, lights, cameras).
    void ConvertChildren(DezNode* root, const DezSystemUnit& source, bool adjustOnly,
                         const ConversionOptions& options) const;
    /// Multiplies the scaling of node's children (allChildren) or of node itself by
    /// this unit's multiplier; nothing when the multiplier is exactly 1.
    void ApplyMultiplier(DezNode* node, bool allChildren) const;
    /// Each node's "Lcl Translation" and "Lcl Scaling" times k.
    void ConvertSTProperties(DezArray<DezNode*, 16>& nodes, double k) const;
    /// Each node's "Lcl Scaling" times k.
    void ConvertSProperty(DezArray<DezNode*, 16>& nodes, double k) const;
    /// Channels 0 to 2 of each curve node, and the keys and tangents of their first
    /// curves, times k; a curve shared by several channels is scaled once.
    void ConvertAnimCurveNode(DezArray<DezAnimCurveNode*, 16>& curveNodes, double k) const;
    /// Re-solves the rotation pivot, rotation offset and scaling offset of a node whose
    /// translation and scaling were scaled by k, so that its local matrix becomes
    /// scaling(k) * oldLocal.
    void AdjustPivots(DezNode* node, double k, DezAMatrix& oldLocal) const;
    /// Scales the global pose entries, and the local ones of the root's children, by
    /// k; converted entries become global and move to the end of their pose.
    void AdjustPoses(DezScene* scene, double k) const;
    /// Translation and scaling limits times k.
    void AdjustLimits(DezNode* node, double k) const;
    /// The three cluster matrices of every skin of the node's geometry: scaling(k) * m.
    void AdjustCluster(DezNode* node, double k) const;
    /// The node's light's animated "Intensity" by its decay: k, k² or k³.
    void AdjustLightIntensity(DezNode* node, double k) const;
    /// The node's light's photometric sizes times k.
    void AdjustPhotometricLightProperties(DezNode* node, double k) const;
    /// The node's camera's near and far planes times k.
    void AdjustCameraClipPlanes(DezNode* node, double k) const;

    static const DezSystemUnit mm;
    static const DezSystemUnit cm;
    static const DezSystemUnit dm;
    static const DezSystemUnit m;
    static const DezSystemUnit km;
    static const DezSystemUnit Inch;
    static const DezSystemUnit Foot;
    static const DezSystemUnit Yard;
    static const DezSystemUnit Mile;

    /// The nine predefined units in the order mm, cm, dm, m, km, Inch, Foot, Yard, Mile.
    static const DezSystemUnit* sPredefinedUnits;

private:
    double mScaleFactor;
    double mMultiplier;
};

} // namespace diviva
