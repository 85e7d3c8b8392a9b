// Custom properties: the user-defined properties of nodes and materials, carried by
// the CustomProperty section.
#pragma once

#include <string>
#include <vector>

#include "converter/records.h"
#include "converter/textfile.h"

namespace diviva
{
class DezObject;
class DezProperty;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// The object's properties whose flags mark them user-defined, in the order of the
/// object's property walk (GetFirstProperty, GetNextProperty).
std::vector<diviva::DezProperty> user_defined_properties(const diviva::DezObject& object);
/// Records the object's user-defined properties of a supported type as a new group;
/// the group's index, or -1 when there is nothing to record.
int make_custom_property_dic(MyCustomPropertyDic& dictionary, const diviva::DezObject* object);
/// Writes the CustomProperty section.
void save_custom_property_dic(MyTextWriter& out, const MyCustomPropertyDic& dictionary);
/// Reads one record (7 to 10 fields).
void parse_custom_property_dic(MyCustomPropertyDic& dictionary, const std::vector<std::string>& fields);
/// Creates the group's properties on the object; existing properties stay as they are.
void create_custom_property(diviva::DezObject* object, const std::vector<MyCustomProperty>& group);
/// Recreates the node groups on the built nodes.
void create_custom_property_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                                const MyCustomPropertyDic& dictionary);

} // namespace scenebridge
