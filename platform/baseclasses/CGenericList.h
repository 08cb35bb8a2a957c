#pragma once
// A typed list of object pointers with opaque positions, as the SDK's
// CGenericList offers: the list never owns what it points to.

#include <cstddef>
#include <new>

#include "DirectShowSdk.h"

struct CBaseListNode {
    CBaseListNode* Previous;
    CBaseListNode* Next;
    void* Object;
};
typedef CBaseListNode* POSITION;

class CBaseList {
public:
    CBaseList() = default;
    ~CBaseList() { RemoveAllNodes(); }
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    int GetCount() const { return m_Count; }
    POSITION GetHeadPosition() const { return m_pFirst; }
    POSITION GetTailPosition() const { return m_pLast; }

protected:
    // nullptr when no node can be allocated.
    POSITION AddTailObject(void* object);
    POSITION AddHeadObject(void* object);
    void* RemoveNode(POSITION position);
    POSITION FindObject(const void* object) const;
    void RemoveAllNodes();

private:
    CBaseListNode* m_pFirst = nullptr;
    CBaseListNode* m_pLast = nullptr;
    int m_Count = 0;
};

template <class OBJECT>
class CGenericList : public CBaseList {
public:
    explicit CGenericList(LPCTSTR = nullptr) {}

    POSITION AddTail(OBJECT* object) { return AddTailObject(object); }
    POSITION AddHead(OBJECT* object) { return AddHeadObject(object); }
    // nullptr when the list is empty.
    OBJECT* RemoveHead() { return static_cast<OBJECT*>(RemoveNode(GetHeadPosition())); }
    OBJECT* RemoveTail() { return static_cast<OBJECT*>(RemoveNode(GetTailPosition())); }
    OBJECT* Remove(POSITION position) { return static_cast<OBJECT*>(RemoveNode(position)); }
    OBJECT* Get(POSITION position) const { return position != nullptr ? static_cast<OBJECT*>(position->Object) : nullptr; }
    // Returns the object at `position` and moves `position` on (nullptr past the tail).
    OBJECT* GetNext(POSITION& position) const {
        OBJECT* object = Get(position);
        if (position != nullptr) {
            position = position->Next;
        }
        return object;
    }
    OBJECT* GetHead() const { return Get(GetHeadPosition()); }
    POSITION Find(const OBJECT* object) const { return FindObject(object); }
    void RemoveAll() { RemoveAllNodes(); }
};
