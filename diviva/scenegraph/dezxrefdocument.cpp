// The external-reference calls that take a document: they read the URLs of the
// document's information, so they live beside the document classes.
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"

namespace diviva
{

// The flags tell the outcomes apart. A null document leaves mHasDocument false; an object of
// another class, or a document with no information, sets mHasDocument but returns before mHasInfo
// and the URLs are filled in.
DezXRefDocumentUrls XRefReadDocumentUrls(const DezObject* document)
{
    DezXRefDocumentUrls urls;
    urls.mHasDocument = document != nullptr;
    if (!document || !DezDocument::ClassId.IsValid() || !document->GetClassId().Is(DezDocument::ClassId))
        return urls;
    const DezDocumentInfo* info = static_cast<const DezDocument*>(document)->GetDocumentInfo();
    if (!info)
        return urls;
    urls.mHasInfo = true;
    urls.mDocumentUrl = info->DocumentUrl.Get();
    urls.mSrcDocumentUrl = info->SrcDocumentUrl.Get();
    urls.mDocumentEmbeddedUrl = info->DocumentEmbeddedUrl.Get();
    return urls;
}

DezString XRefGetDocumentLastSavedUrl(const DezObject* document, bool mediaFolder)
{
    return XRefGetDocumentLastSavedUrl(XRefReadDocumentUrls(document), mediaFolder);
}

DezString XRefGetDocumentUrl(const DezObject* document, bool mediaFolder)
{
    return XRefGetDocumentUrl(XRefReadDocumentUrls(document), mediaFolder);
}

DezString XRefGetDocumentEmbeddedUrl(const DezObject* document)
{
    return XRefGetDocumentEmbeddedUrl(XRefReadDocumentUrls(document));
}

// The embedded URL wins; only when it is empty is the document URL worked out, with the media
// folder option on. False comes back for a null document or when both are empty, so no project is
// added without a URL.
bool DezXRefManager::AddXRefProject(const DezObject* document)
{
    if (!document)
        return false;
    // Read once, so that both candidates come from the same set of URLs.
    const DezXRefDocumentUrls urls = XRefReadDocumentUrls(document);
    DezString url = urls.mDocumentEmbeddedUrl;
    if (url.IsEmpty())
        url = XRefGetDocumentUrl(urls, true);
    if (url.IsEmpty())
        return false;
    return AddXRefProject(document->GetName(), url.Buffer());
}

} // namespace diviva
