/*
 * Implements the untyped doubly linked list beneath the typed template. Nodes are allocated on
 * insertion and freed on removal, while the objects they point to are left alone. The first and
 * last pointers are both null exactly when the list is empty.
 */
#include "CGenericList.h"

POSITION CBaseList::AddTailObject(void* object) {
    auto* node = new (std::nothrow) CBaseListNode{m_pLast, nullptr, object};
    if (node == nullptr) {
        return nullptr;
    }
    if (m_pLast != nullptr) {
        m_pLast->Next = node;
    } else {
        m_pFirst = node;
    }
    m_pLast = node;
    ++m_Count;
    return node;
}

POSITION CBaseList::AddHeadObject(void* object) {
    auto* node = new (std::nothrow) CBaseListNode{nullptr, m_pFirst, object};
    if (node == nullptr) {
        return nullptr;
    }
    if (m_pFirst != nullptr) {
        m_pFirst->Previous = node;
    } else {
        m_pLast = node;
    }
    m_pFirst = node;
    ++m_Count;
    return node;
}

// Where a neighbour is missing, the list's own end pointer is updated instead, so removing the
// sole node sets both ends to null. A null position is accepted, which lets RemoveHead and
// RemoveTail work on an empty list.
void* CBaseList::RemoveNode(POSITION position) {
    if (position == nullptr) {
        return nullptr;
    }
    (position->Previous != nullptr ? position->Previous->Next : m_pFirst) = position->Next;
    (position->Next != nullptr ? position->Next->Previous : m_pLast) = position->Previous;
    void* object = position->Object;
    delete position;
    --m_Count;
    return object;
}

// Compares addresses from the head, so an object added twice is found at its earlier position.
POSITION CBaseList::FindObject(const void* object) const {
    for (POSITION position = m_pFirst; position != nullptr; position = position->Next) {
        if (position->Object == object) {
            return position;
        }
    }
    return nullptr;
}

void CBaseList::RemoveAllNodes() {
    while (m_pFirst != nullptr) {
        RemoveNode(m_pFirst);
    }
}
