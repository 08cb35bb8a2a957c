// quor-font-check FILE FAMILY: whether GDI finds the font family FAMILY in
// this process (EnumFontFamiliesExW, and CreateFontIndirectW as a subtitle
// renderer makes the fonts its styles name) before the splitter loads FILE, while the
// registered splitter holds it in the system's filter graph, and after the
// graph and the splitter are released; and the attachments as the
// splitter's IMKVAttachments lists them (as `quor-mkv info` prints them).
// The splitter hands the attached fonts to GDI for the process alone, so
// FAMILY must be found only while it holds the file. On stderr it marks
// when the graph is released, so that a trace of the system's font calls
// can be placed. Windows only (Wine in the tests).
// Exit status 0, 1 with the failing step on stderr, 2 for a usage error.

#include <cstdio>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <io.h>

#include "AttachmentFiles.h"
#include "ComPtr.h"
#include "SystemGraphDriver.h"
#include "TextEncoding.h"

namespace {

int CALLBACK CountFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    return 1;
}

// Whether GDI lists a font of the family for this process (Wine lists
// memory fonts; Microsoft documents them as not enumerable), and whether a
// font made by the family's name is one of it, as a renderer makes its
// fonts (CreateFontIndirectW; GDI substitutes another face for a missing one).
// Each probe asks for another size: GDI may keep the face it chose for a
// request it has seen before (Wine does), whatever was added since.
std::string FamilyState(const std::wstring& family, int probe) {
    constexpr LONG kFirstHeight = 12;
    LOGFONTW font = {};
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfHeight = -(kFirstHeight + probe);
    family.copy(font.lfFaceName, LF_FACESIZE - 1);
    HDC dc = CreateCompatibleDC(nullptr);
    int found = 0;
    EnumFontFamiliesExW(dc, &font, CountFamily, reinterpret_cast<LPARAM>(&found), 0);
    HFONT made = CreateFontIndirectW(&font);
    HGDIOBJ previous = SelectObject(dc, made);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, previous);
    DeleteObject(made);
    DeleteDC(dc);
    const bool selected = _wcsicmp(face, family.c_str()) == 0;
    return std::string(found > 0 ? "found" : "not found") + ", " + (selected ? "selected" : "not selected");
}

bool Run(const std::string& path, const std::string& family) {
    const QuorHost::WideText wide = QuorHost::FromUtf8(family);
    const std::wstring familyName(reinterpret_cast<const wchar_t*>(wide.c_str()));
    std::printf("before loading: %s %s\n", family.c_str(), FamilyState(familyName, 0).c_str());
    {
        SystemGraphDriver driver;
        std::string reason;
        if (FAILED(driver.Open(path, &reason))) {
            std::fprintf(stderr, "quor-font-check: %s\n", reason.c_str());
            return false;
        }
        std::printf("while loaded: %s %s\n", family.c_str(), FamilyState(familyName, 1).c_str());
        ComPtr<IBaseFilter> splitter;
        if (FAILED(driver.QuerySplitter(IID_IBaseFilter, reinterpret_cast<void**>(splitter.GetAddressOf())))) {
            std::fprintf(stderr, "quor-font-check: no splitter\n");
            return false;
        }
        QuorTool::PrintAttachments(QuorTool::DescribeAttachments(splitter.Get()));
        std::fflush(stdout);
        std::fprintf(stderr, "quor-font-check: releasing the graph\n");
    }
    std::fprintf(stderr, "quor-font-check: released\n");
    std::printf("after release: %s %s\n", family.c_str(), FamilyState(familyName, 2).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quor-font-check FILE.mkv FAMILY\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "quor-font-check: COM cannot be initialised\n");
        return 1;
    }
    const int status = Run(argv[1], argv[2]) ? 0 : 1;
    CoUninitialize();
    return status;
}
