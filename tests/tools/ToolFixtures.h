#pragma once
// Files the tool must refuse, written at test time into the build tree: a
// table of what each one is and the reason the tool must give for it.

#include <ostream>
#include <string>
#include <vector>

namespace QuorTest {

struct RefusedFile {
    const char* Name;
    const char* Reason;  // what stderr must say after "quor-mkv: PATH: "
};

// How GoogleTest shows a case: by its file name.
inline void PrintTo(const RefusedFile& file, std::ostream* stream) { *stream << file.Name; }

// One of each kind of file the splitter does not play, with its reason.
extern const RefusedFile kRefusedFiles[];
extern const size_t kRefusedFileCount;

// Writes the file (or, for the missing one, makes sure there is none; for
// the directory, makes it) and returns its path.
std::string MakeRefusedFile(const RefusedFile& file);

// Writes the first `length` bytes of `source` to a scratch file; its path.
std::string CutCopy(const std::string& source, size_t length, const std::string& name);

size_t FileSize(const std::string& path);

}  // namespace QuorTest
