// quor-sparse-copy SOURCE COPY: writes a sparse copy of a Matroska file past
// 4 GiB (tests/support/SparseCopy.h): a Void behind its second Cluster, so
// that the third begins 1,000 bytes below the 4 GiB line. For the Wine tests,
// which play the copy in Wine's graph and compare with Linux. Exit status 0,
// or 1 with the reason on stderr.

#include <cstdio>
#include <fstream>
#include <iterator>

#include "SparseCopy.h"

namespace {
constexpr uint64_t kFourGiB = 4ull << 30;
constexpr size_t kStraddling = 2;
constexpr uint64_t kBelowTheLine = 1000;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quor-sparse-copy SOURCE COPY\n");
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    const QuorTest::Bytes bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const uint64_t voidSize = QuorTest::VoidSizeToPlace(bytes, kStraddling, kFourGiB, kBelowTheLine);
    QuorTest::SparseLayout layout;
    std::string error = "too few Clusters";
    if (voidSize == 0 || !QuorTest::WriteSparseCopy(bytes, argv[2], voidSize, kStraddling - 1, &layout, &error)) {
        std::fprintf(stderr, "quor-sparse-copy: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
