// Storage of a legacy curve-node tree in the "Channel" fields of a DEZ 5 or DEZ 6
// take: one field per node holding its curve, its children as nested "Channel"
// fields and its next layer as a nested "LayerChannel" field. It sits in the DEZ
// container's folder because it writes and reads through DezIO.
//
// The file sets how deep channels and layers nest and how many channels are
// skipped: skipped siblings are passed over in a loop, and nesting deeper than
// any take holds fails the read with "File is corrupted".
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"
#include "diviva/fileio/dezcontainer/dezio.h"

#include <cstring>

namespace diviva
{

namespace
{

// Nesting of channel and layer blocks a read follows. An object's take nests its
// channel, the components and, per animation layer, one "LayerChannel" more:
// a hundred levels leave room for some ninety layers.
constexpr int kMaxNesting = 100;

// State of the read in progress on this thread.
thread_local int tlDepth = 0;
thread_local bool tlTooDeep = false;

bool TypeIs(const KFCurveNode* node, const char* typeName)
{
    return std::strcmp(node->GetTypeName(), typeName) == 0;
}

const char* ShortName(const KFCurveNode* node)
{
    if (TypeIs(node, "Lcl Translation"))
        return "T";
    if (TypeIs(node, "Lcl Rotation"))
        return "R";
    if (TypeIs(node, "Lcl Scaling"))
        return "S";
    return nullptr;
}

// The parent's child a stored channel name stands for, or null.
KFCurveNode* MatchChild(KFCurveNode* parent, const char* name)
{
    if (name[0] && !name[1])
    {
        const char* type = name[0] == 'S'   ? "Lcl Scaling"
                           : name[0] == 'T' ? "Lcl Translation"
                           : name[0] == 'R' ? "Lcl Rotation"
                                            : nullptr;
        if (type)
            if (KFCurveNode* child = parent->Find(KDataTypeGet(type)))
                return child;
    }
    if (KFCurveNode* child = parent->Get(parent->Find(name)))
        return child;
    if (const char* open = std::strchr(name, '('))
    {
        // "Name (text)": the name without the one or two blanks before the parenthesis.
        size_t length = static_cast<size_t>(open - name);
        for (int blanks = 0; blanks < 2 && length > 0 && name[length - 1] == ' '; ++blanks)
            --length;
        const DezString prefix(name, length);
        return parent->Get(parent->Find(prefix.Buffer()));
    }
    return nullptr;
}

// One level of block nesting for the duration of a scope.
struct NestingGuard
{
    NestingGuard() { ++tlDepth; }
    ~NestingGuard() { --tlDepth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

} // namespace

// ---- Writing -----------------------------------------------------------------------------------

bool KFCurveNode::DezStore(DezIO* io, bool onlyDefaults, bool replaceTRSNames, bool skipTimeWarpName,
                           const char* fieldName, bool colour, KFCurve::DezStoreVersionID version)
{
    // The layer chain is written nested, one level per layer.
    const char* shortName = replaceTRSNames ? ShortName(this) : nullptr;
    io->FieldWriteBegin(fieldName);
    io->FieldWriteC(shortName ? shortName : GetName());
    io->FieldWriteBlockBegin();
    if (!skipTimeWarpName && DezString(GetTimeWarpName()) != DezString(GetName()))
        io->FieldWriteC("UserName", GetTimeWarpName());
    int nickNumber = 0;
    if (mTimeWarp && KFCurve_FindNickNumberFromTW(nickNumber, mTimeWarp))
        io->FieldWriteI("TimeWarpID", nickNumber);
    if (mFCurve)
        mFCurve->DezStore(io, onlyDefaults, colour, version);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        mChildren[i]->DezStore(io, onlyDefaults, replaceTRSNames, skipTimeWarpName, "Channel", colour,
                               version);
    if (mLayerID != 0)
        io->FieldWriteI("LayerID", mLayerID);
    if (mLayerType != 0)
        io->FieldWriteI("LayerType", mLayerType);
    if (mLayer && !onlyDefaults)
        mLayer->DezStore(io, false, replaceTRSNames, skipTimeWarpName, "LayerChannel", false, version);
    io->FieldWriteBlockEnd();
    io->FieldWriteEnd();
    return true;
}

namespace
{

// "TimeWarpID": a number of the current set gives the node (or, for a component,
// its channel) that time warp.
void ReadTimeWarp(DezIO* io, KFCurveNode* node)
{
    const int nickNumber = io->FieldReadI("TimeWarpID", 0);
    if (nickNumber == 0)
        return;
    KFCurveNode* warp = KFCurve_FindTWFromNickNumber(nickNumber);
    if (!warp)
        return;
    const char* name = node->GetName();
    KFCurveNode* parent = node->GetParent();
    const bool component = parent && node->GetLayerID() == 0 &&
                           (!std::strcmp(name, "X") || !std::strcmp(name, "Y") || !std::strcmp(name, "Z"));
    (component ? parent : node)->TimeWarpSet(warp);
}

// Layer types that follow from the node's type and name, whatever was stored.
void CorrectLayerType(DezIO* io, KFCurveNode* node)
{
    const char* name = node->GetName();
    if (TypeIs(node, "Lcl Rotation") || !std::strcmp(name, "R"))
    {
        if (node->GetCount() == 3)
            node->SetLayerType(KFCurveNode::eLayerTypeRotation, nullptr);
        else if (node->mLayerType == KFCurveNode::eLayerTypeRotation)
            node->mLayerType = KFCurveNode::eLayerTypeNormal;
    }
    if (TypeIs(node, "Lcl Translation") || !std::strcmp(name, "T") || std::strstr(name, "Translation"))
        node->SetLayerType(KFCurveNode::eLayerTypeTranslation, nullptr);
    if (TypeIs(node, "Lcl Scaling") || !std::strcmp(name, "S") || std::strstr(name, "Scaling"))
        node->SetLayerType(KFCurveNode::eLayerTypeScaling, nullptr);
    if (io->ProjectGetCurrentSectionVersion() == 4000 && node->mLayerType != KFCurveNode::eLayerTypeNormal)
    {
        auto letterAmongOthers = [&](const char* type, char letter, const char* alone)
        { return TypeIs(node, type) && std::strchr(name, letter) && std::strcmp(name, alone); };
        if (letterAmongOthers("Lcl Scaling", 'S', "S") || letterAmongOthers("Lcl Rotation", 'R', "R") ||
            letterAmongOthers("Lcl Translation", 'T', "T"))
            node->SetLayerType(KFCurveNode::eLayerTypeNormal, nullptr);
    }
}

void ReadLayerFields(DezIO* io, KFCurveNode* node)
{
    node->SetLayerID(io->FieldReadI("LayerID", 0));
    node->SetLayerType(io->FieldReadI("LayerType", 0), nullptr);
}

} // namespace

// ---- Reading -----------------------------------------------------------------------------------

KFCurveNode* KFCurveNodeCreate(DezIO* io, KFCurveNode* parent, bool onlyDefaults, bool create, bool colour)
{
    // Channels that match nothing are skipped in this loop, however many the file holds.
    for (;;)
    {
        if (!io->FieldReadBegin("Channel"))
            return nullptr;
        const DezString name(io->FieldReadC());
        if (name.IsEmpty())
            io->GetStatus().SetCode(DezStatus::eFailure, "%s", "Incomplete Animation data.");

        KFCurveNode* node = parent ? MatchChild(parent, name.Buffer()) : nullptr;
        if (!node && (!create || (parent && parent->FCurveGet())))
        {
            io->FieldReadEnd();
            colour = false;
            continue;
        }
        if (!node)
        {
            node = KFCurveNodeCreate(name.Buffer(), static_cast<KDataType*>(nullptr), 0, 0);
            if (parent)
                parent->Add(node);
        }
        node->DezInternalRetrieve(io, onlyDefaults, create, colour);
        io->FieldReadEnd();

        if (node->GetLayerID() > 0 && parent)
        {
            KFCurveNode* objectLayer = parent->ObjectLayerGet();
            if (KFCurveNode* base =
                    objectLayer ? objectLayer->Get(objectLayer->Find(name.Buffer())) : nullptr)
            {
                node->ObjectLayerSet(base);
                node->SetNameInfo(base->GetNameInfo());
            }
        }
        return node;
    }
}

KFCurveNode* KFCurveNodeCreate(DezIO* io, bool onlyDefaults, bool colour)
{
    const bool outermost = tlDepth == 0;
    if (outermost)
        tlTooDeep = false;
    KFCurveNode* node = KFCurveNodeCreate(io, nullptr, onlyDefaults, true, colour);
    if (outermost && tlTooDeep && node)
    {
        node->Destroy();
        return nullptr;
    }
    return node;
}

KFCurveNode* KFCurveNodeLayerCreate(DezIO* io, KFCurveNode* node, bool onlyDefaults)
{
    if (!node || !io->FieldReadBegin("LayerChannel"))
        return nullptr;
    KFCurveNode* layer = KFCurveNodeCreate(node);
    // A layer already linked is replaced by the stored one (not leaked).
    node->LayerSet(layer, true);
    layer->ObjectLayerSet(node->ObjectLayerGet());
    layer->DezInternalRetrieve(io, onlyDefaults, true, false);
    io->FieldReadEnd();
    return layer;
}

bool KFCurveNode::DezRetrieve(DezIO* io, bool onlyDefaults, bool create, bool colour)
{
    if (!io->FieldReadBegin("Channel"))
        return false;
    const DezString name(io->FieldReadC());
    if (mNameInfo)
    {
        mNameInfo->mName = name;
        mNameInfo->mTimeWarpName = name;
    }
    DezInternalRetrieve(io, onlyDefaults, create, colour);
    io->FieldReadEnd();
    return true;
}

bool KFCurveNode::DezTimeWarpNameRetrieve(DezIO* io)
{
    const char* userName = io->FieldReadC("UserName", "");
    if (userName && userName[0])
        SetTimeWarpName(userName);
    return true;
}

bool KFCurveNode::DezInternalRetrieve(DezIO* io, bool onlyDefaults, bool create, bool colour)
{
    const bool outermost = tlDepth == 0;
    if (outermost)
        tlTooDeep = false;
    if (tlTooDeep)
        return false;
    if (!io->FieldReadBlockBegin())
        return false;
    if (tlDepth >= kMaxNesting)
    {
        tlTooDeep = true;
        io->GetStatus().SetCode(DezStatus::eInvalidFile, "File is corrupted %s", io->GetFilename());
        io->FieldReadBlockEnd();
        return false;
    }
    NestingGuard nesting;

    DezTimeWarpNameRetrieve(io);
    if (mFCurve)
    {
        KFCurveCreate(io, mFCurve, onlyDefaults, colour);
    }
    else if (KFCurve* curve = KFCurveCreate(io, onlyDefaults, colour))
    {
        if (GetCount() == 0)
            FCurveSet(curve, false);
        else
            curve->Destroy();
    }
    ReadLayerFields(io, this);
    while (!tlTooDeep && KFCurveNodeCreate(io, this, onlyDefaults, create, colour))
    {
    }
    if (!tlTooDeep)
        KFCurveNodeLayerCreate(io, this, onlyDefaults);
    ReadTimeWarp(io, this);
    io->FieldReadBlockEnd();
    CorrectLayerType(io, this);
    return !(outermost && tlTooDeep);
}

bool KFCurveNode::DezLayerAndTimeWarpRetrieve(DezIO* io, bool onlyDefaults, bool, bool)
{
    ReadLayerFields(io, this);
    KFCurveNodeLayerCreate(io, this, onlyDefaults);
    ReadTimeWarp(io, this);
    CorrectLayerType(io, this);
    return true;
}

} // namespace diviva
