#pragma once
// The test-only Matroska writer, in one include: EBML primitives
// (EbmlWriter.h), header-level elements (MatroskaElements.h), clusters and
// blocks (ClusterBuilder.h) and whole-file layout with offsets
// (MatroskaFileBuilder.h).

#include "ClusterBuilder.h"
#include "EbmlWriter.h"
#include "MatroskaElements.h"
#include "MatroskaFileBuilder.h"
#include "MatroskaIds.h"
#include "ZlibStream.h"
