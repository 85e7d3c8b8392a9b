// DezGeometryBase: a layer container with control points.
//
// Adds the control points (read and resized directly by readers and writers), the
// shadow, visibility and bounding-box properties, element creation and look-up by
// type, normal, tangent and binormal set-up, the bounding box and the content image.
#pragma once

#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

class DezLayerElementUserData;
class DezStatus;
class DezStream;
class DezStringList;

class DezGeometryBase : public DezLayerContainer
{
    DEZ_OBJECT_DECLARE(DezGeometryBase, DezLayerContainer)

public:
    DezPropertyT<bool> PrimaryVisibility;
    DezPropertyT<bool> CastsShadows;
    DezPropertyT<bool> ReceiveShadows;
    DezPropertyT<DezDouble3> BBoxMin;
    DezPropertyT<DezDouble3> BBoxMax;

    /// The control points (x, y, z, w).
    DezArray<DezVector4> mControlPoints;

    // Control points.
    /// Exactly `count` points, all zero (none for count <= 0).
    virtual void InitControlPoints(int count);
    /// Sets the point and, when layer 0 has normals, its normal; nothing without layer 0.
    virtual void SetControlPointAt(const DezVector4& point, const DezVector4& normal, int index,
                                   bool i2DSearch = false);
    /// Stores the point, growing the array to index + 1 when needed (index >= 0).
    virtual void SetControlPointAt(const DezVector4& point, int index);
    /// A copy of the point; zero out of range.
    virtual DezVector4 GetControlPointAt(int index) const;
    /// Stores the normal of a control point in layer 0's normal element.
    virtual void SetControlPointNormalAt(const DezVector4& normal, int index, bool i2DSearch = false);
    virtual int GetControlPointsCount() const;
    /// The first point; null when there is none.
    virtual DezVector4* GetControlPoints(DezStatus* status = nullptr) const;
    /// Resizes, keeping the points and zero-filling new ones; 0 frees, negative does nothing.
    virtual void SetControlPointCount(int count);
    /// Size of the object, its points and its layers.
    virtual int MemoryUsage() const;

    // Elements by type: every layer lacking one gets one; a new layer when none did.
#define DEZ_GEOMETRY_ELEMENT_FAMILY(X, Class)                                                               \
    Class* CreateElement##X();                                                                              \
    bool RemoveElement##X(Class* element);                                                                  \
    Class* GetElement##X(int index = 0);                                                                    \
    const Class* GetElement##X(int index = 0) const;                                                        \
    int GetElement##X##Count() const;
    DEZ_GEOMETRY_ELEMENT_FAMILY(Normal, DezLayerElementNormal)
    DEZ_GEOMETRY_ELEMENT_FAMILY(Binormal, DezLayerElementBinormal)
    DEZ_GEOMETRY_ELEMENT_FAMILY(Tangent, DezLayerElementTangent)
    DEZ_GEOMETRY_ELEMENT_FAMILY(Material, DezLayerElementMaterial)
    DEZ_GEOMETRY_ELEMENT_FAMILY(PolygonGroup, DezLayerElementPolygonGroup)
    DEZ_GEOMETRY_ELEMENT_FAMILY(VertexColor, DezLayerElementVertexColor)
    DEZ_GEOMETRY_ELEMENT_FAMILY(Smoothing, DezLayerElementSmoothing)
    DEZ_GEOMETRY_ELEMENT_FAMILY(VertexCrease, DezLayerElementCrease)
    DEZ_GEOMETRY_ELEMENT_FAMILY(EdgeCrease, DezLayerElementCrease)
    DEZ_GEOMETRY_ELEMENT_FAMILY(Hole, DezLayerElementHole)
    DEZ_GEOMETRY_ELEMENT_FAMILY(UserData, DezLayerElementUserData)
    DEZ_GEOMETRY_ELEMENT_FAMILY(Visibility, DezLayerElementVisibility)
#undef DEZ_GEOMETRY_ELEMENT_FAMILY

    // UV sets (per layer and texture channel).
    /// A UV set named `name` for the channel in every layer lacking one; null when
    /// the name is taken.
    DezLayerElementUV* CreateElementUV(const char* name,
                                       DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    bool RemoveElementUV(DezLayerElementUV* element);
    /// The index-th UV set of the channel (over all channels for eUnknown).
    DezLayerElementUV* GetElementUV(int index = 0, DezLayerElement::EType channel = DezLayerElement::eUnknown);
    const DezLayerElementUV* GetElementUV(int index = 0,
                                          DezLayerElement::EType channel = DezLayerElement::eUnknown) const;
    int GetElementUVCount(DezLayerElement::EType channel = DezLayerElement::eUnknown) const;
    /// The first UV set of that name; null when none.
    DezLayerElementUV* GetElementUV(const char* name);
    const DezLayerElementUV* GetElementUV(const char* name) const;
    /// Names of every UV set (duplicates kept).
    void GetUVSetNames(DezStringList& names) const;

    // Normals, tangents and binormals.
    /// Layer 0's normals: by control point for count 0 or the point count, by
    /// polygon vertex otherwise; direct, zero-filled.
    void InitNormals(int count = 0);
    void InitNormals(DezGeometryBase* source);
    void InitTangents(int count = 0, int layer = 0, const char* name = "");
    void InitTangents(DezGeometryBase* source, int layer = 0);
    void InitBinormals(int count = 0, int layer = 0, const char* name = "");
    void InitBinormals(DezGeometryBase* source, int layer = 0);
    bool GetNormals(DezLayerElementArrayTemplate<DezVector4>** normals) const;
    bool GetNormalsIndices(DezLayerElementArrayTemplate<int>** indices) const;
    bool GetTangents(DezLayerElementArrayTemplate<DezVector4>** tangents, int layer = 0) const;
    bool GetTangentsIndices(DezLayerElementArrayTemplate<int>** indices, int layer = 0) const;
    bool GetBinormals(DezLayerElementArrayTemplate<DezVector4>** binormals, int layer = 0) const;
    bool GetBinormalsIndices(DezLayerElementArrayTemplate<int>** indices, int layer = 0) const;

    /// Recomputes BBoxMin and BBoxMax from the points (when the content is loaded).
    void ComputeBBox();

    DezObject& Copy(const DezObject& source) override;
    /// Points, then layers (host byte order).
    bool ContentWriteTo(DezStream& stream) const override;
    bool ContentReadFrom(const DezStream& stream) override;
    /// Shrinks the point storage to its count.
    void Compact() override;
    /// Frees the points and the layers.
    void ContentClear() override;

protected:
    void ConstructProperties(bool forceSet) override;

private:
    DezLayerElement* CreateElementOfType(DezLayerElement::EType type);
    bool RemoveElementOfType(DezLayerElement* element, DezLayerElement::EType type);
    DezLayerElement* GetElementOfType(int index, DezLayerElement::EType type) const;
    /// The layer's element of the type (the layer appended when missing, the element
    /// created with `name` when missing); null when no layer can be made.
    template <class X> X* TakeElement(int layer, DezLayerElement::EType type, const char* name);
    /// Shared body of the three Init forms with a count.
    template <class X> void InitVectors(int count, int layer, const char* name, DezLayerElement::EType type);
    /// Shared body of the three copying Init forms.
    template <class X> void InitVectorsFrom(DezGeometryBase* source, int layer, DezLayerElement::EType type);
    bool GetVectorArrays(int layer, DezLayerElement::EType type, DezLayerElementArrayTemplate<DezVector4>** values,
                         DezLayerElementArrayTemplate<int>** indices) const;
};

} // namespace diviva
