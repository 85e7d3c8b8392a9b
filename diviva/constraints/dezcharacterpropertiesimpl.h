// The character's class property set, in creation order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

struct Row
{
    std::string name;
    Kind kind;
    double value;          ///< default (bools and enums as 0/1 and the item index)
    uint32_t flags;        ///< flags besides static
    const char* const* items; ///< enumeration items, null terminated
};

/// The 320 rows, built once.
const std::vector<Row>& Rows();

} // namespace diviva::characterproperties
