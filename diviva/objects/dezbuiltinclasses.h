// The built-in classes of the scene library and their registration: the entry
// points of the library's composition root, declared here for the manager and
// defined in diviva/builtin/, the one folder that sees every other library folder:
// the process start and end and the plug-in registry in
// diviva/builtin/dezbuiltinstartup.cpp, the class records in
// diviva/builtin/dezbuiltinclasses.cpp.
//
// The first manager of the process registers the 99 built-in class records through
// DezClassInitBuiltIns; the last one frees them with DezClassReleaseBuiltIns. The
// table of records lives in diviva/builtin/dezbuiltinclasses.cpp: one row per class
// with its name, parent, DEZ file type and sub-type names, object type prefix, and
// the binding that ties the record to the C++ class (its static ClassId and its
// allocator). Rows of classes whose code does not exist yet carry an empty binding:
// their record is registered all the same, so file type look-ups and class walks
// see every class.
//
// How a subsystem plugs in its classes (see the top of diviva/builtin/dezbuiltinclasses.cpp):
//  1. The class declares `static DezClassId ClassId;` and, unless abstract,
//     `static DezObject* Allocate(DezManager&, const char* name, const DezObject* from);`.
//  2. Its row in the table gets DEZ_CLASS_BINDING(Class), or
//     DEZ_ABSTRACT_CLASS_BINDING(Class) for an abstract class, in place of the empty
//     binding, and the table includes the class's header.
//  3. Work that must run while the classes are registered (and be undone when they
//     are freed) goes into the row's hooks: WithHooks(Row(...), afterRegister,
//     beforeRelease). The rows that carry such a step are marked in the table. A
//     hook is only for a call from a lower folder up into a higher one (see LAYERS
//     at the top of the repository); calls within a folder or layer and downward
//     calls are plain calls.
#pragma once

#include "diviva/objects/dezclassid.h"

namespace diviva
{

class DezClassTypeNameIndex;
class DezIOPluginRegistry;

/// Ties a class record to its C++ class: the static id that ClassInit fills and the
/// allocator of the class (null for an abstract class).
struct DezClassBinding
{
    DezClassId* mClassId = nullptr;
    DezObjectAllocator mAllocator = nullptr;
};

#define DEZ_CLASS_BINDING(Class)                                                                             \
    ::diviva::DezClassBinding                                                                                \
    {                                                                                                        \
        &Class::ClassId, &Class::Allocate                                                                    \
    }
#define DEZ_ABSTRACT_CLASS_BINDING(Class)                                                                    \
    ::diviva::DezClassBinding                                                                                \
    {                                                                                                        \
        &Class::ClassId, nullptr                                                                             \
    }

/// Number of built-in classes.
constexpr int kDezBuiltInClassCount = 99;

/// Registers every built-in class in table order into the name registry and into
/// `index` (the type-name index of the manager being constructed), fills the bound
/// static ids and sets the object type prefixes.
void DezClassInitBuiltIns(DezClassTypeNameIndex& index);

/// Undoes the hooks' work in reverse table order, then destroys every class record
/// of the name registry; the bound static ids become null.
void DezClassReleaseBuiltIns();

/// Sets up the process-wide state of the folders above the object system (the
/// key-frame pools, the user notification's log sinks). The first manager calls it
/// right after the time mode is made.
void DezBuiltInProcessStart();

/// Frees what DezBuiltInProcessStart set up; the last manager calls it.
void DezBuiltInProcessEnd();

/// Makes the IO plug-in registry a manager holds, with the built-in readers and
/// writers and the formats plugged into their slots. Every manager calls it when it
/// is made.
DezIOPluginRegistry* DezBuiltInCreateIOPluginRegistry();

/// Ends a registry made by DezBuiltInCreateIOPluginRegistry; nothing for null.
void DezBuiltInDestroyIOPluginRegistry(DezIOPluginRegistry* registry);

/// Makes every bound static id that designates this record null, so that no static
/// id outlives its record. Called when a record is destroyed.
void DezForgetBuiltInClassId(const DezClassIdInfo* info);

} // namespace diviva
