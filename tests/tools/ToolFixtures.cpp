/*
 * Builds on disk the files quor-mkv must turn down, and cuts shortened copies of existing ones.
 * One table pairs each file name with the message expected for it, and a map keyed by the same
 * names yields the bytes, so the two must be kept in step. MakeRefusedFile looks a name up in the
 * map, has the content generated in memory and writes it to a scratch path. Two names have no
 * content, as they stand for a missing file and a directory.
 */
#include "ToolFixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>

#include "MatroskaFileBuilder.h"
#include "ToolProcess.h"

namespace QuorTest {

namespace {

constexpr uint64_t kMillisecondScale = 1000000;

// A whole header: EBML header of `docType`, Segment Info (unless left out), Tracks.
Bytes HeaderFile(const std::string& docType, bool withInfo, const std::vector<TrackEntryFields>& tracks) {
    MatroskaFileBuilder file;
    EbmlHeaderFields header;
    header.DocType = docType;
    file.AddEbmlHeader(header);
    file.BeginSegment();
    InfoFields info;
    info.TimecodeScale = kMillisecondScale;
    if (withInfo) file.Add(InfoElement(info), "Info");
    file.Add(TracksElement(tracks), "Tracks");
    file.EndSegment();
    return file.Build();
}

const std::map<std::string, std::function<Bytes()>>& Contents() {
    // The entries are functions, so a file's bytes are built when that file is asked for and not
    // when the map is first made.
    static const std::map<std::string, std::function<Bytes()>> contents = {
        {"empty.mkv", [] { return Bytes(); }},
        {"text.mkv", [] {
             const std::string text = "This is a text file with a .mkv name.\n";
             return Bytes(text.begin(), text.end());
         }},
        {"other-ebml.mkv", [] { return HeaderFile("quor-notes", true, {VideoTrack(1)}); }},
        {"webm.webm", [] { return HeaderFile("webm", true, {VideoTrack(1)}); }},
        {"webm-no-info.webm", [] { return HeaderFile("webm", false, {VideoTrack(1)}); }},
        {"no-info.mkv", [] { return HeaderFile("matroska", false, {VideoTrack(1)}); }},
        {"subtitles-only.mkv", [] { return HeaderFile("matroska", true, {SubtitleTrack(1)}); }},
        // MLP has no media type the Windows SDK defines.
        {"mlp-only.mkv", [] { return HeaderFile("matroska", true, {AudioTrack(1, "A_MLP")}); }},
        // A track the splitter takes, but without the BITMAPINFOHEADER its media type needs.
        {"vfw-without-header.mkv", [] { return HeaderFile("matroska", true, {VideoTrack(1, "V_MS/VFW/FOURCC")}); }},
    };
    return contents;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    // A failed open leaves the stream in a failed state in which write does nothing, so the check
    // after the write covers the open too.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

const RefusedFile kRefusedFiles[] = {
    {"missing.mkv", "cannot open: No such file or directory"},
    {"a-directory.mkv", "cannot open: it is a directory"},
    {"empty.mkv", "not a Matroska file (the file is empty)"},
    {"text.mkv", "not a Matroska file"},
    {"other-ebml.mkv", "not a Matroska file (an EBML document of type \"quor-notes\")"},
    {"webm.webm", "a WebM file, which the splitter does not take"},
    {"webm-no-info.webm", "a WebM file, which the splitter does not take"},
    {"no-info.mkv", "a Matroska file whose header the splitter cannot read (no Segment Info)"},
    {"subtitles-only.mkv", "no playable track (no video or audio track of a codec the splitter plays)"},
    {"mlp-only.mkv", "no playable track (no video or audio track of a codec the splitter plays)"},
    {"vfw-without-header.mkv", "no playable track (the splitter could set up none of its streams)"},
};
// Worked out here because the header declares the array without a bound, and sizeof cannot be
// applied to that.
const size_t kRefusedFileCount = sizeof(kRefusedFiles) / sizeof(kRefusedFiles[0]);

std::string MakeRefusedFile(const RefusedFile& file) {
    const std::string path = ScratchPath(file.Name);
    const std::string name = file.Name;
    if (name == "missing.mkv") {
        unlink(path.c_str());
    } else if (name == "a-directory.mkv") {
        // On a repeated call mkdir fails because the directory exists; the result is not looked
        // at, since the path then names a directory all the same.
        mkdir(path.c_str(), 0755);
    } else {
        // A new row in the table needs an entry in Contents() as well, or at() throws
        // std::out_of_range.
        WriteFile(path, Contents().at(name)());
    }
    return path;
}

std::string CutCopy(const std::string& source, size_t length, const std::string& name) {
    std::ifstream input(source, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // A length equal to the file's size passes and copies it whole. A source that cannot be opened
    // reads as zero bytes, so any length above 0 throws here.
    if (bytes.size() < length) throw std::runtime_error(source + " is shorter than the cut");
    bytes.resize(length);
    const std::string path = ScratchPath(name);
    WriteFile(path, bytes);
    return path;
}

// Returns 0 for a failed stat as well as for an empty file, so a caller cannot tell the two apart.
size_t FileSize(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

}  // namespace QuorTest
