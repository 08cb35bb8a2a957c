// ISpecifyPropertyPages on the filter (Windows): the one settings page.

#include "QuorMKVSettingsPage.h"
#include "QuorMKVSplitter.h"

STDMETHODIMP QuorMKVSplitter::GetPages(CAUUID* pages) {
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_QuorMKVSettingsPage;
    pages->cElems = 1;
    return S_OK;
}
