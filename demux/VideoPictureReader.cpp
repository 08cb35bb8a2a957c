/*
 * Walks the children of a Video master in stored order and copies the values it recognises into
 * the caller's VideoPictureInfo. Read takes the flat elements itself and passes the Colour and
 * Projection masters down to their own readers; mastering metadata inside Colour goes one level
 * deeper. Values go through UnsignedOf or FloatOf, which write only when the element has the
 * expected type, so an absent or mistyped element leaves the field as it was. That is why the
 * structure has to be zeroed first: apart from three colour codes, nothing here presets a field.
 */
#include "VideoPictureReader.h"

#include <limits>

#include <ebml/EbmlFloat.h>
#include <ebml/EbmlUInteger.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTrackVideo.h>

using namespace libebml;
using namespace libmatroska;

namespace {

// Matroska's defaults for the Colour codes that say "unspecified".
constexpr uint32_t kUnspecifiedCode = 2;

// The low 32 bits would make a huge stored value look like a small valid
// code; such a value is kept as the largest, which no table maps.
uint32_t Clamp32(uint64_t value) {
    // For example, 0x100000001 would be cut to 1 by a plain cast; here it becomes 0xFFFFFFFF.
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(value);
}

// Returns false and leaves *value untouched when the element is not an unsigned integer. Callers
// without a presence flag ignore the result and rely on the field keeping its earlier value.
bool UnsignedOf(const EbmlElement* element, uint32_t* value) {
    const auto* integer = dynamic_cast<const EbmlUInteger*>(element);
    if (integer == nullptr) return false;
    *value = Clamp32(integer->GetValue());
    return true;
}

// The floating-point twin of UnsignedOf, with the same rule on failure. An integer element is not
// converted; it counts as a mismatch.
bool FloatOf(const EbmlElement* element, double* value) {
    const auto* number = dynamic_cast<const EbmlFloat*>(element);
    if (number == nullptr) return false;
    *value = number->GetValue();
    return true;
}

// Matches each child against a table by element ID. The slot found serves twice, as the index into
// Mastering and as the bit number in MasteringPresent, so a slot must stay below 32 and inside the
// array.
void ReadMastering(const EbmlMaster& mastering, VideoPictureInfo* picture) {
    static const struct {
        const EbmlCallbacks& Element;
        int32_t Slot;
    } kValues[] = {
        {EBML_INFO(KaxVideoRChromaX), kMasteringRedX},     {EBML_INFO(KaxVideoRChromaY), kMasteringRedY},
        {EBML_INFO(KaxVideoGChromaX), kMasteringGreenX},   {EBML_INFO(KaxVideoGChromaY), kMasteringGreenY},
        {EBML_INFO(KaxVideoBChromaX), kMasteringBlueX},    {EBML_INFO(KaxVideoBChromaY), kMasteringBlueY},
        {EBML_INFO(KaxVideoWhitePointChromaX), kMasteringWhiteX},
        {EBML_INFO(KaxVideoWhitePointChromaY), kMasteringWhiteY},
        {EBML_INFO(KaxVideoLuminanceMax), kMasteringLuminanceMax},
        {EBML_INFO(KaxVideoLuminanceMin), kMasteringLuminanceMin},
    };
    for (size_t index = 0; index < mastering.ListSize(); ++index) {
        const EbmlElement* child = mastering[static_cast<unsigned int>(index)];
        if (child == nullptr) continue;
        const EbmlId id(*child);
        for (const auto& value : kValues) {
            if (id != EBML_INFO_ID(value.Element)) continue;
            // The bit is set only once the value is stored, which lets a consumer tell a stored
            // 0.0 from a missing element. Slot 3, for instance, would add 1u << 3 = 8 to the mask.
            if (FloatOf(child, &picture->Mastering[value.Slot])) picture->MasteringPresent |= 1u << value.Slot;
        }
    }
}

void ReadColour(const EbmlMaster& colour, VideoPictureInfo* picture) {
    // Set for the master itself, so an empty Colour still counts as present.
    picture->HasColour = 1;
    // These presets must come before the loop, so that stored codes replace them. Left at 0, a
    // missing matrix would read as the identity (RGB) matrix instead of unspecified.
    picture->MatrixCoefficients = kUnspecifiedCode;
    picture->TransferCharacteristics = kUnspecifiedCode;
    picture->Primaries = kUnspecifiedCode;
    for (size_t index = 0; index < colour.ListSize(); ++index) {
        const EbmlElement* child = colour[static_cast<unsigned int>(index)];
        if (child == nullptr) continue;
        const EbmlId id(*child);
        if (id == EBML_ID(KaxVideoColourMatrix)) {
            UnsignedOf(child, &picture->MatrixCoefficients);
        } else if (id == EBML_ID(KaxVideoColourRange)) {
            // Range, chroma siting and bit depth need no preset, because 0 already means
            // unspecified for them.
            UnsignedOf(child, &picture->Range);
        } else if (id == EBML_ID(KaxVideoColourTransferCharacter)) {
            UnsignedOf(child, &picture->TransferCharacteristics);
        } else if (id == EBML_ID(KaxVideoColourPrimaries)) {
            UnsignedOf(child, &picture->Primaries);
        } else if (id == EBML_ID(KaxVideoChromaSitHorz)) {
            UnsignedOf(child, &picture->ChromaSitingHorz);
        } else if (id == EBML_ID(KaxVideoChromaSitVert)) {
            UnsignedOf(child, &picture->ChromaSitingVert);
        } else if (id == EBML_ID(KaxVideoBitsPerChannel)) {
            UnsignedOf(child, &picture->BitsPerChannel);
        } else if (id == EBML_ID(KaxVideoColourMaxCLL)) {
            // The flag keeps a stored light level of 0 apart from an absent one; MaxFall works the
            // same way.
            if (UnsignedOf(child, &picture->MaxCll)) picture->HasMaxCll = 1;
        } else if (id == EBML_ID(KaxVideoColourMaxFALL)) {
            if (UnsignedOf(child, &picture->MaxFall)) picture->HasMaxFall = 1;
        } else if (id == EBML_ID(KaxVideoColourMasterMeta) && child->IsMaster()) {
            ReadMastering(static_cast<const EbmlMaster&>(*child), picture);
        }
    }
}

// Marks the projection as present even when the master has no children; type and angles then stay
// at the zeroes the caller supplied.
void ReadProjection(const EbmlMaster& projection, VideoPictureInfo* picture) {
    picture->HasProjection = 1;
    for (size_t index = 0; index < projection.ListSize(); ++index) {
        const EbmlElement* child = projection[static_cast<unsigned int>(index)];
        if (child == nullptr) continue;
        const EbmlId id(*child);
        if (id == EBML_ID(KaxVideoProjectionType)) {
            UnsignedOf(child, &picture->ProjectionType);
        } else if (id == EBML_ID(KaxVideoProjectionPoseYaw)) {
            FloatOf(child, &picture->ProjectionPoseYaw);
        } else if (id == EBML_ID(KaxVideoProjectionPosePitch)) {
            FloatOf(child, &picture->ProjectionPosePitch);
        } else if (id == EBML_ID(KaxVideoProjectionPoseRoll)) {
            FloatOf(child, &picture->ProjectionPoseRoll);
        }
    }
}

}  // namespace

void VideoPictureReader::Read(const KaxTrackVideo& video, VideoPictureInfo* picture) {
    for (size_t index = 0; index < video.ListSize(); ++index) {
        const EbmlElement* child = video[static_cast<unsigned int>(index)];
        if (child == nullptr) continue;
        const EbmlId id(*child);
        // The IsMaster test is what makes the downcast valid. A Colour ID on an element that is
        // not a master matches no later branch and is skipped.
        if (id == EBML_ID(KaxVideoColour) && child->IsMaster()) {
            ReadColour(static_cast<const EbmlMaster&>(*child), picture);
        } else if (id == EBML_ID(KaxVideoProjection) && child->IsMaster()) {
            ReadProjection(static_cast<const EbmlMaster&>(*child), picture);
        } else if (id == EBML_ID(KaxVideoPixelCropTop)) {
            // The crop amounts are not compared with the picture size here.
            UnsignedOf(child, &picture->CropTop);
        } else if (id == EBML_ID(KaxVideoPixelCropBottom)) {
            UnsignedOf(child, &picture->CropBottom);
        } else if (id == EBML_ID(KaxVideoPixelCropLeft)) {
            UnsignedOf(child, &picture->CropLeft);
        } else if (id == EBML_ID(KaxVideoPixelCropRight)) {
            UnsignedOf(child, &picture->CropRight);
        } else if (id == EBML_ID(KaxVideoFlagInterlaced)) {
            UnsignedOf(child, &picture->FlagInterlaced);
        } else if (id == EBML_ID(KaxVideoFieldOrder)) {
            // A stored 0 is a meaningful field order, and likewise a stereo mode, so each needs a
            // flag to differ from an absent element.
            if (UnsignedOf(child, &picture->FieldOrder)) picture->HasFieldOrder = 1;
        } else if (id == EBML_ID(KaxVideoStereoMode)) {
            if (UnsignedOf(child, &picture->StereoMode)) picture->HasStereoMode = 1;
        }
    }
}
