/*
 * Turns the raw bytes of a Chapters element into edition records with nested chapter trees, then
 * derives a flat, time-ordered list of marks from one of them. Read drives it: each edition's own
 * fields are read first, then a single TreeReader, shared by all editions, descends into the
 * atoms. ReadAtoms and ReadAtom call each other, one level deeper each time, and stop at the depth
 * and count limits. Only when all editions are stored is one chosen and its tree flattened by
 * Marks, which needs nothing but the finished records.
 */
#include "ChaptersReader.h"

#include <algorithm>

#include <matroska/KaxChapters.h>
#include <matroska/KaxSemantic.h>

#include "MetadataReader.h"
#include "RawElements.h"

using namespace libmatroska;
using RawElements::ChildWalk;
using RawElements::ForEachChild;
using RawElements::IdOf;
using RawElements::StringValue;
using RawElements::UnsignedValue;

namespace {

// Reads atoms within the limits, counting them over every edition.
class TreeReader {
public:
    // The ChapterAtoms among a master's children (an edition or an atom).
    void ReadAtoms(const uint8_t* data, uint64_t size, int depth, std::vector<ChapterAtomRecord>* atoms) {
        // Depth is 1 for an edition's direct atoms, so levels 1 to kMaxChapterDepth are kept and
        // deeper ones dropped. This also bounds the recursion.
        if (depth > MetadataReader::kMaxChapterDepth) return;
        ChildWalk children(data, size);
        uint32_t id = 0;
        const uint8_t* child = nullptr;
        uint64_t childSize = 0;
        while (children.Next(&id, &child, &childSize)) {
            if (AtomCount >= MetadataReader::kMaxChapterAtoms) return;
            if (id != IdOf(EBML_INFO(KaxChapterAtom))) continue;
            // Counted before its children are read, so a parent takes its place first. With a
            // limit of 3, A holding A1 and A2 followed by B keeps A, A1 and A2 and drops B.
            ++AtomCount;
            atoms->push_back(ReadAtom(child, childSize, depth));
        }
    }

    // Shared by atoms and editions, which use different element IDs. A languageId of 0 means the
    // display has no such element, so no default language is added either.
    static DisplayRecord ReadDisplay(const uint8_t* data, uint64_t size, uint32_t stringId, uint32_t languageId,
                                     uint32_t bcp47Id) {
        DisplayRecord display;
        // A flag rather than a test for an empty string, so that the first string element wins
        // even when it is empty.
        bool stringSeen = false;
        ForEachChild(data, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
            if (id == stringId && !stringSeen) {
                display.String = MetadataReader::Utf8ToUtf16(child, childSize);
                stringSeen = true;
            } else if (languageId != 0 && id == languageId) {
                display.Languages.push_back(StringValue(child, childSize));
            } else if (id == bcp47Id) {
                display.LanguagesBcp47.push_back(StringValue(child, childSize));
            }
        });
        // Added even when a BCP 47 language was read, so a display may carry both the default here
        // and a different tag in LanguagesBcp47.
        if (languageId != 0 && display.Languages.empty()) display.Languages.push_back(kDefaultTrackLanguage);
        return display;
    }

private:
    // Where a number element repeats, the last readable one wins; one that UnsignedValue rejects
    // leaves the field as it was.
    ChapterAtomRecord ReadAtom(const uint8_t* data, uint64_t size, int depth) {
        ChapterAtomRecord atom;
        ForEachChild(data, size, [&atom](uint32_t id, const uint8_t* child, uint64_t childSize) {
            uint64_t value = 0;
            if (id == IdOf(EBML_INFO(KaxChapterUID)) && UnsignedValue(child, childSize, &value)) {
                atom.Uid = value;
            } else if (id == IdOf(EBML_INFO(KaxChapterTimeStart)) && UnsignedValue(child, childSize, &value)) {
                atom.StartNs = value;
                atom.HasStart = true;
            } else if (id == IdOf(EBML_INFO(KaxChapterTimeEnd)) && UnsignedValue(child, childSize, &value)) {
                // EndNs is signed, so a larger stored value is clamped instead of turning
                // negative.
                atom.EndNs = value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
            } else if (id == IdOf(EBML_INFO(KaxChapterFlagHidden)) && UnsignedValue(child, childSize, &value)) {
                atom.Hidden = value != 0;
            } else if (id == IdOf(EBML_INFO(KaxChapterFlagEnabled)) && UnsignedValue(child, childSize, &value)) {
                atom.Enabled = value != 0;
            } else if (id == IdOf(EBML_INFO(KaxChapterSegmentUID)) && childSize == kUuidSize) {
                atom.SegmentUuid.assign(reinterpret_cast<const char*>(child), static_cast<size_t>(childSize));
            } else if (id == IdOf(EBML_INFO(KaxChapterSegmentEditionUID)) && UnsignedValue(child, childSize, &value)) {
                atom.SegmentEditionUid = value;
            } else if (id == IdOf(EBML_INFO(KaxChapterDisplay))) {
                atom.Displays.push_back(ReadDisplay(child, childSize, IdOf(EBML_INFO(KaxChapterString)),
                                                    IdOf(EBML_INFO(KaxChapterLanguage)), IdOf(EBML_INFO(KaxChapLanguageIETF))));
            }
        });
        // A second pass over the same bytes, this time for the nested atoms, which the pass above
        // ignores.
        ReadAtoms(data, size, depth + 1, &atom.Children);
        return atom;
    }

    size_t AtomCount = 0;
};

EditionRecord ReadEdition(const uint8_t* data, uint64_t size, TreeReader* tree) {
    EditionRecord edition;
    ForEachChild(data, size, [&edition](uint32_t id, const uint8_t* child, uint64_t childSize) {
        uint64_t value = 0;
        if (id == IdOf(EBML_INFO(KaxEditionUID)) && UnsignedValue(child, childSize, &value)) {
            edition.Uid = value;
        } else if (id == IdOf(EBML_INFO(KaxEditionFlagHidden)) && UnsignedValue(child, childSize, &value)) {
            // Only exactly 1 sets an edition flag, whereas an atom's flags take any nonzero value:
            // a stored 2 is false here but true there.
            edition.Hidden = value == 1;
        } else if (id == IdOf(EBML_INFO(KaxEditionFlagDefault)) && UnsignedValue(child, childSize, &value)) {
            edition.Default = value == 1;
        } else if (id == IdOf(EBML_INFO(KaxEditionFlagOrdered)) && UnsignedValue(child, childSize, &value)) {
            edition.Ordered = value == 1;
        } else if (id == IdOf(EBML_INFO(KaxEditionDisplay))) {
            edition.Displays.push_back(
                TreeReader::ReadDisplay(child, childSize, IdOf(EBML_INFO(KaxEditionString)), 0, IdOf(EBML_INFO(KaxEditionLanguageIETF))));
        }
    });
    tree->ReadAtoms(data, size, 1, &edition.Chapters);
    return edition;
}

// Appends depth first, a parent ahead of its nested chapters; Marks relies on this order for equal
// start times.
void CollectMarks(const std::vector<ChapterAtomRecord>& atoms, std::vector<ChapterRecord>* marks) {
    for (const ChapterAtomRecord& atom : atoms) {
        // Nor does an atom without its mandatory start mark anything below it.
        if (!atom.Enabled || !atom.HasStart) continue;
        if (!atom.Hidden) {
            ChapterRecord mark;
            mark.StartNs = atom.StartNs;
            mark.EndNs = atom.EndNs;
            if (!atom.Displays.empty()) mark.Title = atom.Displays.front().String;
            mark.Displays = atom.Displays;
            marks->push_back(std::move(mark));
        }
        // Outside the test for Hidden, so the children of a hidden atom are still visited.
        CollectMarks(atom.Children, marks);
    }
}

}  // namespace

void ChaptersReader::Read(const uint8_t* data, uint64_t size, SegmentMetadata* metadata) {
    // Set even if no edition follows: HeaderScan tests it to pass over any further Chapters
    // element.
    metadata->HasChapters = true;
    metadata->Editions.clear();
    metadata->Chapters.clear();
    metadata->DefaultEdition = 0;
    TreeReader tree;
    ForEachChild(data, size, [&](uint32_t id, const uint8_t* edition, uint64_t editionSize) {
        if (id == IdOf(EBML_INFO(KaxEditionEntry))) metadata->Editions.push_back(ReadEdition(edition, editionSize, &tree));
    });
    // The edition played: the first flagged default, else the first, hidden or not.
    const auto flagged = std::find_if(metadata->Editions.begin(), metadata->Editions.end(),
                                      [](const EditionRecord& candidate) { return candidate.Default; });
    if (flagged != metadata->Editions.end()) metadata->DefaultEdition = static_cast<size_t>(flagged - metadata->Editions.begin());
    // DefaultEdition is still 0 here and would index an empty vector.
    if (metadata->Editions.empty()) return;
    metadata->Chapters = Marks(metadata->Editions[metadata->DefaultEdition]);
}

std::vector<ChapterRecord> ChaptersReader::Marks(const EditionRecord& edition) {
    std::vector<ChapterRecord> marks;
    CollectMarks(edition.Chapters, &marks);
    // Stable, so a parent stays ahead of a child with the same start. A at 0 with nested A1 at 0,
    // then B at 10 and C at 5, gives A, A1, C, B.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const ChapterRecord& left, const ChapterRecord& right) { return left.StartNs < right.StartNs; });
    return marks;
}
