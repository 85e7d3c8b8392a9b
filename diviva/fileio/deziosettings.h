// The tree of import and export options.
//
// DezIOSettings holds every option of the system as typed properties below its
// root property, addressed by the names along a path joined with "|"
// ("Import|AdvOptGrp|Cache|CacheSize"). Groups are string properties flagged
// eUIGroup; options are properties of any data type. The tree is filled when the
// object is constructed: the manager adds the common "Import" and "Export"
// vocabulary, then every registered reader and writer adds its own options.
//
// Path look-ups go through the property page's hashed (parent, name) index: one
// probe per path segment, whatever the size of the tree.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezIOSettings;

/// Per-option information kept beside a settings property: one label per UI language.
class DezIOPropInfo
{
public:
    /// Number of UI languages, and so of labels.
    static constexpr int sLanguageCount = 7;

    /// Seven empty labels.
    DezIOPropInfo();
    ~DezIOPropInfo() = default;
    DezIOPropInfo(const DezIOPropInfo&) = delete;
    DezIOPropInfo& operator=(const DezIOPropInfo&) = delete;

    /// The labels, index 0 being the one stored in preset files.
    DezStringList mLabels;
};

/// Time information of the motion readers and writers, kept by a settings object.
class DezIOInfo
{
public:
    enum EImpExp
    {
        eImport = 0,
        eExport = 1
    };

    /// Time mode 0, no scene, kind eImport, no settings.
    DezIOInfo() = default;

    /// Stores the kind, takes the global time mode and writes its rate to the
    /// frame-rate option; destroys an owned scene.
    void Reset(EImpExp kind);
    /// Stores the mode (see the .cpp for eDefaultMode and eCustom) and writes the rate.
    void SetTimeMode(DezTime::EMode mode, double frameRate = 0.0);
    DezTime::EMode GetTimeMode() const { return mTimeMode; }
    /// The duration of one frame.
    DezTime GetFramePeriod() const;

    /// Keeps a scene between calls and records in the settings whether it is owned.
    void SetASFScene(DezObject* scene, bool owned = false);
    DezObject* GetASFScene() const { return mASFScene; }

    void SetImpExp(EImpExp kind) { mImpExp = kind; }
    EImpExp GetImpExp() const { return mImpExp; }
    void SetIOSettings(DezIOSettings* settings) { mIOSettings = settings; }
    DezIOSettings* GetIOSettings() const { return mIOSettings; }

    /// "Import|..." or "Export|..." path of the motion frame-rate option.
    const char* GetFrameRatePath() const;
    /// The same for the option saying whether the scene is owned.
    const char* GetASFSceneOwnedPath() const;

private:
    DezTime::EMode mTimeMode = static_cast<DezTime::EMode>(0);
    DezObject* mASFScene = nullptr;
    EImpExp mImpExp = eImport;
    DezIOSettings* mIOSettings = nullptr;
};

class DezIOSettings : public DezObject
{
    DEZ_OBJECT_DECLARE(DezIOSettings, DezObject)

public:
    // Paths.
    /// The root for "IOSRoot"; otherwise the "|" path below the root (a leading
    /// "IOSRoot|" is dropped); an invalid property when nothing is there.
    DezProperty GetProperty(const char* path) const;
    /// The "|" path below `parent`.
    DezProperty GetProperty(const DezProperty& parent, const char* path) const;

    // Building the tree; each returns the created or found property.
    /// A group below the root; other flags are left alone.
    DezProperty AddPropertyGroup(const char* name, const DezDataType& type = DezStringDT,
                                 const char* label = "");
    /// A group below `parent` with the three UI flags.
    DezProperty AddPropertyGroup(const DezProperty& parent, const char* name,
                                 const DezDataType& type = DezStringDT, const char* label = "",
                                 bool visible = true, bool savable = true, bool enabled = true);
    /// An option below `parent`; `value` (may be null) is of the data type's value type.
    DezProperty AddProperty(const DezProperty& parent, const char* name, const DezDataType& type,
                            const char* label = "", const void* value = nullptr, bool visible = true,
                            bool savable = true, bool enabled = true);
    /// As AddProperty, and sets the limits whose pointers are not null.
    DezProperty AddPropertyMinMax(const DezProperty& parent, const char* name, const DezDataType& type,
                                  const char* label, const void* value, const double* min, const double* max,
                                  bool visible = true, bool savable = true, bool enabled = true);

    // Typed access: getters answer the default for a missing path, setters do nothing.
    bool GetBoolProp(const char* path, bool defaultValue) const;
    void SetBoolProp(const char* path, bool value);
    int GetIntProp(const char* path, int defaultValue) const;
    void SetIntProp(const char* path, int value);
    double GetDoubleProp(const char* path, double defaultValue) const;
    void SetDoubleProp(const char* path, double value);
    DezTime GetTimeProp(const char* path, DezTime defaultValue) const;
    void SetTimeProp(const char* path, DezTime value);
    DezString GetStringProp(const char* path, DezString defaultValue) const;
    void SetStringProp(const char* path, DezString value);

    // Enumerations.
    /// The selected index.
    int GetEnumProp(const char* path, int defaultValue) const;
    /// The text of the selected item; the default for a missing path or index -1.
    DezString GetEnumProp(const char* path, DezString defaultValue) const;
    void SetEnumProp(const char* path, int index);
    /// Selects the item equal to `text` ignoring case; nothing when none matches.
    void SetEnumProp(const char* path, DezString text);
    /// First item equal to `text` (case-sensitive); -1 when none or the path is missing.
    int GetEnumIndex(const char* path, DezString text) const;
    /// First item equal to `text`; -1 when none.
    int GetEnumIndex(const DezProperty& property, const DezString& text, bool noCase = false) const;
    /// Whether an item equals `text` ignoring case.
    bool IsEnumExist(const DezProperty& property, const DezString& text) const;
    /// Removes every item and selects index 0.
    bool EmptyEnumProp(const char* path);
    /// Removes the item equal to `text` ignoring case; a removed selection becomes 0.
    bool RemoveEnumPropValue(const char* path, DezString text);

    // Flags, labels and visibility.
    /// Sets or clears the flag; false when the path is missing.
    bool SetFlag(const char* path, DezPropertyFlags::EFlags flag, bool value);
    /// The option's information, or null.
    DezIOPropInfo* GetPropInfo(const DezProperty& property) const;
    /// The label of the UI language, or label 0 when that one is empty.
    DezString GetLanguageLabel(const DezProperty& property) const;
    /// Stores the text as label 0 and as the property's label.
    void SetLanguageLabel(const DezProperty& property, const DezString& label);
    /// eUIHidden = !visible on the property and, when recursive, on its descendants.
    void SetPropVisible(const DezProperty& property, bool recursive, bool visible);
    /// Attaches a new information record, freeing the previous one.
    void AddNewPropInfo(const DezProperty& property);
    /// Frees the record and clears the pointer.
    void DeletePropInfo(const DezProperty& property);
    /// DeletePropInfo on the property and every descendant.
    void DeleteAllPropInfo(const DezProperty& property);
    /// The explanation of item 0, 1 or 2 of "Import|IncludeGrp|MergeMode"; "" otherwise.
    static DezString GetFileMergeDescription(int index);

    // Presets: the tree or one branch saved as an XML file and applied again from one
    // (deziosettingsxml.cpp). Reading changes values and flags of existing options only.
    /// Saves the whole tree; false when the document cannot be made or saved.
    virtual bool WriteXMLFile(const DezString& fileName);
    /// Saves the branch at the path; false when the path names nothing.
    bool WriteXmlPropToFile(const DezString& fileName, const DezString& propertyPath);
    /// Applies a preset file; false when it is missing, cannot be parsed (documents with
    /// a document type declaration are refused) or has no top element.
    virtual bool ReadXMLFile(const DezString& fileName);
    /// The folder of the user's documents: always empty in this system.
    DezString GetUserMyDocumentDir();
    /// WriteXmlPropToFile on GetUserMyDocumentDir() + subFolder + "//" + fileName.
    bool WriteXmlPropToMyDocument(const DezString& subFolder, const DezString& fileName,
                                  const DezString& propertyPath);
    /// ReadXMLFile on the name built the same way.
    bool ReadXmlPropFromMyDocument(const DezString& subFolder, const DezString& fileName);

    /// Index of the label shown (0 unless changed).
    int mUILanguage = 0;
    DezIOInfo mImpInfo;
    DezIOInfo mExpInfo;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    /// The property at the path, also accepting "IOSRoot" and its prefix.
    DezProperty Lookup(const char* path) const;
    /// Flags and information record of a freshly added group or option.
    void FinishAdd(DezProperty& property, bool visible, bool savable, bool enabled);
    /// Frees the information records this object is answerable for.
    void ReleasePropInfos();
};

} // namespace diviva
