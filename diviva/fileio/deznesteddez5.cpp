/*
 * Holds one shared pointer to a function table: the last one plugged in, null until then.
 */
#include "diviva/fileio/deznesteddez5.h"

namespace diviva
{

namespace
{
const DezNestedDez5Functions* gsNestedDez5 = nullptr;
} // namespace

void DezPlugNestedDez5(const DezNestedDez5Functions* functions)
{
    gsNestedDez5 = functions;
}

const DezNestedDez5Functions* DezGetNestedDez5()
{
    return gsNestedDez5;
}

} // namespace diviva
