// Layer elements: the kinds of per-geometry data a layer points at.
//
// An element holds a mapping mode (what one entry belongs to), a reference mode
// (whether entries are values, indices, or indices into the values), a name, a
// direct array of values and an index array. Elements are plain heap objects made
// by each class's static Create(container, name) and ended by Destroy; the
// container given to Create keeps them in its element list.
//
// DezLayerElementTemplate<T> adds the two arrays; the concrete classes are its
// instances (normals, UV sets, colours, materials, textures ...). The material
// element's direct array mirrors the materials connected to the node that uses
// the geometry.
#pragma once

#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezstring.h"

#include <new>
#include <stdexcept>

namespace diviva
{

class DezLayerContainer;
class DezStream;
class DezSurfaceMaterial;
class DezTexture;

class DezLayerElement
{
public:
    /// Kind of element: 1 to 13 the non-texture elements, 14 to 30 the texture
    /// channels (each with a texture element and a UV set).
    enum EType : int
    {
        eUnknown = 0,
        eNormal = 1,
        eBiNormal = 2,
        eTangent = 3,
        eMaterial = 4,
        ePolygonGroup = 5,
        eUV = 6,
        eVertexColor = 7,
        eSmoothing = 8,
        eVertexCrease = 9,
        eEdgeCrease = 10,
        eHole = 11,
        eUserData = 12,
        eVisibility = 13,
        eTextureDiffuse = 14,
        eTextureDiffuseFactor = 15,
        eTextureEmissive = 16,
        eTextureEmissiveFactor = 17,
        eTextureAmbient = 18,
        eTextureAmbientFactor = 19,
        eTextureSpecular = 20,
        eTextureSpecularFactor = 21,
        eTextureShininess = 22,
        eTextureNormalMap = 23,
        eTextureBump = 24,
        eTextureTransparency = 25,
        eTextureTransparencyFactor = 26,
        eTextureReflection = 27,
        eTextureReflectionFactor = 28,
        eTextureDisplacement = 29,
        eTextureDisplacementVector = 30
    };

    /// First and last texture channel and the number of channels.
    static constexpr int sTypeTextureStartIndex = eTextureDiffuse;
    static constexpr int sTypeTextureEndIndex = eTextureDisplacementVector;
    static constexpr int sTypeTextureCount = sTypeTextureEndIndex - sTypeTextureStartIndex + 1;
    /// Number of non-texture types (1 to 13).
    static constexpr int sTypeNonTextureCount = eVisibility;

    /// What one entry of the element belongs to.
    enum EMappingMode : int
    {
        eNone = 0,
        eByControlPoint = 1,
        eByPolygonVertex = 2,
        eByPolygon = 3,
        eByEdge = 4,
        eAllSame = 5
    };

    /// Whether entries are values, indices, or indices into the values.
    enum EReferenceMode : int
    {
        eDirect = 0,
        eIndex = 1,
        eIndexToDirect = 2
    };

    /// DEZ block names of the non-texture types; row t - 1 belongs to type t.
    static const char* const sNonTextureNames[sTypeNonTextureCount];
    /// DEZ block names of the texture elements; row c - 14 belongs to channel c.
    static const char* const sTextureNames[sTypeTextureCount];
    /// DEZ block names of the UV sets; row c - 14 belongs to channel c.
    static const char* const sTextureUVNames[sTypeTextureCount];
    /// Material property each channel textures; row c - 14 belongs to channel c.
    static const char* const sTextureChannelNames[sTypeTextureCount];
    /// Data type of each channel; row c - 14 belongs to channel c. The rows point
    /// at the process-wide data types, which are named once the first manager runs.
    static const DezDataType* const sTextureDataTypes[sTypeTextureCount];

    DezLayerElement(const DezLayerElement&) = delete;
    DezLayerElement& operator=(const DezLayerElement&) = delete;

    /// Empties the element's arrays; true here.
    virtual bool Clear() { return true; }

    EMappingMode GetMappingMode() const { return mMappingMode; }
    void SetMappingMode(EMappingMode mode) { mMappingMode = mode; }
    EReferenceMode GetReferenceMode() const { return mReferenceMode; }
    void SetReferenceMode(EReferenceMode mode) { mReferenceMode = mode; }
    const char* GetName() const { return mName.Buffer(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    /// The element's data type; null before Create sets it.
    const DezDataType* GetLayerElementDataType() const { return mType; }
    /// The container whose element list holds the element; null when none.
    DezLayerContainer* GetOwner() const { return mOwner; }
    /// Placements counted by DezLayer::SetTextures.
    int GetRefCount() const { return mRefCount; }

    /// Leaves the current owner's list and joins the new owner's (at its end, also
    /// when the owner does not change). The instance matters to material elements.
    virtual void SetOwner(DezLayerContainer* owner, int instance = 0);
    /// Leaves the owner's list and drops one placement; the element is destroyed
    /// when none is left, a survivor is detached from its owner.
    void Destroy();

    /// Bytes of the element's data.
    virtual int MemorySize() const { return 0; }
    /// Writes the element's image (host byte order); false on a short write.
    virtual bool ContentWriteTo(DezStream& stream) const;
    /// Reads an image written by ContentWriteTo; false on a short or bad read (the
    /// fields read so far stay changed).
    virtual bool ContentReadFrom(const DezStream& stream);

protected:
    DezLayerElement() = default;
    virtual ~DezLayerElement() = default;

    /// Allocates and constructs an element of class X, names it, gives it its data
    /// type, its arrays and its owner.
    template <class X> static X* Make(DezLayerContainer* owner, const char* name, const DezDataType* type)
    {
        X* element = new (DezMalloc(sizeof(X))) X();
        element->SetName(name);
        element->mType = type;
        element->AllocateArrays();
        element->SetOwner(owner, 0);
        return element;
    }

    /// Runs the destructor and frees the memory.
    void DestroyNow();

    EMappingMode mMappingMode = eNone;
    EReferenceMode mReferenceMode = eDirect;
    DezString mName;
    const DezDataType* mType = nullptr;
    DezLayerContainer* mOwner = nullptr;
    int mRefCount = 0;

    friend class DezLayerContainer;
    friend class DezLayer;
};

/// Thrown text of a direct array that is missing.
inline constexpr const char* kDezNoDirectArrayMessage = "DezLayerElementArrayTemplate - mDirectArray is NULL";

/// An element with a direct array of T and an index array of int.
template <class T> class DezLayerElementTemplate : public DezLayerElement
{
public:
    using ArrayType = DezLayerElementArrayTemplate<T>;
    using IndexArrayType = DezLayerElementArrayTemplate<int>;

    /// The direct array; throws std::runtime_error when there is none.
    ArrayType& GetDirectArray() const
    {
        if (!mDirectArray)
            throw std::runtime_error(kDezNoDirectArrayMessage);
        return *mDirectArray;
    }
    /// The index array; throws std::runtime_error when there is none.
    IndexArrayType& GetIndexArray() const
    {
        if (!mIndexArray)
            throw std::runtime_error("DezLayerElementArrayTemplate - mIndexArray is NULL");
        return *mIndexArray;
    }

    /// Empties both arrays (storage freed); true when either ended with success.
    bool Clear() override;
    /// Direct count x the size of T plus index count x 4.
    int MemorySize() const override;
    bool ContentWriteTo(DezStream& stream) const override;
    bool ContentReadFrom(const DezStream& stream) override;

    /// Copies the arrays the other's reference mode uses, then its mapping and
    /// reference modes. The name, data type, owner and texture settings stay.
    /// Throws std::runtime_error when a needed direct array of the other is missing.
    DezLayerElementTemplate& operator=(const DezLayerElementTemplate& other);

    /// Creates the direct and index arrays.
    virtual void AllocateArrays();

protected:
    DezLayerElementTemplate() = default;
    ~DezLayerElementTemplate() override;

    ArrayType* mDirectArray = nullptr;
    IndexArrayType* mIndexArray = nullptr;
};

extern template class DezLayerElementTemplate<DezVector4>;
extern template class DezLayerElementTemplate<DezVector2>;
extern template class DezLayerElementTemplate<DezColor>;
extern template class DezLayerElementTemplate<int>;
extern template class DezLayerElementTemplate<double>;
extern template class DezLayerElementTemplate<bool>;
extern template class DezLayerElementTemplate<DezSurfaceMaterial*>;
extern template class DezLayerElementTemplate<DezTexture*>;
extern template class DezLayerElementTemplate<void*>;

// The concrete elements: each adds its Create to its template.
#define DEZ_LAYER_ELEMENT_CLASS(Class, T)                                                                    \
    class Class : public DezLayerElementTemplate<T>                                                          \
    {                                                                                                        \
    public:                                                                                                  \
        /** A new element named `name`, listed by `owner` (none when null). */                               \
        static Class* Create(DezLayerContainer* owner, const char* name);                                    \
                                                                                                             \
    protected:                                                                                               \
        Class() = default;                                                                                   \
        friend class DezLayerElement;                                                                        \
    };

DEZ_LAYER_ELEMENT_CLASS(DezLayerElementNormal, DezVector4)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementBinormal, DezVector4)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementTangent, DezVector4)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementPolygonGroup, int)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementUV, DezVector2)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementVertexColor, DezColor)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementSmoothing, int)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementCrease, double)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementHole, bool)
DEZ_LAYER_ELEMENT_CLASS(DezLayerElementVisibility, bool)

#undef DEZ_LAYER_ELEMENT_CLASS

/// Textures of one channel, with how they blend.
class DezLayerElementTexture : public DezLayerElementTemplate<DezTexture*>
{
public:
    /// How the channel's textures combine.
    enum EBlendMode : int
    {
        eTranslucent = 0,
        eAdd = 1,
        eModulate = 2,
        eModulate2 = 3,
        eOver = 4,
        eNormal = 5,
        eDissolve = 6,
        eDarken = 7,
        eColorBurn = 8,
        eLinearBurn = 9,
        eDarkerColor = 10,
        eLighten = 11,
        eScreen = 12,
        eColorDodge = 13,
        eLinearDodge = 14,
        eLighterColor = 15,
        eSoftLight = 16,
        eHardLight = 17,
        eVividLight = 18,
        eLinearLight = 19,
        ePinLight = 20,
        eHardMix = 21,
        eDifference = 22,
        eExclusion = 23,
        eSubtract = 24,
        eDivide = 25,
        eHue = 26,
        eSaturation = 27,
        eColor = 28,
        eLuminosity = 29,
        eOverlay = 30,
        eMaxBlend = 31
    };

    /// A new texture element (reference mode eIndexToDirect), listed by `owner`.
    static DezLayerElementTexture* Create(DezLayerContainer* owner, const char* name);

    EBlendMode GetBlendMode() const { return mBlendMode; }
    void SetBlendMode(EBlendMode mode) { mBlendMode = mode; }
    double GetAlpha() const { return mAlpha; }
    void SetAlpha(double alpha) { mAlpha = alpha; }

    /// The template's size plus 12 bytes of blend mode and alpha.
    int MemorySize() const override;

protected:
    DezLayerElementTexture() { mReferenceMode = eIndexToDirect; }
    friend class DezLayerElement;

    EBlendMode mBlendMode = eTranslucent;
    double mAlpha = 1.0;
};

/// Material indices; the direct array mirrors the materials of the node that uses
/// the geometry.
class DezLayerElementMaterial : public DezLayerElementTemplate<DezSurfaceMaterial*>
{
public:
    /// A direct array whose storage is the materials connected to a node of the
    /// container: filled from the node when locked, written back when a write lock
    /// is given back.
    class LayerElementArrayProxy : public DezLayerElementArrayTemplate<DezSurfaceMaterial*>
    {
    public:
        explicit LayerElementArrayProxy(EDezType type);
        /// Mirrors the instance-th node that uses `container`.
        void SetContainer(DezLayerContainer* container, int instance = 0);
    };

    /// A new material element listed by `owner`, mirroring its first node.
    static DezLayerElementMaterial* Create(DezLayerContainer* owner, const char* name);

    /// Also points the direct array at the instance-th node that uses the owner.
    void SetOwner(DezLayerContainer* owner, int instance = 0) override;
    /// Re-attaches with the current owner, mirroring another of its nodes.
    virtual void SetInstance(int instance);
    /// Builds the proxy direct array and a plain index array.
    void AllocateArrays() override;

protected:
    DezLayerElementMaterial() = default;
    friend class DezLayerElement;
};

/// Turns a by-polygon index array of a mesh element into a by-polygon-vertex one
/// (each polygon's index repeated once per corner) and sets the element's mapping
/// mode: 1 when done or nothing is to do, 0 for missing inputs, -1 for an
/// unsupported combination (nothing changes in those two cases).
int RemapIndexArrayTo(DezLayerElement* element, DezLayerElement::EMappingMode newMode,
                      DezLayerElementArrayTemplate<int>* indexArray);

} // namespace diviva
