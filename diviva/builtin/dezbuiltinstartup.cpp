// The library's start-up beyond the class table: the process-wide state of the
// folders above the object system, and the manager's parts that need the scene
// classes (its libraries, its document list, its default evaluator).
#include "diviva/animation/dezanimcurvefilterhooks.h"
#include "diviva/animation/dezanimevalclassic.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvesettings.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/constraints/dezcurvefilterentries.h"
#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dez5/dezwriterdez5.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezcontainer/deznesteddez5.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezbuiltinclasses.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezclonemanager.h"
#include "diviva/sceneutils/dezlog.h"
#include "diviva/sceneutils/dezlogmsg.h"

namespace diviva
{

namespace
{

// Makes the listener that writes the notification log to a file. It is handed out as its base
// type, and DestroyLogFile casts it back to DezLogFile, so the two functions must change together.
DezMessageListener* CreateLogFile(const char* path)
{
    DezLogFile* file = DezNew<DezLogFile>("");
    file->SetFile(path, false);
    return file;
}

void DestroyLogFile(DezMessageListener* listener)
{
    // The cast is unchecked: the listener has to be one that CreateLogFile made. DezDelete pairs
    // with the DezNew there.
    DezDelete(static_cast<DezLogFile*>(listener));
}

// Chooses the kind of log message by the entry's class. A class other than warning or information,
// including one added to the enum later, ends up as an error.
DezMessage* CreateLogMessage(DezAccumulatorEntry::EClass cls, const char* text)
{
    switch (cls)
    {
    case DezAccumulatorEntry::eWarning:
        return DezLogMsg::CreateWarningLogMsg(text, nullptr);
    case DezAccumulatorEntry::eInformation:
        return DezLogMsg::CreateInfoLogMsg(text, nullptr);
    default:
        return DezLogMsg::CreateErrorLogMsg(text, nullptr);
    }
}

double ImportUnitsScale(DezIOSettings& settings)
{
    // A settings tree without this option gives 1.0, a scale that changes nothing.
    return settings.GetDoubleProp(kImportUnitsScale, 1.0);
}

// Each node's NURBS surface becomes a NURBS of the older kind, through one converter.
void ConvertNurbsSurfacesInPlace(DezManager& manager, DezNode* const* nodes, int count)
{
    DezGeometryConverter converter(&manager);
    for (int i = 0; i < count; ++i)
        converter.ConvertNurbsSurfaceToNurbsInPlace(nodes[i]);
}

// The scene conversions' services from the folders above the scene graph (the curve
// filters come through the animation-curve filter hooks).
DezScene::ConversionServices SceneConversionServices()
{
    // The empty braces leave a service that is not assigned below null or at its own default.
    // DezBuiltInProcessEnd passes the same empty value to take the services away again.
    DezScene::ConversionServices services{};
    services.mImportUnitsScale = ImportUnitsScale;
    services.mConvertNurbsSurfacesInPlace = ConvertNurbsSurfacesInPlace;
    return services;
}

DezScene* PoseSceneOf(DezObject& characterPose)
{
    // The reader is typed for DezObject, so nothing here checks the class: the caller must pass a
    // character pose.
    return static_cast<DezCharacterPose&>(characterPose).GetPoseScene();
}

// The return value tells whether the object is a character, not whether it has an input. For
// another object, input is left as the caller set it; for a character it becomes whatever
// GetInputObject gives.
bool CharacterInputOf(const DezObject& object, DezObject*& input)
{
    if (!object.Is<DezCharacter>())
        return false;
    input = static_cast<const DezCharacter&>(object).GetInputObject();
    return true;
}

} // namespace

// Plugs functions of the upper folders into hooks that the lower ones declare, so that those need
// not include the classes above them. Each hook set here has its counterpart in
// DezBuiltInProcessEnd, and a new one needs a line in both.
void DezBuiltInProcessStart()
{
    KFCurve::AllocateGlobals();
    DezUserNotificationLogSinks sinks;
    sinks.mCreateFileListener = CreateLogFile;
    sinks.mDestroyFileListener = DestroyLogFile;
    sinks.mCreateMessage = CreateLogMessage;
    DezSetUserNotificationLogSinks(&sinks);
    // Static, so that the address handed over still points to a live table after this function
    // returns.
    static const DezNestedDez5Functions nested{DezReaderDez5::ReadNested, DezReaderDez5::ReadNestedOptions,
                                                  DezWriterDez5::WriteNested};
    DezPlugNestedDez5(&nested);
    DezScene::SetConversionServices(SceneConversionServices());
    DezScene::SetPoseSceneReader(PoseSceneOf);
    DezAnimCurveFilterHooks filters;
    filters.mReduceConstantKeys = DezFilterReduceConstantKeys;
    filters.mUnrollRotation = DezFilterUnrollRotation;
    filters.mScaleCurve = DezFilterScaleCurve;
    filters.mCompensateScale = DezFilterCompensateScale;
    DezSetAnimCurveFilterHooks(&filters);
    KFCurveFilterHooks kfFilters;
    kfFilters.mApplyRotationFilter = DezFilterApplyKFRotationFilter;
    kfFilters.mApplyConstantKeyReducer = DezFilterApplyKFConstantKeyReducer;
    KFCURVE_SetFilterHooks(&kfFilters);
    DezNode::SetCharacterLinkReleaser(DezCharacterReleaseNode);
    DezCloneManager::Install(CharacterInputOf);
}

// Takes back what DezBuiltInProcessStart set up: the hooks go to null or to an empty value, and
// the curve globals, which were allocated first, are freed last.
void DezBuiltInProcessEnd()
{
    DezCloneManager::Install(nullptr);
    DezNode::SetCharacterLinkReleaser(nullptr);
    DezPlugNestedDez5(nullptr);
    KFCURVE_SetFilterHooks(nullptr);
    DezSetAnimCurveFilterHooks(nullptr);
    DezSetUserNotificationLogSinks(nullptr);
    DezScene::SetPoseSceneReader(nullptr);
    DezScene::SetConversionServices({});
    KFCurve::FreeGlobals();
}

DezIOPluginRegistry* DezBuiltInCreateIOPluginRegistry()
{
    return DezNew<DezIOPluginRegistry>();
}

// Takes a registry from DezBuiltInCreateIOPluginRegistry, whose DezNew this DezDelete matches.
void DezBuiltInDestroyIOPluginRegistry(DezIOPluginRegistry* registry)
{
    DezDelete(registry);
}

// With a container the new library is created inside it; with null it is created directly under
// the manager. The result is null if the creation fails.
DezLibrary* DezManager::CreateLibrary(const char* name, DezLibrary* container)
{
    DezLibrary* library = container ? DezLibrary::Create(container, name) : DezLibrary::Create(this, name);
    if (library)
        library->SetObjectFlags(DezObject::eSystem, true);
    return library;
}

void DezManager::DestroyLibrary(DezLibrary* library)
{
    library->Destroy(false);
}

DezDocument* DezManager::GetDocument(int index)
{
    // Only objects of a document class enter the document list.
    return static_cast<DezDocument*>(LiveAt(mDocuments, index));
}

// The evaluator is made on the first request and kept in mDefaultEvaluator, so later calls return
// the same object. If the creation fails, null is returned and the next call tries again.
DezAnimEvaluator* DezManager::GetDefaultAnimationEvaluator()
{
    if (mDefaultEvaluator)
        return mDefaultEvaluator;
    mDefaultEvaluator = DezAnimEvalClassic::Create(this, "DivIvaDefaultEvaluator");
    if (mDefaultEvaluator)
        mDefaultEvaluator->SetObjectFlags(DezObject::eSystem, true);
    return mDefaultEvaluator;
}

// Resets an evaluator that already exists and does not create one just for that. The pointer is
// kept, so GetDefaultAnimationEvaluator goes on returning the same object.
void DezManager::ResetDefaultAnimationEvaluator()
{
    if (mDefaultEvaluator)
        mDefaultEvaluator->Reset();
}

} // namespace diviva
