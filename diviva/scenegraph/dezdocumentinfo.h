// Document information: the descriptive metadata of the file a document stands for.
//
// Every document holds one DezDocumentInfo: its URLs (where it was last saved or
// read, its source, the folder its embedded media were extracted to), the
// application that first wrote the file and the one that saved it last, six
// free-text strings (title, subject, author, keywords, revision, comment) that the
// DEZ readers and writers carry as the "MetaData" block of "SceneInfo", and a link
// to a scene thumbnail. The thumbnail is not owned: it is an object of the manager
// connected as the source of "SceneThumbnail".
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezThumbnail;

class DezDocumentInfo : public DezObject
{
    DEZ_OBJECT_DECLARE(DezDocumentInfo, DezObject)

public:
    /// The first source of "SceneThumbnail" when it is a thumbnail; else null.
    DezThumbnail* GetSceneThumbnail();
    /// Makes the thumbnail the only source of "SceneThumbnail" (none for null).
    void SetSceneThumbnail(DezThumbnail* thumbnail);
    /// Empties the strings, the application data, the dates, the embedded URL and
    /// the thumbnail link; "DocumentUrl" and "SrcDocumentUrl" keep their values.
    void Clear();

    /// Property values and the six strings of an info of the same class.
    DezObject& Copy(const DezObject& source) override;

    DezPropertyT<DezString> DocumentUrl;    ///< where the document was last saved or read
    DezPropertyT<DezString> SrcDocumentUrl; ///< the document's source URL
    DezProperty Original;                   ///< compound: the application that first wrote the file
    DezPropertyT<DezString> OriginalApplicationVendor;
    DezPropertyT<DezString> OriginalApplicationName;
    DezPropertyT<DezString> OriginalApplicationVersion;
    DezPropertyT<DezString> OriginalFileName;
    DezPropertyT<DezDateTime> OriginalDateTimeGMT;
    DezProperty LastSaved; ///< compound: the application that saved the file last
    DezPropertyT<DezString> LastSavedApplicationVendor;
    DezPropertyT<DezString> LastSavedApplicationName;
    DezPropertyT<DezString> LastSavedApplicationVersion;
    DezPropertyT<DezDateTime> LastSavedDateTimeGMT;
    DezPropertyT<DezString> DocumentEmbeddedUrl; ///< folder of the extracted embedded media; not saved

    DezString mTitle;
    DezString mSubject;
    DezString mAuthor;
    DezString mKeywords;
    DezString mRevision;
    DezString mComment;

    DezPropertyT<DezThumbnail*> SceneThumbnail; ///< the scene thumbnail; not saved

protected:
    void ConstructProperties(bool forceSet) override;
    /// Clear, then the object's own destruction.
    void Destruct(bool recursive) override;
};

} // namespace diviva
