// quor-filter-registration: what the system knows of the splitter's
// registration, read through the system only: the DirectShow filter
// category's entry (the system device enumerator's moniker of the category
// CLSID_LegacyAmFilterCategory with the splitter's CLSID: its friendly name
// and its FilterData, decoded), and whether IFilterMapper2 finds the filter
// at its merit and not above (at the category's merit, for a merit beyond it). One line per fact, tab-separated, for the
// Wine tests to compare with what registration must have written; only
// "category absent" and "mapper absent" when the filter is not registered.
// Exit status 0, or 1 when COM or the system's objects fail.

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "SplitterIdentity.h"

QUOR_INTERFACE_ID(ICreateDevEnum, IID_ICreateDevEnum);
QUOR_INTERFACE_ID(IFilterMapper2, IID_IFilterMapper2);
QUOR_INTERFACE_ID(IPropertyBag, IID_IPropertyBag);

namespace {

std::string GuidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

std::string Narrow(const WCHAR* text) {
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

// A string property of a moniker's bag; empty when it has none.
std::string ReadString(IPropertyBag* bag, const WCHAR* name) {
    VARIANT value;
    VariantInit(&value);
    std::string text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = Narrow(value.bstrVal);
    VariantClear(&value);
    return text;
}

bool IsSplitter(IPropertyBag* bag) { return ReadString(bag, L"CLSID") == GuidText(kExpectedSplitterClsid); }

// The FilterData blob as the filter mapper stores it: a header (version,
// merit, pin count, a reserved word), then per pin a record (signature
// "0pi3" counting up in its first byte, flags, instances, media type count,
// medium count, category offset), each followed by its media type records
// (signature "0ty3", reserved, major and minor type offsets) and its medium
// offsets; offsets are from the start of the blob, to the GUIDs behind.
// Every offset and count is checked against the blob's size before use.
class FilterDataReader {
public:
    explicit FilterDataReader(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}

    // The decoded lines, or a "filterdata malformed" line where they stop making sense.
    std::string Decode() {
        std::string lines;
        uint32_t version = 0, merit = 0, pins = 0, reserved = 0;
        if (!Word(&version) || !Word(&merit) || !Word(&pins) || !Word(&reserved)) return Malformed(lines);
        lines += "filterdata\tversion " + std::to_string(version) + "\n";
        lines += "merit\t" + Hex32(merit) + "\n";
        lines += "pins\t" + std::to_string(pins) + "\n";
        for (uint32_t pin = 0; pin < pins; ++pin) {
            uint32_t signature = 0, flags = 0, instances = 0, types = 0, mediums = 0, category = 0;
            if (!Word(&signature) || !Word(&flags) || !Word(&instances) || !Word(&types) || !Word(&mediums) ||
                !Word(&category))
                return Malformed(lines);
            if (signature != Signature('p', pin)) return Malformed(lines);
            GUID categoryGuid = GUID_NULL;
            if (category != 0 && !GuidAt(category, &categoryGuid)) return Malformed(lines);
            lines += "pin\t" + std::to_string(pin) + "\t" + ((flags & REG_PINFLAG_B_OUTPUT) != 0 ? "output" : "input") +
                     "\tflags " + Hex32(flags) + "\tinstances " + std::to_string(instances) + "\ttypes " +
                     std::to_string(types) + "\tmediums " + std::to_string(mediums) + "\tcategory " +
                     (category != 0 ? GuidText(categoryGuid) : std::string("none")) + "\n";
            for (uint32_t type = 0; type < types; ++type) {
                uint32_t typeSignature = 0, typeReserved = 0, major = 0, minor = 0;
                if (!Word(&typeSignature) || !Word(&typeReserved) || !Word(&major) || !Word(&minor))
                    return Malformed(lines);
                GUID majorGuid = GUID_NULL, minorGuid = GUID_NULL;
                if (typeSignature != Signature('t', type) || (major != 0 && !GuidAt(major, &majorGuid)) ||
                    (minor != 0 && !GuidAt(minor, &minorGuid)))
                    return Malformed(lines);
                lines += "type\t" + std::to_string(pin) + "\t" + std::to_string(type) + "\t" + GuidText(majorGuid) +
                         "\t" + GuidText(minorGuid) + "\n";
            }
            for (uint32_t medium = 0; medium < mediums; ++medium) {
                uint32_t offset = 0;
                if (!Word(&offset)) return Malformed(lines);
            }
        }
        return lines;
    }

private:
    static constexpr size_t kWordSize = 4;
    static constexpr size_t kGuidSize = 16;

    // "0pi3", "1pi3", ... for pins; "0ty3", ... for media types.
    static uint32_t Signature(char kind, uint32_t index) {
        const char second = kind == 'p' ? 'p' : 't';
        const char third = kind == 'p' ? 'i' : 'y';
        return static_cast<uint32_t>(static_cast<uint8_t>('0' + index)) | static_cast<uint32_t>(second) << 8 |
               static_cast<uint32_t>(third) << 16 | static_cast<uint32_t>('3') << 24;
    }

    bool Word(uint32_t* value) {
        if (Bytes.size() < kWordSize || Position > Bytes.size() - kWordSize) return false;
        *value = static_cast<uint32_t>(Bytes[Position]) | static_cast<uint32_t>(Bytes[Position + 1]) << 8 |
                 static_cast<uint32_t>(Bytes[Position + 2]) << 16 | static_cast<uint32_t>(Bytes[Position + 3]) << 24;
        Position += kWordSize;
        return true;
    }

    bool GuidAt(uint32_t offset, GUID* guid) const {
        if (Bytes.size() < kGuidSize || offset > Bytes.size() - kGuidSize) return false;
        const uint8_t* bytes = Bytes.data() + offset;
        guid->Data1 = static_cast<unsigned long>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        guid->Data2 = static_cast<unsigned short>(bytes[4] | bytes[5] << 8);
        guid->Data3 = static_cast<unsigned short>(bytes[6] | bytes[7] << 8);
        for (int index = 0; index < 8; ++index) guid->Data4[index] = bytes[8 + index];
        return true;
    }

    std::string Malformed(const std::string& lines) const {
        return lines + "filterdata\tmalformed at byte " + std::to_string(Position) + " of " +
               std::to_string(Bytes.size()) + "\n";
    }

    std::vector<uint8_t> Bytes;
    size_t Position = 0;
};

std::string ReadFilterData(IPropertyBag* bag) {
    VARIANT value;
    VariantInit(&value);
    std::string lines = "filterdata\tmissing\n";
    if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1) &&
        value.parray != nullptr && SafeArrayGetDim(value.parray) == 1) {
        LONG lower = 0, upper = -1;
        void* data = nullptr;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        if (upper >= lower && SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            lines = FilterDataReader(std::vector<uint8_t>(bytes, bytes + (upper - lower + 1))).Decode();
            SafeArrayUnaccessData(value.parray);
        }
    }
    VariantClear(&value);
    return lines;
}

// The merit of the DirectShow filter category, from the category of
// categories; the filter mapper enumerates no filter of a category whose
// merit is below the one asked for. 0 when it cannot be read.
uint32_t CategoryMerit(ICreateDevEnum* devices) {
    ComPtr<IEnumMoniker> categories;
    if (devices->CreateClassEnumerator(CLSID_ActiveMovieCategories, categories.GetAddressOf(), 0) != S_OK) return 0;
    IMoniker* moniker = nullptr;
    uint32_t merit = 0;
    while (merit == 0 && categories->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()));
        moniker->Release();
        if (FAILED(hr) || ReadString(bag.Get(), L"CLSID") != GuidText(CLSID_LegacyAmFilterCategory)) continue;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(bag->Read(L"Merit", &value, nullptr)) && (value.vt == VT_I4 || value.vt == VT_UI4)) {
            merit = value.vt == VT_I4 ? static_cast<uint32_t>(value.lVal) : static_cast<uint32_t>(value.ulVal);
        }
        VariantClear(&value);
    }
    return merit;
}

// The splitter's moniker among `monikers`, as a property bag; null when absent.
ComPtr<IPropertyBag> FindSplitter(IEnumMoniker* monikers) {
    IMoniker* moniker = nullptr;
    while (monikers != nullptr && monikers->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()));
        moniker->Release();
        if (SUCCEEDED(hr) && IsSplitter(bag.Get())) return bag;
    }
    return ComPtr<IPropertyBag>();
}

// Whether the filter mapper lists the splitter among the filters of at least `merit`.
bool MapperFinds(IFilterMapper2* mapper, DWORD merit, HRESULT* result) {
    ComPtr<IEnumMoniker> monikers;
    *result = mapper->EnumMatchingFilters(monikers.GetAddressOf(), 0, FALSE, merit, FALSE, 0, nullptr, nullptr, nullptr,
                                          FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    return SUCCEEDED(*result) && static_cast<bool>(FindSplitter(monikers.Get()));
}

int Report() {
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(devices.GetAddressOf()));
    if (FAILED(hr)) {
        std::fprintf(stderr, "quor-filter-registration: no system device enumerator (0x%08lX)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    ComPtr<IEnumMoniker> category;
    // S_FALSE: the category is empty.
    hr = devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, category.GetAddressOf(), 0);
    if (FAILED(hr)) {
        std::fprintf(stderr, "quor-filter-registration: the filter category cannot be listed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    std::string lines;
    uint32_t merit = 0;
    ComPtr<IPropertyBag> entry = hr == S_OK ? FindSplitter(category.Get()) : ComPtr<IPropertyBag>();
    if (!entry) {
        lines += "category\tabsent\n";
    } else {
        lines += "category\tpresent\n";
        lines += "name\t" + ReadString(entry.Get(), L"FriendlyName") + "\n";
        const std::string filterData = ReadFilterData(entry.Get());
        lines += filterData;
        const size_t meritLine = filterData.find("merit\t0x");
        if (meritLine != std::string::npos) merit = std::stoul(filterData.substr(meritLine + 8, 8), nullptr, 16);
    }

    ComPtr<IFilterMapper2> mapper;
    hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          reinterpret_cast<void**>(mapper.GetAddressOf()));
    if (FAILED(hr)) {
        std::fprintf(stderr, "quor-filter-registration: no filter mapper (0x%08lX)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    // Found at the registered merit and not one above: the mapper holds that
    // merit. Beyond the category's merit the mapper finds it only up to the
    // category's (as a graph's RenderFile asks), and that is what is shown.
    const uint32_t categoryMerit = CategoryMerit(devices.Get());
    const bool beyondCategory = categoryMerit != 0 && merit > categoryMerit;
    const uint32_t askedMerit = beyondCategory ? categoryMerit : merit;
    HRESULT atResult = S_OK;
    HRESULT aboveResult = S_OK;
    const bool foundAt = MapperFinds(mapper.Get(), askedMerit, &atResult);
    const bool foundAbove = !beyondCategory && merit != 0xFFFFFFFF && MapperFinds(mapper.Get(), merit + 1, &aboveResult);
    if (FAILED(atResult) || FAILED(aboveResult)) {
        std::fprintf(stderr, "quor-filter-registration: EnumMatchingFilters failed (0x%08lX)\n",
                     static_cast<unsigned long>(FAILED(atResult) ? atResult : aboveResult));
        return 1;
    }
    if (!entry) {
        lines += foundAt ? "mapper\tpresent\n" : "mapper\tabsent\n";
    } else {
        if (beyondCategory) {
            lines += std::string("mapper\t") + (foundAt ? "found" : "not found") + " at the category's " +
                     Hex32(categoryMerit) + "\n";
        } else {
            lines += std::string("mapper\t") + (foundAt ? "found" : "not found") + " at " + Hex32(merit) + "\t" +
                     (foundAbove ? "found" : "not found") + " above\n";
        }
    }
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return 0;
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "quor-filter-registration: COM cannot be initialised\n");
        return 1;
    }
    const int status = Report();
    CoUninitialize();
    return status;
}
