// The table of built-in classes, in registration order.
//
// Plugging a class in: include its header below and give its row
// DEZ_CLASS_BINDING(Class) (or DEZ_ABSTRACT_CLASS_BINDING(Class)) in place of
// `kUnbound`. The record itself (names, parent, prefix) never changes here: DEZ files
// and the readers depend on every field of it.
//
// Steps tied to a row (WithHooks(Row(...), afterRegister, beforeRelease)) run right
// after that row is registered; their undo runs in reverse row order when the
// classes are freed. A hook here is the place where the code of a higher folder is
// wired into a lower one; calls within a folder or downward are plain calls. Rows
// with a step:
//  - DezAnimCurveKFCurve overrides its parent: the DezAnimCurve record's allocator
//    becomes DezAnimCurveKFCurve's and both static ids designate the DezAnimCurve
//    record (done here); its hook installs the key-frame key allocators of
//    DezAnimCurveKey (they stay for the life of the process).
//  - DezSkin: hooks that install and remove the reader of skin links that the
//    bind-pose validation of DezPose uses.
//  - DezAnimEvalClassic: hooks that register and unregister the ten log-message
//    prefixes ("DezLogMsg" "LOG" ... "DezLogMsg:Journal" "JOURNAL").
//  - DezBindingOperator: hooks that register and unregister the built-in
//    binding-operator functions.
#include "diviva/objects/dezbuiltinclasses.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvekey.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevalclassic.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezcachedeffect.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/fileio/dezcallback.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/deziobase.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameramanipulator.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/dezmediaclip.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezobjectmetadata.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezskeleton.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezenvironment.h"
#include "diviva/scenegraph/dezvideo.h"
#include "diviva/sceneutils/dezlogmsg.h"
#include "diviva/sceneutils/dezprocessor.h"
#include "diviva/sceneutils/dezprocessorshader.h"

#include <array>
#include <cassert>
#include <cstring>

namespace diviva
{

namespace
{

using Hook = void (*)();

// The values are bits: DezClassInitBuiltIns tests them with a mask, so a further flag needs a bit
// of its own to be combined with the others.
enum : unsigned
{
    // Row uses this by default, which leaves a row as a plain registration with its own record and
    // nothing replaced in its parent.
    kNoFlags = 0,
    // The row's allocator replaces its parent's, and its static id designates the
    // parent's record from then on.
    kOverridesParent = 1
};

// One row of the table: the arguments of a registration plus the steps tied to it. Row fills the
// fields by position, and the first five all have the same type, so a change in their order here
// has to be repeated in Row; the compiler would accept two swapped strings without complaint. The
// strings are held as bare pointers, which works because the table passes literals that live as
// long as the process.
struct BuiltInClass
{
    // Serves both as the name given to the registry and as the key that later rows use to find
    // their parent, so it must be unique in the table. With two rows of one name, the parent scan
    // would take the nearer one above the child.
    const char* name;
    // Must match the name field of the parent's row exactly, case included, because ParentRows
    // compares the two with strcmp.
    const char* parent;  // an earlier row; null for the root class
    // Neither derived from the parent's type nor unique together with subType. DezCluster has type
    // "Deformer" although its parent DezSubDeformer has "SubDeformer", and DezSurfaceMaterial,
    // DezSurfaceLambert and DezSurfacePhong all carry "Material" with a null sub-type.
    const char* type;    // null: not reachable by DEZ file type
    // Handed to the registration unchanged, so a null reaches DezClassRegistry::Register as null
    // and not as an empty literal.
    const char* subType; // null: empty
    // A null is passed on to SetObjectTypePrefix as well; nothing here copies the parent's prefix
    // into the row. DezMesh, for example, has null here while its ancestor DezGeometryBase has
    // "Geometry::".
    const char* prefix;  // null: none
    // Carries the allocator and a pointer to the class's static id. The pointer is what lets a
    // constant table lead to ids that are written at run time: the row stays fixed while the id it
    // points to is set, redirected or emptied.
    DezClassBinding binding;
    // A combination of the flag bits above; the override row for DezAnimCurveKFCurve is the one
    // row that sets any.
    unsigned flags;
    // Null means no step. It runs once per call of DezClassInitBuiltIns, when this row and the
    // rows above it are registered but the rows below are not, so it must not depend on a later
    // class.
    Hook afterRegister;
    // Null means there is nothing to undo, even when afterRegister is set: the DezAnimCurveKFCurve
    // row installs allocators and has no counterpart here. It runs while the class records are
    // still in the registry.
    Hook beforeRelease;
};

// The binding a row gets when it names none. Such a row still registers and can still be a parent,
// because the parent lookup goes through row numbers and not static ids, and the code below checks
// mClassId for null before it writes through it.
constexpr DezClassBinding kUnbound{};

// Builds a row without steps. Being constexpr, it lets the whole table be a compile-time constant,
// so the table is ready before any dynamic initialization and does not depend on the order in
// which source files are initialized.
constexpr BuiltInClass Row(const char* name, const char* parent, const char* type, const char* subType,
                           const char* prefix, DezClassBinding binding = kUnbound, unsigned flags = kNoFlags)
{
    // The order must follow the field order of BuiltInClass. The two nulls are the steps, which
    // WithHooks fills in for the rows that have them.
    return BuiltInClass{name, parent, type, subType, prefix, binding, flags, nullptr, nullptr};
}

// A row with a step that runs right after its registration and the step that undoes it.
[[maybe_unused]] constexpr BuiltInClass WithHooks(BuiltInClass row, Hook afterRegister, Hook beforeRelease)
{
    // The row came in by value, so this changes a local copy that is then returned; that is what
    // allows WithHooks to wrap a Row call inside the constant table.
    row.afterRegister = afterRegister;
    row.beforeRelease = beforeRelease;
    return row;
}

// clang-format off
constexpr std::array<BuiltInClass, kDezBuiltInClassCount> kBuiltInClasses = {{
    //  class                               parent                     DEZ file type          sub-type                   prefix
    Row("DezObject",                        nullptr,                   "Object",              nullptr,                   nullptr, DEZ_CLASS_BINDING(DezObject)),
    Row("DezThumbnail",                     "DezObject",               "Thumbnail",           nullptr,                   "Thumbnail::", DEZ_CLASS_BINDING(DezThumbnail)),
    Row("DezDocumentInfo",                  "DezObject",               "SceneInfo",           nullptr,                   nullptr, DEZ_CLASS_BINDING(DezDocumentInfo)),
    Row("DezGeometryWeightedMap",           "DezObject",               "GeometryWeightedMap", nullptr,                   "GeometryWeightedMap::", DEZ_CLASS_BINDING(DezGeometryWeightedMap)),
    Row("DezPose",                          "DezObject",               "Pose",                nullptr,                   "Pose::", DEZ_CLASS_BINDING(DezPose)),
    Row("DezControlSetPlug",                "DezObject",               "ControlSetPlug",      "ControlSetPlug",          "ControlSetPlug::", DEZ_CLASS_BINDING(DezControlSetPlug)),
    Row("DezCharacterPose",                 "DezObject",               "Pose",                "CharacterPose",           "Pose::", DEZ_CLASS_BINDING(DezCharacterPose)),
    Row("DezIOSettings",                    "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezIOSettings)),
    Row("DezCache",                         "DezObject",               "Cache",               nullptr,                   "Cache::", DEZ_CLASS_BINDING(DezCache)),
    Row("DezGlobalSettings",                "DezObject",               "GlobalSettings",      nullptr,                   nullptr, DEZ_CLASS_BINDING(DezGlobalSettings)),
    Row("DezIOBase",                        "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezIOBase)),
    Row("DezEnvironment",                   "DezObject",               "DUvuEnvironment",     nullptr,                   "DUvuEnvironment::", DEZ_CLASS_BINDING(DezEnvironment)),
    Row("DezObjectMetaData",                "DezObject",               "ObjectMetaData",      "ObjectMetaData",          "ObjectMetaData::", DEZ_CLASS_BINDING(DezObjectMetaData)),
    Row("DezCollection",                    "DezObject",               "Collection",          nullptr,                   "Collection::", DEZ_CLASS_BINDING(DezCollection)),
    Row("DezCollectionExclusive",           "DezCollection",           "CollectionExclusive", nullptr,                   "CollectionExclusive::", DEZ_CLASS_BINDING(DezCollectionExclusive)),
    Row("DezDocument",                      "DezCollection",           "Document",            nullptr,                   "Document::", DEZ_CLASS_BINDING(DezDocument)),
    Row("DezScene",                         "DezDocument",             "Scene",               nullptr,                   "Scene::", DEZ_CLASS_BINDING(DezScene)),
    Row("DezLibrary",                       "DezDocument",             nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezLibrary)),
    Row("DezContainer",                     "DezObject",               "Container",           "Container",               "Container::", DEZ_CLASS_BINDING(DezContainer)),
    Row("DezContainerTemplate",             "DezObject",               "Container",           "ContainerTemplate",       nullptr, DEZ_CLASS_BINDING(DezContainerTemplate)),
    Row("DezSceneReference",                "DezObject",               "SceneReference",      "SceneReference",          "SceneReference::", DEZ_CLASS_BINDING(DezSceneReference)),
    Row("DezSelectionSet",                  "DezCollection",           "Collection",          "SelectionSet",            "SelectionSet::", DEZ_CLASS_BINDING(DezSelectionSet)),
    Row("DezSelectionNode",                 "DezObject",               "SelectionNode",       nullptr,                   "SelectionNode::", DEZ_CLASS_BINDING(DezSelectionNode)),
    Row("DezDisplayLayer",                  "DezCollectionExclusive",  "CollectionExclusive", "DisplayLayer",            "DisplayLayer::", DEZ_CLASS_BINDING(DezDisplayLayer)),
    Row("DezMediaClip",                     "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_ABSTRACT_CLASS_BINDING(DezMediaClip)),  // abstract
    Row("DezAudioLayer",                    "DezCollection",           "AudioLayer",          nullptr,                   "AudioLayer::", DEZ_CLASS_BINDING(DezAudioLayer)),
    Row("DezAudio",                         "DezMediaClip",            "Audio",               "Clip",                    "Audio::", DEZ_CLASS_BINDING(DezAudio)),
    Row("DezAnimStack",                     "DezCollection",           "AnimationStack",      nullptr,                   "AnimStack::", DEZ_CLASS_BINDING(DezAnimStack)),
    Row("DezAnimLayer",                     "DezCollection",           "AnimationLayer",      nullptr,                   "AnimLayer::", DEZ_CLASS_BINDING(DezAnimLayer)),
    Row("DezAnimCurveNode",                 "DezObject",               "AnimationCurveNode",  nullptr,                   "AnimCurveNode::", DEZ_CLASS_BINDING(DezAnimCurveNode)),
    Row("DezAnimCurveBase",                 "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_ABSTRACT_CLASS_BINDING(DezAnimCurveBase)),  // abstract
    Row("DezAnimCurve",                     "DezAnimCurveBase",        "AnimationCurve",      nullptr,                   "AnimCurve::", DEZ_ABSTRACT_CLASS_BINDING(DezAnimCurve)),  // abstract, overridden below
    // Step: overrides DezAnimCurve (flag); hook: key-frame key allocators (animation).
    WithHooks(Row("DezAnimCurveKFCurve",    "DezAnimCurve",            "AnimationCurve",      nullptr,                   nullptr, DEZ_CLASS_BINDING(DezAnimCurveKFCurve), kOverridesParent),
              &DezAnimCurveKFCurveKeyInstallAllocators, nullptr),
    Row("DezAnimEvaluator",                 "DezObject",               nullptr,               nullptr,                   "AnimEvaluator::", DEZ_ABSTRACT_CLASS_BINDING(DezAnimEvaluator)),  // abstract
    // Hooks: log-message prefixes (scene utilities).
    WithHooks(Row("DezAnimEvalClassic",     "DezAnimEvaluator",        "AnimationEvaluator",  nullptr,                   nullptr, DEZ_CLASS_BINDING(DezAnimEvalClassic)),
              DezRegisterBuiltInLogPrefixes, DezUnregisterBuiltInLogPrefixes),
    Row("DezImporter",                      "DezIOBase",               nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezImporter)),
    Row("DezExporter",                      "DezIOBase",               nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezExporter)),
    Row("DezCallback",                      "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_ABSTRACT_CLASS_BINDING(DezCallback)),
    Row("DezEmbeddedFileCallback",          "DezCallback",             nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezEmbeddedFileCallback)),
    Row("DezNode",                          "DezObject",               "Model",               nullptr,                   "Model::", DEZ_CLASS_BINDING(DezNode)),
    Row("DezGenericNode",                   "DezObject",               "GenericNode",         "GenericNode",             nullptr, DEZ_CLASS_BINDING(DezGenericNode)),
    Row("DezDeformer",                      "DezObject",               "Deformer",            nullptr,                   "Deformer::", DEZ_CLASS_BINDING(DezDeformer)),
    Row("DezSubDeformer",                   "DezObject",               "SubDeformer",         nullptr,                   "SubDeformer::", DEZ_CLASS_BINDING(DezSubDeformer)),
    Row("DezConstraint",                    "DezObject",               "Constraint",          "Constraint",              "Constraint::", DEZ_CLASS_BINDING(DezConstraint)),
    Row("DezVideo",                         "DezMediaClip",            "Video",               "Clip",                    "Video::", DEZ_CLASS_BINDING(DezVideo)),
    Row("DezSurfaceMaterial",               "DezObject",               "Material",            nullptr,                   "Material::", DEZ_CLASS_BINDING(DezSurfaceMaterial)),
    Row("DezNodeAttribute",                 "DezObject",               "NodeAttribute",       "NodeAttribute",           "NodeAttribute::", DEZ_CLASS_BINDING(DezNodeAttribute)),
    Row("DezSkin",                          "DezDeformer",             "Deformer",            "Skin",                    nullptr, DEZ_CLASS_BINDING(DezSkin)),
    Row("DezBlendShape",                    "DezDeformer",             "Deformer",            "BlendShape",              nullptr, DEZ_CLASS_BINDING(DezBlendShape)),
    Row("DezVertexCacheDeformer",           "DezDeformer",             "Deformer",            "VertexCacheDeformer",     nullptr, DEZ_CLASS_BINDING(DezVertexCacheDeformer)),
    Row("DezCluster",                       "DezSubDeformer",          "Deformer",            "Cluster",                 nullptr, DEZ_CLASS_BINDING(DezCluster)),
    Row("DezBlendShapeChannel",             "DezSubDeformer",          "Deformer",            "BlendShapeChannel",       nullptr, DEZ_CLASS_BINDING(DezBlendShapeChannel)),
    Row("DezConstraintAim",                 "DezConstraint",           "Constraint",          "Aim",                     nullptr, DEZ_CLASS_BINDING(DezConstraintAim)),
    Row("DezConstraintParent",              "DezConstraint",           "Constraint",          "Parent-Child",            nullptr, DEZ_CLASS_BINDING(DezConstraintParent)),
    Row("DezConstraintPosition",            "DezConstraint",           "Constraint",          "Position From Positions", nullptr, DEZ_CLASS_BINDING(DezConstraintPosition)),
    Row("DezConstraintRotation",            "DezConstraint",           "Constraint",          "Rotation From Rotations", nullptr, DEZ_CLASS_BINDING(DezConstraintRotation)),
    Row("DezConstraintScale",               "DezConstraint",           "Constraint",          "Scale From Scales",       nullptr, DEZ_CLASS_BINDING(DezConstraintScale)),
    Row("DezCharacter",                     "DezConstraint",           "Constraint",          "Character",               nullptr, DEZ_CLASS_BINDING(DezCharacter)),
    Row("DezConstraintSingleChainIK",       "DezConstraint",           "Constraint",          "Single Chain IK",         nullptr, DEZ_CLASS_BINDING(DezConstraintSingleChainIK)),
    Row("DezConstraintCustom",              "DezConstraint",           "Constraint",          "Custom",                  nullptr, DEZ_CLASS_BINDING(DezConstraintCustom)),
    Row("DezCachedEffect",                  "DezNodeAttribute",        nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezCachedEffect)),
    Row("DezLODGroup",                      "DezNodeAttribute",        "NodeAttribute",       "LodGroup",                nullptr, DEZ_CLASS_BINDING(DezLODGroup)),
    Row("DezNull",                          "DezNodeAttribute",        "NodeAttribute",       "Null",                    nullptr, DEZ_CLASS_BINDING(DezNull)),
    Row("DezMarker",                        "DezNodeAttribute",        nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezMarker)),
    Row("DezCamera",                        "DezNodeAttribute",        "NodeAttribute",       "Camera",                  nullptr, DEZ_CLASS_BINDING(DezCamera)),
    Row("DezCameraStereo",                  "DezCamera",               "NodeAttribute",       "CameraStereo",            nullptr, DEZ_CLASS_BINDING(DezCameraStereo)),
    Row("DezCameraSwitcher",                "DezNodeAttribute",        "NodeAttribute",       "CameraSwitcher",          nullptr, DEZ_CLASS_BINDING(DezCameraSwitcher)),
    Row("DezLight",                         "DezNodeAttribute",        "NodeAttribute",       "Light",                   nullptr, DEZ_CLASS_BINDING(DezLight)),
    Row("DezSkeleton",                      "DezNodeAttribute",        nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezSkeleton)),
    Row("DezOpticalReference",              "DezNodeAttribute",        "NodeAttribute",       "Optical",                 nullptr, DEZ_CLASS_BINDING(DezOpticalReference)),
    Row("DezLayerContainer",                "DezNodeAttribute",        nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezLayerContainer)),
    Row("DezGeometryBase",                  "DezLayerContainer",       "Geometry",            nullptr,                   "Geometry::", DEZ_CLASS_BINDING(DezGeometryBase)),
    Row("DezShape",                         "DezGeometryBase",         "Geometry",            "Shape",                   nullptr, DEZ_CLASS_BINDING(DezShape)),
    Row("DezGeometry",                      "DezGeometryBase",         nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezGeometry)),
    Row("DezMesh",                          "DezGeometry",             "Geometry",            "Mesh",                    nullptr, DEZ_CLASS_BINDING(DezMesh)),
    Row("DezPatch",                         "DezGeometry",             "Geometry",            "Patch",                   nullptr, DEZ_CLASS_BINDING(DezPatch)),
    Row("DezNurbs",                         "DezGeometry",             "Geometry",            "Nurb",                    nullptr, DEZ_CLASS_BINDING(DezNurbs)),
    Row("DezNurbsSurface",                  "DezGeometry",             "Geometry",            "NurbsSurface",            nullptr, DEZ_CLASS_BINDING(DezNurbsSurface)),
    Row("DezNurbsCurve",                    "DezGeometry",             "Geometry",            "NurbsCurve",              nullptr, DEZ_CLASS_BINDING(DezNurbsCurve)),
    Row("DezLine",                          "DezGeometry",             "Geometry",            "Line",                    nullptr, DEZ_CLASS_BINDING(DezLine)),
    Row("DezTrimNurbsSurface",              "DezGeometry",             "Geometry",            "TrimNurbsSurface",        nullptr, DEZ_CLASS_BINDING(DezTrimNurbsSurface)),
    Row("DezBoundary",                      "DezGeometry",             "Geometry",            "Boundary",                nullptr, DEZ_CLASS_BINDING(DezBoundary)),
    Row("DezProceduralGeometry",            "DezGeometry",             "Geometry",            nullptr,                   nullptr, DEZ_CLASS_BINDING(DezProceduralGeometry)),
    Row("DezSubDiv",                        "DezGeometry",             "Geometry",            "Subdiv",                  nullptr, DEZ_CLASS_BINDING(DezSubDiv)),
    Row("DezImplementation",                "DezObject",               "Implementation",      nullptr,                   "Implementation::", DEZ_CLASS_BINDING(DezImplementation)),
    Row("DezBindingTableBase",              "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_ABSTRACT_CLASS_BINDING(DezBindingTableBase)),  // abstract
    Row("DezBindingTable",                  "DezBindingTableBase",     "BindingTable",        nullptr,                   "BindingTable::", DEZ_CLASS_BINDING(DezBindingTable)),
    // Hooks: built-in binding-operator functions (shading).
    WithHooks(Row("DezBindingOperator",     "DezBindingTableBase",     "BindingOperator",     nullptr,                   "BindingOperator::", DEZ_CLASS_BINDING(DezBindingOperator)),
              &DezBindingOperator::RegisterFunctions, &DezBindingOperator::UnregisterFunctions),
    Row("DezTexture",                       "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezTexture)),
    Row("DezFileTexture",                   "DezTexture",              "Texture",             nullptr,                   "Texture::", DEZ_CLASS_BINDING(DezFileTexture)),
    Row("DezLayeredTexture",                "DezTexture",              "LayeredTexture",      nullptr,                   "LayeredTexture::", DEZ_CLASS_BINDING(DezLayeredTexture)),
    Row("DezProceduralTexture",             "DezTexture",              "ProceduralTexture",   nullptr,                   "ProceduralTexture::", DEZ_CLASS_BINDING(DezProceduralTexture)),
    Row("DezSurfaceLambert",                "DezSurfaceMaterial",      "Material",            nullptr,                   nullptr, DEZ_CLASS_BINDING(DezSurfaceLambert)),
    Row("DezSurfacePhong",                  "DezSurfaceLambert",       "Material",            nullptr,                   nullptr, DEZ_CLASS_BINDING(DezSurfacePhong)),
    Row("DezCameraManipulator",             "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezCameraManipulator)),
    Row("DezProcessor",                     "DezObject",               nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezProcessor)),
    Row("DezProcessorXRefCopy",             "DezProcessor",            nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezProcessorXRefCopy)),
    Row("DezProcessorXRefCopyUserLibrary",  "DezProcessorXRefCopy",    nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezProcessorXRefCopyUserLibrary)),
    Row("DezProcessorShaderDependency",     "DezProcessor",            nullptr,               nullptr,                   nullptr, DEZ_CLASS_BINDING(DezProcessorShaderDependency)),
}};
// clang-format on

// Row index of each row's parent (-1 for the root), resolved once per process.
const std::array<int, kDezBuiltInClassCount>& ParentRows()
{
    // A function-local static is initialized on the first call, and the language makes that safe
    // when several threads arrive at once. The result depends on the constant table alone, so it
    // stays valid when the classes are released and registered again.
    static const std::array<int, kDezBuiltInClassCount> rows = []
    {
        std::array<int, kDezBuiltInClassCount> r{};
        // Resolves the parent names into row numbers. For DezDisplayLayer in row 23, the inner
        // scan starts at row 22 and stops at row 14, DezCollectionExclusive, so r[23] becomes 14.
        for (int i = 0; i < kDezBuiltInClassCount; ++i)
        {
            // Set before the scan because the array starts out zeroed, and 0 is a real row,
            // DezObject; without this the root would appear to be its own parent.
            r[i] = -1;
            const char* parent = kBuiltInClasses[i].parent;
            // Looks only at rows above the child, which guarantees that a resolved parent number
            // is smaller than the child's. DezClassInitBuiltIns relies on this to have the
            // parent's id at hand. A null parent ends the loop before its first step, so the root
            // keeps -1.
            for (int j = i - 1; parent && j >= 0; --j)
            {
                // Compares the text and not the pointers, since equal literals need not share an
                // address.
                if (std::strcmp(kBuiltInClasses[j].name, parent) == 0)
                {
                    r[i] = j;
                    break;
                }
            }
            // Stops a debug build when a parent name is misspelt or its row stands below the
            // child. In a build with NDEBUG the check vanishes and such a row would keep -1, which
            // means it would be registered like the root, with an empty parent id. A new or moved
            // row should therefore be run once with assertions on.
            assert(!parent || r[i] >= 0);
        }
        return r;
    }();
    return rows;
}

} // namespace

// Registers the table from top to bottom into the registry, with the given index passed to each
// registration. For each row the order is fixed: register, publish the static id, set the prefix,
// apply the override, run the step. It has to run before DezCoreClassIds::Fill, which copies the
// static ids set here, and DezClassReleaseBuiltIns is its counterpart.
void DezClassInitBuiltIns(DezClassTypeNameIndex& index)
{
    const auto& parents = ParentRows();
    // Holds the id that each registration returned, by row number, for use as the parent of later
    // rows. It is kept apart from the static ids because a row may have no static id, and because
    // an override points the static id at another record while the entry here stays with the row's
    // own.
    std::array<DezClassId, kDezBuiltInClassCount> ids;
    // Covers kDezBuiltInClassCount rows, so that constant has to equal the number of rows in the
    // table. Too small a count does not compile; too large a count leaves zeroed rows at the end,
    // which would arrive here with a null name.
    for (int i = 0; i < kDezBuiltInClassCount; ++i)
    {
        const BuiltInClass& row = kBuiltInClasses[i];
        // The parent's entry is already filled because its row number is smaller than i. For
        // DezScene in row 16 this reads ids[15], the id of DezDocument; for DezObject, whose
        // parent number is -1, it is a default-constructed id.
        const DezClassId parent = parents[i] >= 0 ? ids[parents[i]] : DezClassId();
        DezClassId id = DezClassRegistry::Register(&index, row.name, parent, row.binding.mAllocator, row.type,
                                                   row.subType);
        // Stored before any override is applied, so a class that named DezAnimCurveKFCurve as its
        // parent would be attached to that class's own record and not to the DezAnimCurve record.
        ids[i] = id;
        // Publishes the id before the row's step runs, so the step can already use the static id
        // of its own class and of the classes above it.
        if (row.binding.mClassId)
            *row.binding.mClassId = id;
        // Applied to the row's own new record. For the override row this happens before the
        // parent's record is touched, so its null prefix is not set through this call on the
        // DezAnimCurve record, which was given "AnimCurve::" in its own turn.
        id.SetObjectTypePrefix(row.prefix);
        // The override works on the parent's record, so the flag makes sense only on a row that
        // has a parent, and the parent must already be registered. For DezAnimCurveKFCurve in row
        // 32 the parent is DezAnimCurve in row 31.
        if (row.flags & kOverridesParent)
        {
            // The parent's record now creates objects of this class; the separately
            // registered record stays in the name registry only.
            DezClassId overridden = DezClassRegistry::Override(parent, row.binding.mAllocator);
            // Replaces the id written a few steps earlier. DezAnimCurveKFCurve::ClassId first
            // receives the class's own record and now receives the one Override returned; the
            // static id of DezAnimCurve was set in its own row and needs no second write.
            if (row.binding.mClassId)
                *row.binding.mClassId = overridden;
        }
        // Comes last in the row, after a possible override, so the step finds the static id in its
        // final state.
        if (row.afterRegister)
            row.afterRegister();
    }
}

// Undoes the steps and then releases the registry. The static ids are not emptied by this loop;
// DezForgetBuiltInClassId is the function here that does that, one record at a time.
void DezClassReleaseBuiltIns()
{
    // Runs backwards so that a step is undone before the steps it could have built on.
    // DezBindingOperator::UnregisterFunctions therefore runs before
    // DezUnregisterBuiltInLogPrefixes, the reverse of their order at registration.
    for (int i = kDezBuiltInClassCount - 1; i >= 0; --i)
    {
        // Tests its own pointer and not afterRegister, since a row may have a step without an
        // undo.
        if (kBuiltInClasses[i].beforeRelease)
            kBuiltInClasses[i].beforeRelease();
    }
    // Must stay after the loop: the undo steps may still need the class records that this call
    // releases.
    DezClassRegistry::Release();
}

// Copies the static ids of selected classes into the members of DezCoreClassIds. The values are a
// snapshot, so this has to be called after DezClassInitBuiltIns has set the static ids, and again
// if the classes are registered anew.
void DezCoreClassIds::Fill()
{
    // Each assignment takes the id as it stands now. None of the classes copied here takes part in
    // the DezAnimCurve override, so each value is the record made by the class's own row. A class
    // added to this list needs a row in the table, or its static id is not set by the registration
    // above.
    Document = DezDocument::ClassId;
    Scene = DezScene::ClassId;
    Library = DezLibrary::ClassId;
    Node = DezNode::ClassId;
    NodeAttribute = DezNodeAttribute::ClassId;
    Implementation = DezImplementation::ClassId;
    AnimEvalClassic = DezAnimEvalClassic::ClassId;
    Geometry = DezGeometry::ClassId;
    Deformer = DezDeformer::ClassId;
    GeometryWeightedMap = DezGeometryWeightedMap::ClassId;
    Skin = DezSkin::ClassId;
    Cluster = DezCluster::ClassId;
    Constraint = DezConstraint::ClassId;
    CharacterPose = DezCharacterPose::ClassId;
    Character = DezCharacter::ClassId;
    ControlSetPlug = DezControlSetPlug::ClassId;
}

// Empties the static ids that designate the given record, so that they do not go on pointing to
// it. It reaches only ids bound in the table; the copies made by DezCoreClassIds::Fill are left as
// they are.
void DezForgetBuiltInClassId(const DezClassIdInfo* info)
{
    // Null designates no record, and without this return it could match ids that hold no record at
    // all.
    if (!info)
        return;
    // Goes through the whole table without stopping at the first match, because two static ids can
    // share a record: after the override, DezAnimCurve::ClassId and DezAnimCurveKFCurve::ClassId
    // both designate the DezAnimCurve record and both have to be emptied.
    for (const BuiltInClass& row : kBuiltInClasses)
    {
        // Matches by the address of the record and not by class name, so an id that has since been
        // set to another record of the same name is kept. The null test comes first because an
        // unbound row has no static id to read.
        if (row.binding.mClassId && row.binding.mClassId->GetClassIdInfo() == info)
            *row.binding.mClassId = DezClassId();
    }
}

} // namespace diviva
