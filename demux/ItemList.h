#pragma once
// The list shape the demultiplexer hands its records over on: a singly linked
// list that only grows at its head. Item i in insertion order is the node
// reached by walking Count - 1 - i steps from Head. The receiver owns every
// item and node on it.

#include <cstdint>

template <typename T>
struct ItemListNode {
    T* Item = nullptr;
    ItemListNode* Next = nullptr;  // the next older node
};

template <typename T>
struct ItemList {
    ItemListNode<T>* Head = nullptr;  // the newest node
    int32_t Count = 0;

    // Adds `item` as the newest entry; takes ownership of it. May throw
    // std::bad_alloc (the demultiplexer catches it at its operations).
    void Push(T* item) {
        auto* node = new ItemListNode<T>;
        node->Item = item;
        node->Next = Head;
        Head = node;
        ++Count;
    }

    // Item `index` counted from 0 in insertion order; nullptr when out of range.
    T* ItemAt(int32_t index) const {
        if (index < 0 || index >= Count) return nullptr;
        ItemListNode<T>* node = Head;
        for (int32_t steps = Count - 1 - index; steps > 0; --steps) node = node->Next;
        return node->Item;
    }

    // Deletes every item and node, leaving the list empty.
    void DeleteAll() {
        while (Head != nullptr) {
            ItemListNode<T>* older = Head->Next;
            delete Head->Item;
            delete Head;
            Head = older;
        }
        Count = 0;
    }
};
