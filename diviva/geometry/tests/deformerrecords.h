// Deformer, blend-shape channel and shape objects for the geometry tests.
//
// The deformer classes are met through their class records; objects of those
// records are made here with plain object and geometry allocators.
#pragma once

#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace diviva::testing
{

// An object of a class known by its record only; its deep clone is of that record.
class RecordObject : public DezObject
{
public:
    RecordObject(DezManager& manager, const char* name) : DezObject(manager, name) {}
    static DezObject* Allocate(DezManager& manager, const char* name, const DezObject* from)
    {
        return AllocateObject<RecordObject>(manager, name, from);
    }
    DezObject* Clone(ECloneType, DezObject* container, void*) const override
    {
        return GetDezManager()->CreateNewObjectFromClassId(GetRuntimeClassId(), GetName(), container, nullptr);
    }
};

struct DeformerRecords : ::testing::Test
{
    DeformerRecords() : manager(DezManager::Create()), geometry(DezGeometry::Create(manager, "geometry"))
    {
        for (const char* record : {"DezSkin", "DezBlendShape", "DezBlendShapeChannel"})
            manager->Internal_OverrideDezClass(DezClassRegistry::Find(record), &RecordObject::Allocate);
        manager->Internal_OverrideDezClass(DezClassRegistry::Find("DezShape"), &DezGeometryBase::Allocate);
    }
    ~DeformerRecords() override { manager->Destroy(); }

    DezObject* Make(const char* record, const char* name)
    {
        return manager->CreateNewObjectFromClassId(DezClassRegistry::Find(record), name, nullptr, nullptr);
    }

    // A blend shape whose channels hold the given numbers of targets.
    DezObject* BlendShape(std::initializer_list<int> targets)
    {
        DezObject* blend = Make("DezBlendShape", "blend");
        for (int count : targets)
        {
            DezObject* channel = Make("DezBlendShapeChannel", "channel");
            DezProperty::Create(channel, DezDoubleDT, "DeformPercent", "");
            blend->ConnectSrcObject(channel);
            for (int i = 0; i < count; ++i)
                channel->ConnectSrcObject(Make("DezShape", "shape"));
        }
        return blend;
    }

    DezManager* manager;
    DezGeometry* geometry;
};

} // namespace diviva::testing
