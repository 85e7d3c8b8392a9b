#include "diviva/geometry/dezlayeredtexture.h"

#include <cmath>

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezLayeredTexture)

DezLayeredTexture::DezLayeredTexture(DezManager& manager, const char* name) : DezTexture(manager, name) {}

namespace
{

bool IsTexture(const DezObject* object)
{
    return object && DezTexture::ClassId.IsValid() && object->GetRuntimeClassId().Is(DezTexture::ClassId);
}

} // namespace

int DezLayeredTexture::GetTextureSourceCount() const
{
    int textures = 0;
    const int count = GetSrcObjectCount();
    for (int i = 0; i < count; ++i)
    {
        if (IsTexture(GetSrcObject(i)))
            ++textures;
    }
    return textures;
}

DezObject* DezLayeredTexture::GetTextureSource(int index) const
{
    const int count = GetSrcObjectCount();
    for (int i = 0; i < count; ++i)
    {
        DezObject* source = GetSrcObject(i);
        if (IsTexture(source) && index-- == 0)
            return source;
    }
    return nullptr;
}

bool DezLayeredTexture::SetTextureBlendMode(int index, EBlendMode mode)
{
    if (index < 0 || index >= mInputData.GetCount() || mode < 0)
        return false;
    mInputData[index].mBlendMode = mode;
    return true;
}

bool DezLayeredTexture::GetTextureBlendMode(int index, EBlendMode& mode) const
{
    if (index < 0 || index >= mInputData.GetCount())
        return false;
    mode = mInputData[index].mBlendMode;
    return true;
}

bool DezLayeredTexture::SetTextureAlpha(int index, double alpha)
{
    // Written so that a NaN fails the range test.
    if (index < 0 || index >= mInputData.GetCount() || !(alpha >= 0.0 && alpha <= 1.0))
        return false;
    mInputData[index].mAlpha = alpha;
    return true;
}

bool DezLayeredTexture::GetTextureAlpha(int index, double& alpha) const
{
    if (index < 0 || index >= mInputData.GetCount())
        return false;
    alpha = mInputData[index].mAlpha;
    return true;
}

bool DezLayeredTexture::RemoveInputData(int index)
{
    const int count = mInputData.GetCount();
    if (index < 0 || count == 0)
        return false;
    mInputData.RemoveAt(index < count ? index : count - 1);
    return true;
}

bool DezLayeredTexture::operator==(const DezLayeredTexture& other) const
{
    // One walk over each side's sources, pairing the texture sources in order.
    const int count = GetSrcObjectCount();
    const int otherCount = other.GetSrcObjectCount();
    int j = 0;
    int textureIndex = 0;
    for (int i = 0; i < count; ++i)
    {
        DezObject* source = GetSrcObject(i);
        if (!IsTexture(source))
            continue;
        DezObject* otherSource = nullptr;
        while (j < otherCount && !otherSource)
        {
            DezObject* candidate = other.GetSrcObject(j++);
            if (IsTexture(candidate))
                otherSource = candidate;
        }
        if (source != otherSource)
            return false;
        EBlendMode mode = eTranslucent;
        EBlendMode otherMode = eTranslucent;
        if (!GetTextureBlendMode(textureIndex, mode) || !other.GetTextureBlendMode(textureIndex, otherMode) ||
            mode != otherMode)
            return false;
        ++textureIndex;
    }
    for (; j < otherCount; ++j)
    {
        if (IsTexture(other.GetSrcObject(j)))
            return false;
    }
    return DezTexture::operator==(other);
}

DezObject& DezLayeredTexture::Copy(const DezObject& other)
{
    // Only another layered texture has an input list to copy.
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    mInputData = static_cast<const DezLayeredTexture&>(other).mInputData;
    return *this;
}

bool DezLayeredTexture::ConnectNotify(const DezConnectEvent& event)
{
    const bool result = ParentClass::ConnectNotify(event);
    if (!event.mSrc || !event.mDst)
        return result;
    // Only whole textures connected to this object itself are inputs; a texture
    // connected to one of its properties is not. Either side may make or undo the
    // link (a destroyed input undoes it from its own side), so the list follows
    // both directions.
    if (event.mSrc->GetHandle().GetId() != 0 || *event.mDst != mRootProperty)
        return result;
    DezObject* source = event.mSrc->GetDezObject();
    if (source == this || !IsTexture(source))
        return result;

    if (event.mType == DezConnectEvent::eConnected)
    {
        // A new input gets the normal mode and full alpha.
        if (mInputData.GetCount() < GetTextureSourceCount())
            mInputData.Add(InputData{eNormal, 1.0});
    }
    else if (event.mType == DezConnectEvent::eDisconnecting)
    {
        // The last position the texture holds among the texture sources.
        int found = -1;
        int textureIndex = 0;
        const int count = GetSrcObjectCount();
        for (int i = 0; i < count; ++i)
        {
            DezObject* candidate = GetSrcObject(i);
            if (!IsTexture(candidate))
                continue;
            if (candidate == source)
                found = textureIndex;
            ++textureIndex;
        }
        if (found >= 0)
            RemoveInputData(found);
    }
    return result;
}

} // namespace diviva
