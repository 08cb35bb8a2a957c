/*
 * Keeps the module's count of live objects, with interlocked operations because several threads
 * may change it.
 */
#include "CBaseObject.h"

LONG volatile CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCTSTR name) : m_pName(name) { InterlockedIncrement(&m_cObjects); }

CBaseObject::~CBaseObject() { InterlockedDecrement(&m_cObjects); }

// Exchanging 0 for 0 reads the count atomically without changing it.
LONG CBaseObject::ObjectsActive() { return InterlockedCompareExchange(&m_cObjects, 0, 0); }
