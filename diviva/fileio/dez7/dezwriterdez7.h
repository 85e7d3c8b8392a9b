// DezWriterDez7: the writer plug-in that turns a document or a scene into a
// DEZ 7.x file (binary, ASCII, or binary with an encrypted body).
//
// The export version name decides the file version and the width of binary
// record heads; the file is created by FileCreate, written by Write and closed
// by FileClose. Every record goes through the field writer (DezIO) of the
// created file; failures land on the status given to the constructor. What the
// three DEZ generations answer alike comes from DezWriterFront.
#pragma once

#include "diviva/fileio/dezkit/dezwriterfront.h"
#include "diviva/objects/dezstring.h"

#include <utility>
#include <vector>

namespace diviva
{

class DezAnimCurveNode;
class DezAnimLayer;
class DezProperty;
class DezObject;
class DezWriterDez7_Impl;

/// The digit of a 4-bit lock or mute mask: "1" to "9", "a" to "e"; none (0) for
/// all four members or no member.
char DezGetCharFromFlags(int mask);

class DezWriterDez7 : public DezWriterFront<DezWriterDez7_Impl>
{
public:
    /// A writer for the exporter: its option tree, reporting into `status`.
    DezWriterDez7(DezManager& manager, DezExporter& exporter, EExportMode mode, int pluginId, DezStatus& status);
    /// `settings` is the option tree (may be null: every option takes its default).
    DezWriterDez7(DezManager& manager, DezIOSettings* settings, EExportMode mode, int pluginId,
                  DezStatus& status);
    /// The plug-in registry's constructor of the DEZ 7 writer (mode 0 ASCII, 1
    /// binary, 2 encrypted); made with DezNew, owned by the caller.
    static DezWriter* Make(DezManager& manager, DezExporter& exporter, int mode, int pluginId,
                           DezStatus& status);

    /// File version (7100 ... 7700) and 64-bit record heads chosen for a version
    /// name; an empty or unknown name is renamed "DEZ202000".
    static int FileVersionOf(DezString& versionName, bool& wide);

    /// Creates the file (keeping an existing field writer and its record width).
    bool FileCreate(char* name) override;
    bool FileCreate(DezStream* stream, void* streamData) override;
    /// Switches on embedding, external collapse and array compression and lists
    /// the properties whose files are not embedded.
    bool GetWriteOptions() override;
    /// Writes the document into the created file with the numeric locale "C".
    bool Write(DezDocument* document) override;
    /// Writes the file body into `io` when given, else into the created file.
    virtual bool Write(DezDocument* document, DezIO* io);
    /// Adjusts a scene for older targets before writing; restored afterwards.
    bool PreprocessScene(DezScene& scene) override;
    bool PostprocessScene(DezScene& scene) override;
    /// Hides a savable property from the write and remembers it for PostprocessScene.
    void StoreUnsupportedProperty(DezObject* object, DezProperty& property);
    /// Hides a savable object from the write and remembers it for PostprocessScene.
    void MakeNonSavableAndRemember(DezObject* object);

private:
    /// Number of the export version name (202000 for an unknown one).
    int TargetVersion() const;
    /// Gives `destination` the animation curves of `source` in every layer of the scene.
    void ShareAngleCurves(DezScene& scene, DezProperty& destination, DezProperty& source);
    /// The field writer with the record width of the export version name; the file version.
    int PrepareCreate() override;

    /// Properties hidden by StoreUnsupportedProperty, each found again by name.
    std::vector<std::pair<DezObject*, DezString>> mModifiedProperties;
    std::vector<DezObject*> mHiddenObjects;
    std::vector<DezAnimLayer*> mCreatedLayers;
    /// Constraint properties whose object was turned into a destination for the write.
    std::vector<std::pair<DezProperty, DezObject*>> mTurnedLinks;
    std::vector<DezAnimCurveNode*> mCreatedCurveNodes;
};

// Instantiated in the generation's front source.
extern template class DezWriterFront<DezWriterDez7_Impl>;

} // namespace diviva
