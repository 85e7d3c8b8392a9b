#include "dez7writefixture.h"

using namespace diviva;
using namespace diviva::testing;

TEST(DezWriterDez7Version, NameDecidesFileVersionAndRecordWidth)
{
    struct Case
    {
        const char* name;
        int version;
        bool wide;
        const char* renamed;
    } cases[] = {
        {"DEZ201100", 7100, false, "DEZ201100"}, {"DEZ201200", 7200, false, "DEZ201200"},
        {"DEZ201300", 7300, false, "DEZ201300"}, {"DEZ201400", 7400, false, "DEZ201400"},
        {"DEZ201600", 7500, true, "DEZ201600"},  {"DEZ201800", 7500, true, "DEZ201800"},
        {"DEZ201900", 7700, true, "DEZ201900"},  {"DEZ202000", 7700, true, "DEZ202000"},
        {"", 7700, true, "DEZ202000"},           {"bogus", 7700, true, "DEZ202000"},
    };
    for (const Case& c : cases)
    {
        DezString name(c.name);
        bool wide = false;
        EXPECT_EQ(DezWriterDez7::FileVersionOf(name, wide), c.version) << c.name;
        EXPECT_EQ(wide, c.wide) << c.name;
        EXPECT_STREQ(name.Buffer(), c.renamed);
    }
}
