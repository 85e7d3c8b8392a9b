// DezWriterDez6: the writer plug-in that turns a document or a scene into a
// DEZ 6.1 file (file version 6100): binary, ASCII, or binary with an encrypted body.
//
// Every version name the plug-in is given writes version 6100; only
// "DEZ200900v7" changes the layout ("Properties70" blocks, property templates,
// default values left out). The scene is brought into its DEZ 6 form before the
// sections are written and given back afterwards. Failures land on the status
// given to the constructor; Write tells whether the write succeeded. What the
// three DEZ generations answer alike comes from DezWriterFront.
#pragma once

#include "diviva/fileio/dezkit/dezwriterfront.h"
#include "diviva/objects/dezstring.h"

#include <utility>
#include <vector>

namespace diviva
{

class DezObject;
class DezProperty;
class DezWriterDez6_Impl;

class DezWriterDez6 : public DezWriterFront<DezWriterDez6_Impl>
{
public:
    /// A binary writer for the exporter, with the exporter's option tree and file header.
    DezWriterDez6(DezManager& manager, DezExporter& exporter, int pluginId, DezStatus& status);
    /// A binary writer on an option tree (may be null: every option takes its default).
    DezWriterDez6(DezManager& manager, DezIOSettings* settings, int pluginId, DezStatus& status);
    /// The plug-in registry's constructor for an export mode (0 ASCII, 1 binary, 2
    /// encrypted; null for another); made with DezNew, owned by the caller.
    static DezWriter* Make(DezManager& manager, DezExporter& exporter, int mode, int pluginId,
                           DezStatus& status);

    /// Prepares the scene, writes the document with the numeric locale "C" and
    /// restores the scene; false for a null document or when the write failed.
    bool Write(DezDocument* document) override;
    /// Writes the file body into `io` when given (no section is closed), else into the created file.
    virtual bool Write(DezDocument* document, DezIO* io);
    /// Brings the scene into its DEZ 6 form.
    bool PreprocessScene(DezScene& scene) override;
    /// Gives the scene back what PreprocessScene hid or changed.
    bool PostprocessScene(DezScene& scene) override;

    /// True when the name holds ":Leaf" + limb + "Roll" + 1 to 5 for one of the eight limbs.
    static bool IsLeafRoll(const DezString& name);
    /// Hides a savable property from the write and remembers it for PostprocessScene.
    void StoreUnsupportedProperty(DezObject* object, DezProperty& property);
    /// With `replace`, hides what the file version does not know; without, shows
    /// again everything hidden.
    void ReplaceUnsupportedProperties(DezScene& scene, bool replace, int version);
    /// Gives every geometry a weight property per blend-shape target, with the
    /// channel's value and curve.
    void ConvertShapePropertyToOldStyle(DezScene& scene);
    /// Destroys those weight properties and their curves (only when the scene has a stack).
    void ConvertShapePropertyToNewStyle(DezScene& scene);

private:
    /// A 32-bit field writer; version 6100.
    int PrepareCreate() override;
    /// Moves the textures connected to materials into texture layer elements.
    void MoveTexturesToLayerElements(DezScene& scene);
    /// Connects layer-element textures back to their materials.
    void ConnectLayerTexturesToMaterials(DezScene& scene);
    /// Gives each unnamed or same-named animation stack a name of its own for the write.
    void NameTakes(DezScene& scene);
    /// Hides the character and control-set properties DEZ 6 does not know.
    void HideNewCharacterProperties(DezScene& scene);

    /// Properties hidden by StoreUnsupportedProperty, each found again by name.
    std::vector<std::pair<DezObject*, DezString>> mModifiedProperties;
    /// Animation stacks renamed for the write (takes are found by name), with their names.
    std::vector<std::pair<DezObject*, DezString>> mRenamedStacks;
};

// Instantiated in the generation's front source.
extern template class DezWriterFront<DezWriterDez6_Impl>;

} // namespace diviva
