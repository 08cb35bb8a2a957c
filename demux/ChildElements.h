#pragma once
// Picking typed children out of a master element that libmatroska has read.

#include <ebml/EbmlMaster.h>

// Remembers `child` in `slot` when it is an Element. dynamic_cast: an element
// placed in the wrong master is read as a generic one that only carries the ID.
template <typename Element>
void RememberChild(const libebml::EbmlElement* child, const Element*& slot) {
    if (child != nullptr && libebml::EbmlId(*child) == EBML_ID(Element)) {
        if (const auto* typed = dynamic_cast<const Element*>(child)) slot = typed;
    }
}

// The last child of `master` that is an Element (a later occurrence replaces
// an earlier one, as everywhere in the track entries); nullptr when none.
template <typename Element>
const Element* LastChild(const libebml::EbmlMaster& master) {
    const Element* found = nullptr;
    for (size_t index = 0; index < master.ListSize(); ++index) RememberChild(master[static_cast<unsigned int>(index)], found);
    return found;
}
