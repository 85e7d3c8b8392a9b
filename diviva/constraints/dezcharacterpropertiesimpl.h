// The character's class property set, in creation order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace diviva
{
class DezCharacter;
}

namespace diviva::characterproperties
{

enum class Kind
{
    eDouble,
    eBool,
    eInt,
    eDouble3,
    eEnum,
    eReference
};

/// Creates an enumeration property of one item type with its items.
using EnumInit = void (*)(DezCharacter& character, const char* name, int value, bool forceSet);

struct Row
{
    std::string name;
    Kind kind;
    double value;          ///< default (bools and enums as 0/1 and the item index)
    uint32_t flags;        ///< flags besides static
    EnumInit initEnum;     ///< enumerations: creates the property of its item type
};

/// The 320 rows, built once.
const std::vector<Row>& Rows();

} // namespace diviva::characterproperties
