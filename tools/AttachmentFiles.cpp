/*
 * Lists the attachments of an opened Matroska file, as JSON or as text, and copies them to disk
 * under names that Windows accepts. Everything is read through the splitter's IMKVAttachments; a
 * splitter without that interface counts as one without attachments. PrintAttachments works only
 * from the JSON that DescribeAttachments builds, so the two must agree on its keys.
 * WriteAttachments gathers the stored names first and has them made valid and distinct together,
 * then copies the contents in chunks, with each name found by its attachment's index. Nothing is
 * kept between calls.
 */
#include "AttachmentFiles.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <set>

#include "ComPtr.h"
#include "TextEncoding.h"
#include "ToolFiles.h"
#include "../include/IMKVAttachments.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

// Longer names are cut: every file system takes 255 bytes, and the suffix
// of a repeat must still fit.
constexpr size_t kLongestName = 200;
// What is read of an attachment at a time.
constexpr uint32_t kCopyChunk = 1 << 20;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

const char* const kDeviceNames[] = {"CON", "PRN", "AUX", "NUL"};
const char* const kNumberedDevices[] = {"COM", "LPT"};

// The unsigned parameter matters: toupper is undefined for the negative values that bytes of UTF-8
// have as plain char. In the C locale only ASCII letters change.
std::string Upper(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char character) { return static_cast<char>(std::toupper(character)); });
    return upper;
}

// Windows reserves these names whatever their extension ("con.txt").
bool IsDeviceName(const std::string& name) {
    // The stem ends at the first dot, not the last, so "con.tar.gz" gives "CON" and is caught.
    const std::string stem = Upper(name.substr(0, name.find('.')));
    if (std::find(std::begin(kDeviceNames), std::end(kDeviceNames), stem) != std::end(kDeviceNames)) return true;
    // COM0 to COM9 and LPT0 to LPT9, and with the superscripts 1, 2 and 3 (UTF-8 C2 B9, C2 B2, C2 B3).
    for (const char* device : kNumberedDevices) {
        if (stem.compare(0, 3, device) != 0) continue;
        // Exactly one digit may follow: "COM1" is reserved, "COM10" is an ordinary name.
        const std::string number = stem.substr(3);
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
        if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
    }
    return false;
}

// Works on single bytes. Those from 0x80 up pass, so UTF-8 sequences come through whole.
bool Forbidden(unsigned char character) {
    static const std::string kForbidden = "<>:\"|?*/\\";
    return character < kFirstPrintable || character == kDelete || kForbidden.find(static_cast<char>(character)) != std::string::npos;
}

// Cut to `limit` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. If it continues a character, end moves back to
    // that character's first byte, which is dropped as well: with a limit of 200 and a three-byte
    // character at 199 to 201, the result has 199 bytes.
    size_t end = limit;
    constexpr unsigned char kContinuationMask = 0xC0, kContinuation = 0x80;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & kContinuationMask) == kContinuation) --end;
    return text.substr(0, end);
}

// A string of IMKVAttachments as UTF-8; empty when absent.
std::string AttachmentString(IMKVAttachments* attachments, int32_t index, int32_t which) {
    LPWSTR text = nullptr;
    if (FAILED(attachments->GetAttachmentString(index, which, &text)) || text == nullptr) return std::string();
    const std::string value = QuorHost::ToUtf8(text);
    CoTaskMemFree(text);
    return value;
}

ComPtr<IMKVAttachments> AttachmentsOf(IBaseFilter* splitter) {
    ComPtr<IMKVAttachments> attachments;
    if (splitter != nullptr)
        splitter->QueryInterface(IID_IMKVAttachments, reinterpret_cast<void**>(attachments.GetAddressOf()));
    return attachments;
}

}  // namespace

// The index counts from 0 and the fallback name from 1, so a nameless first attachment becomes
// "attachment-1". Otherwise the name changes only where it must: "a/b. " becomes "a_b__".
std::string SafeAttachmentName(const std::string& storedName, size_t index) {
    std::string name;
    for (unsigned char character : storedName) name += Forbidden(character) ? '_' : static_cast<char>(character);
    // Windows drops trailing dots and spaces, which would join names that differ in them.
    for (size_t end = name.size(); end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '); --end) name[end - 1] = '_';
    name = CutUtf8(name, kLongestName);
    // A stored name of nothing but dots, such as "..", is only underscores by now and says
    // nothing, so it gives way to the numbered name. A name stored as "___" is kept.
    if (name.find_first_not_of('_') == std::string::npos && storedName.find_first_not_of('.') == std::string::npos)
        name.clear();
    if (name.empty()) return "attachment-" + std::to_string(index + 1);
    // Tested last, on the name as it will be used: "con.txt" becomes "_con.txt".
    if (IsDeviceName(name)) name = "_" + name;
    return name;
}

// The result has one name for each stored name, in the same order, which WriteAttachments relies
// on. Names are compared in upper case because Windows file names ignore case: "A.txt" and "a.txt"
// become "A.txt" and "a (2).txt".
std::vector<std::string> UniqueAttachmentNames(const std::vector<std::string>& storedNames) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (size_t index = 0; index < storedNames.size(); ++index) {
        const std::string safe = SafeAttachmentName(storedNames[index], index);
        std::string name = safe;
        const size_t dot = safe.find_last_of('.');
        // A dot at the very start begins no extension, so a second ".profile" becomes ".profile
        // (2)".
        const std::string stem = dot == std::string::npos || dot == 0 ? safe : safe.substr(0, dot);
        const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : safe.substr(dot);
        // Each candidate is tested against all names given so far, not just the repeats: after
        // "a.txt" and "a (2).txt", another "a.txt" becomes "a (3).txt".
        for (int repeat = 2; taken.count(Upper(name)) != 0; ++repeat) name = stem + " (" + std::to_string(repeat) + ")" + extension;
        taken.insert(Upper(name));
        names.push_back(name);
    }
    return names;
}

Json DescribeAttachments(IBaseFilter* splitter) {
    Json list = Json::array();
    ComPtr<IMKVAttachments> attachments = AttachmentsOf(splitter);
    int32_t count = 0;
    // An interface that is absent or a count that fails gives an empty list, the same answer as
    // for a file without attachments.
    if (!attachments || FAILED(attachments->GetAttachmentCount(&count))) return list;
    for (int32_t index = 0; index < count; ++index) {
        MKV_ATTACHMENT_FACTS facts = {};
        facts.cbSize = sizeof facts;
        if (FAILED(attachments->GetAttachment(index, &facts))) continue;
        Json entry;
        // Attachments that cannot be read are skipped, so the index is stored and not left to the
        // position in the list.
        entry["index"] = index;
        entry["name"] = AttachmentString(attachments.Get(), index, MKV_ATTACHMENT_STRING_NAME);
        entry["media_type"] = AttachmentString(attachments.Get(), index, MKV_ATTACHMENT_STRING_MEDIA_TYPE);
        const std::string description = AttachmentString(attachments.Get(), index, MKV_ATTACHMENT_STRING_DESCRIPTION);
        if (!description.empty()) entry["description"] = description;
        entry["size"] = facts.Size;
        entry["uid"] = facts.Uid;
        // The key is present only for fonts, and PrintAttachments tests for it before reading.
        if (facts.FontState != MKV_FONT_NONE) {
            Json font;
            font["handed_to_renderers"] = facts.FontState == MKV_FONT_HANDED;
            if (facts.FontState == MKV_FONT_NOT_HANDED)
                font["reason"] = AttachmentString(attachments.Get(), index, MKV_ATTACHMENT_STRING_FONT_REASON);
            entry["font"] = font;
        }
        list.push_back(entry);
    }
    return list;
}

void PrintAttachments(const Json& attachments) {
    if (attachments.empty()) return;
    std::printf("attachments\n");
    for (const Json& attachment : attachments) {
        std::string line = "\"" + attachment["name"].get<std::string>() + "\", " + attachment["media_type"].get<std::string>() +
                           ", " + std::to_string(attachment["size"].get<uint64_t>()) + " bytes, UID " +
                           std::to_string(attachment["uid"].get<uint64_t>());
        if (attachment.contains("description")) line += ", \"" + attachment["description"].get<std::string>() + "\"";
        if (attachment.contains("font")) {
            const Json& font = attachment["font"];
            line += font["handed_to_renderers"].get<bool>() ? ", font handed to the renderers"
                                                            : ", font not handed to the renderers: " + font["reason"].get<std::string>();
        }
        std::printf("  %-3d %s\n", attachment["index"].get<int>(), line.c_str());
    }
}

// Returns true without creating the directory when there is nothing to write. The first failure
// ends the work with its reason in problem; files already written stay on disk.
bool WriteAttachments(IBaseFilter* splitter, const std::string& directory, std::string* problem) {
    ComPtr<IMKVAttachments> attachments = AttachmentsOf(splitter);
    int32_t count = 0;
    if (!attachments || FAILED(attachments->GetAttachmentCount(&count)) || count == 0) return true;
    if (!MakeDirectory(directory, problem)) return false;
    std::vector<std::string> storedNames;
    for (int32_t index = 0; index < count; ++index)
        storedNames.push_back(AttachmentString(attachments.Get(), index, MKV_ATTACHMENT_STRING_NAME));
    const std::vector<std::string> names = UniqueAttachmentNames(storedNames);
    std::vector<BYTE> chunk(kCopyChunk);
    for (int32_t index = 0; index < count; ++index) {
        const std::string path = JoinPath(directory, names[static_cast<size_t>(index)]);
        std::FILE* file = OpenFile(path, "wb");
        if (file == nullptr) {
            *problem = "cannot write " + path;
            return false;
        }
        // The count of bytes written is also the offset of the next read.
        uint64_t written = 0;
        for (;;) {
            uint32_t read = 0;
            const HRESULT result = attachments->ReadAttachment(index, written, kCopyChunk, chunk.data(), &read);
            if (FAILED(result)) {
                std::fclose(file);
                *problem = "cannot read attachment " + std::to_string(index) + " (\"" + storedNames[static_cast<size_t>(index)] + "\")";
                return false;
            }
            // Bytes are written before the end is tested, because the read that reports the end
            // with S_FALSE may still bring some. An attachment of 2.5 MiB takes two full chunks
            // and then half a one from offset 2097152.
            if (read > 0 && std::fwrite(chunk.data(), 1, read, file) != read) {
                std::fclose(file);
                *problem = "cannot write " + path;
                return false;
            }
            written += read;
            if (result == S_FALSE || read == 0) break;
        }
        // Closing flushes what is still buffered, so a full disk may show only here; the file is
        // reported as written only after this.
        if (std::fclose(file) != 0) {
            *problem = "cannot write " + path;
            return false;
        }
        std::printf("attachment\t%s\t%" PRIu64 " bytes\n", path.c_str(), written);
    }
    return true;
}

}  // namespace QuorTool
