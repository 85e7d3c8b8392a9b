// A take's import offset moves the keys of the scene's nodes and the take's span.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/tests/animatednodes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <gtest/gtest.h>

using namespace diviva;

using diviva::testing::Seconds;

// Calls the reader's time shift directly on a scene built in memory, without reading a file. One
// curve with keys at 2 s and 3 s goes through three shifts in a row, each starting from the keys
// and the take span the previous one left behind, so the order of the steps matters. The reader
// lives in an inner scope and is gone before the importer and manager it refers to are destroyed.
TEST(Dez7TimeShift, ImportOffsetMovesNodeKeysAndTheTakeSpan)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezAnimStack* stack = DezAnimStack::Create(scene, "Take 001");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    DezNode* node = DezNode::Create(scene, "node");
    DezAnimCurveNode* translation = node->LclTranslation.GetCurveNode(layer, true);
    DezAnimCurve* curve = translation->CreateCurve(translation->GetName(), 0u);
    curve->KeyAdd(Seconds(2));
    curve->KeyAdd(Seconds(3));
    DezStatus status;
    DezImporter* importer = DezImporter::Create(manager, "");
    {
        DezReaderDez7_Impl reader(*manager, *importer, nullptr, status, nullptr);
        DezTakeInfo take;
        take.mImportName = "Take 001";
        take.mLocalTimeSpan.Set(Seconds(2), Seconds(3));
        take.mImportOffsetType = DezTakeInfo::eRelative;
        take.mImportOffset = DezTime(0);
        EXPECT_TRUE(reader.TimeShiftNodeAnimation(*scene, &take));
        EXPECT_EQ(curve->KeyGetTime(0), Seconds(2)); // a zero offset changes nothing

        // A relative offset is added: the keys go from 2 s and 3 s to 3 s and 4 s, and the span's
        // end moves to 4 s with them.
        take.mImportOffset = Seconds(1);
        reader.TimeShiftNodeAnimation(*scene, &take);
        EXPECT_EQ(curve->KeyGetTime(0), Seconds(3));
        EXPECT_EQ(take.mLocalTimeSpan.GetStop(), Seconds(4));

        take.mImportOffsetType = DezTakeInfo::eAbsolute; // start at the offset
        // The span now starts at 3 s, so starting at 0.5 s means a shift of -2.5 s, which takes
        // the keys from 3 s and 4 s to 0.5 s and 1.5 s.
        take.mImportOffset = Seconds(0.5);
        reader.TimeShiftNodeAnimation(*scene, &take);
        EXPECT_EQ(curve->KeyGetTime(0), Seconds(0.5));
        EXPECT_EQ(curve->KeyGetTime(1), Seconds(1.5));
    }
    importer->Destroy();
    manager->Destroy();
}
