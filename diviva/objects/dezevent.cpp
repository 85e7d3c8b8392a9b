/*
 * Maps event names to type ids through one process-wide table, so equal names share an id
 * whichever class asks.
 */
#include "diviva/objects/dezevent.h"

#include <map>
#include <string>

namespace diviva
{

DezEventBase::~DezEventBase() = default;

int DezEventBase::GetStaticTypeId(const char* eventName)
{
    // Built on first use, destroyed at process exit.
    static std::map<std::string, int, std::less<>> table;
    static int nextId = 2;
    // A null name is treated as the empty name.
    std::string_view name = eventName ? std::string_view(eventName) : std::string_view();
    auto it = table.find(name);
    if (it != table.end())
        return it->second;
    table.emplace(std::string(name), nextId);
    return nextId++;
}

} // namespace diviva
