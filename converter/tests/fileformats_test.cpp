// The runs' file-format steps: writer choice and export options.
#include "converter/fileformats.h"

#include <gtest/gtest.h>

#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;
using namespace scenebridge;

// One manager serves both steps: each writer id found by description is checked by reading the
// description back from the registry, then the export settings are built twice, without and with
// embedding, and read back by property path.
TEST(FileFormats, WriterByDescriptionAndExportOptions)
{
    DezManager* manager = DezManager::Create();
    DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    ASSERT_NE(registry, nullptr);
    for (const char* description : {"DEZ binary (*.dez)", "DEZ ascii (*.dez)", "DEZ 6.0 binary (*.dez)",
                                    "DEZ 6.0 ascii (*.dez)", "Collada DAE (*.dae)", "Alias OBJ (*.obj)",
                                    "AutoCAD DXF (*.dxf)"})
    {
        int id = find_writer(manager, description);
        // A negative id ends the test here, before it is used to index the registry.
        ASSERT_GE(id, 0) << description;
        EXPECT_STREQ(registry->GetWriterFormatDescription(id), description);
    }
    // A description no writer has falls back to the first DEZ ASCII writer.
    int fallback = find_writer(manager, "");
    EXPECT_TRUE(registry->WriterIsDEZ(fallback));
    EXPECT_STREQ(registry->GetWriterFormatDescription(fallback), "DEZ ascii (*.dez)");

    for (bool embed : {false, true})
    {
        DezIOSettings* settings = make_export_settings(manager, embed);
        // The settings must be the ones the manager itself holds, not a detached object.
        EXPECT_EQ(manager->GetIOSettings(), settings);
        EXPECT_STREQ(settings->GetName(), "IOSRoot");
        for (const char* option : {"Material", "Texture", "Shape", "Gobo", "Animation", "Global_Settings"})
        {
            std::string path = std::string("Export|AdvOptGrp|Dez|") + option;
            EXPECT_TRUE(settings->GetProperty(path.c_str()).IsValid()) << option;
            // The fallback value is false, so an option that is missing cannot pass as switched
            // on.
            EXPECT_TRUE(settings->GetBoolProp(path.c_str(), false)) << option;
        }
        EXPECT_TRUE(settings->GetProperty("Export|AdvOptGrp|Dez|EMBEDDED").IsValid());
        // The fallback is the opposite of the expected value, so only a stored value can match.
        EXPECT_EQ(settings->GetBoolProp("Export|AdvOptGrp|Dez|EMBEDDED", !embed), embed);
    }
    manager->Destroy();
}
