// The DLL as the Windows loader and COM's in-process server protocol see it,
// loaded by path, not through the registry:
//   quor-server-check factory DLL: finds the four exports by their plain
//     names and walks the class factory through what a COM client does (the
//     factory for the splitter's CLSID and for another, a filter from it,
//     aggregation, server locks, DllCanUnloadNow at each point; IAMovieSetup
//     on a live filter);
//   quor-server-check register|unregister DLL: calls DllRegisterServer or
//     DllUnregisterServer on a thread that never initialised COM, as an
//     installer may.
// One line per fact, tab-separated, with the HRESULT in words where it has
// a name, for the Wine tests to compare with the documented answers. Exit
// status 0 when every call could be made, 1 when the DLL or an export is
// missing, 2 for a wrong command line.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "ComPtr.h"
#include "SplitterIdentity.h"

QUOR_INTERFACE_ID(IAMovieSetup, IID_IAMovieSetup);

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
// DllCanUnloadNow, DllRegisterServer and DllUnregisterServer alike.
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

// {6E0D8E4B-2C55-4F1B-9A7E-3D1C5B9F0A21}: a class no module serves.
constexpr CLSID kOtherClsid = {0x6E0D8E4B, 0x2C55, 0x4F1B, {0x9A, 0x7E, 0x3D, 0x1C, 0x5B, 0x9F, 0x0A, 0x21}};

std::string ResultText(HRESULT hr) {
    switch (hr) {
        case S_OK: return "S_OK";
        case S_FALSE: return "S_FALSE";
        case E_NOINTERFACE: return "E_NOINTERFACE";
        case E_POINTER: return "E_POINTER";
        case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
        case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION";
        case CO_E_NOTINITIALIZED: return "CO_E_NOTINITIALIZED";
        default: {
            char text[16];
            std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
            return text;
        }
    }
}

std::string Line(const std::string& what, HRESULT hr) { return what + "\t" + ResultText(hr) + "\n"; }

HMODULE Load(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) std::fprintf(stderr, "quor-server-check: cannot load %s (error %lu)\n", path, GetLastError());
    return module;
}

int CheckFactory(const char* path) {
    HMODULE module = Load(path);
    if (module == nullptr) return 1;
    std::string lines;
    bool complete = true;
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow"}) {
        const bool found = GetProcAddress(module, name) != nullptr;
        lines += std::string("export\t") + name + "\t" + (found ? "found" : "missing") + "\n";
        complete = complete && found;
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    if (!complete) {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        return 1;
    }

    lines += Line("unload\tloaded", canUnloadNow());
    {
        ComPtr<IClassFactory> other;
        lines += Line("factory\tother class", getClassObject(kOtherClsid, IID_IClassFactory,
                                                             reinterpret_cast<void**>(other.GetAddressOf())));
        ComPtr<IUnknown> notFactory;
        lines += Line("factory\tIPin", getClassObject(kExpectedSplitterClsid, IID_IPin,
                                                      reinterpret_cast<void**>(notFactory.GetAddressOf())));

        ComPtr<IClassFactory> factory;
        const HRESULT factoryResult = getClassObject(kExpectedSplitterClsid, IID_IClassFactory,
                                                     reinterpret_cast<void**>(factory.GetAddressOf()));
        lines += Line("factory\tsplitter", factoryResult);
        if (FAILED(factoryResult)) {
            std::fwrite(lines.data(), 1, lines.size(), stdout);
            return 1;
        }
        lines += Line("unload\tfactory held", canUnloadNow());

        {
            ComPtr<IBaseFilter> filter;
            lines += Line("create\tIBaseFilter", factory->CreateInstance(nullptr, IID_IBaseFilter,
                                                                         reinterpret_cast<void**>(filter.GetAddressOf())));
            CLSID classId = GUID_NULL;
            if (filter) {
                lines += Line("filter\tGetClassID", filter->GetClassID(&classId));
                lines += std::string("filter\tclass is the splitter\t") +
                         (classId == kExpectedSplitterClsid ? "yes" : "no") + "\n";
                // The filter's own setup data is none: registration goes through the DLL only.
                ComPtr<IAMovieSetup> setup;
                lines += Line("setup\tQueryInterface", filter.As(&setup));
                if (setup) {
                    lines += Line("setup\tRegister", setup->Register());
                    lines += Line("setup\tUnregister", setup->Unregister());
                }
            }
        }
        // A controlling unknown may only ask for IUnknown.
        ComPtr<IUnknown> outer;
        factory.As(&outer);
        ComPtr<IUnknown> inner;
        lines += Line("create\taggregated IUnknown", factory->CreateInstance(outer.Get(), IID_IUnknown,
                                                                             reinterpret_cast<void**>(inner.GetAddressOf())));
        inner.Reset();
        ComPtr<IBaseFilter> wrongInner;
        lines += Line("create\taggregated IBaseFilter", factory->CreateInstance(outer.Get(), IID_IBaseFilter,
                                                                                reinterpret_cast<void**>(wrongInner.GetAddressOf())));
        outer.Reset();

        lines += Line("lock\tTRUE", factory->LockServer(TRUE));
        factory.Reset();
        lines += Line("unload\tlocked, factory released", canUnloadNow());
        ComPtr<IClassFactory> again;
        getClassObject(kExpectedSplitterClsid, IID_IClassFactory, reinterpret_cast<void**>(again.GetAddressOf()));
        lines += Line("lock\tFALSE", again->LockServer(FALSE));
    }
    lines += Line("unload\teverything released", canUnloadNow());
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    FreeLibrary(module);
    return 0;
}

// Calls the registration export with COM not initialised on this thread.
int CallRegistration(const char* path, const char* exportName) {
    HMODULE module = Load(path);
    if (module == nullptr) return 1;
    auto function = reinterpret_cast<CanUnloadNowFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, exportName)));
    if (function == nullptr) {
        std::fprintf(stderr, "quor-server-check: %s has no %s\n", path, exportName);
        return 1;
    }
    const std::string line = Line(exportName, function());
    std::fwrite(line.data(), 1, line.size(), stdout);
    FreeLibrary(module);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string command = argc == 3 ? argv[1] : "";
    if (command == "register") return CallRegistration(argv[2], "DllRegisterServer");
    if (command == "unregister") return CallRegistration(argv[2], "DllUnregisterServer");
    if (command != "factory") {
        std::fprintf(stderr, "usage: quor-server-check factory|register|unregister DLL\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "quor-server-check: COM cannot be initialised\n");
        return 1;
    }
    const int status = CheckFactory(argv[2]);
    CoUninitialize();
    return status;
}
