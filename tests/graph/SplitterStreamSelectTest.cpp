// IAMStreamSelect on the splitter in its graph: answered in every state, the
// pin each stream leaves on as its object, the connected type for the
// enabled audio stream, and a switch on a stopped graph that plays as the
// track control's does. (A switch while running takes the same path, which
// the track-switch tests follow through a run.)
#include <gtest/gtest.h>

#include "CClassFactory.h"
#include "ComPtr.h"
#include "QuorMKVSplitter.h"
#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

ComPtr<IAMStreamSelect> StreamSelect(IUnknown* splitter) {
    ComPtr<IAMStreamSelect> select;
    splitter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()));
    return select;
}

std::string PinNameOf(IUnknown* object) {
    ComPtr<IPin> pin;
    if (object == nullptr || FAILED(object->QueryInterface(IID_IPin, reinterpret_cast<void**>(pin.GetAddressOf())))) return "";
    PIN_INFO info = {};
    pin->QueryPinInfo(&info);
    if (info.pFilter != nullptr) info.pFilter->Release();
    std::string name;
    for (const WCHAR* unit = info.achName; *unit != 0; ++unit) name.push_back(static_cast<char>(*unit));
    return name;
}

TEST(SplitterStreamSelectTest, AFilterWithoutAFileListsNothing) {
    HRESULT result = S_OK;
    CUnknown* object = QuorMKVSplitter::CreateInstance(nullptr, &result);
    ASSERT_NE(object, nullptr);
    object->NonDelegatingAddRef();
    {
        ComPtr<IAMStreamSelect> select = StreamSelect(static_cast<IBaseFilter*>(static_cast<QuorMKVSplitter*>(object)));
        ASSERT_TRUE(select);
        DWORD count = 5;
        EXPECT_EQ(select->Count(&count), E_FAIL);
        EXPECT_EQ(select->Count(nullptr), E_POINTER);
        IUnknown* pin = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(select->Info(0, nullptr, nullptr, nullptr, nullptr, nullptr, &pin, nullptr), E_FAIL);
        EXPECT_EQ(pin, reinterpret_cast<IUnknown*>(0x1));
        EXPECT_EQ(select->Enable(0, AMSTREAMSELECTENABLE_ENABLE), E_FAIL);
    }
    object->NonDelegatingRelease();
}

TEST(SplitterStreamSelectTest, EachStreamNamesItsPinAndTheEnabledOneHasTheConnectedType) {
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(MediaPath("avc_aac_two_of_each.mkv"), {}, &reason), S_OK) << reason;
    ComPtr<IAMStreamSelect> select = StreamSelect(graph.Splitter());
    ASSERT_TRUE(select);
    DWORD count = 0;
    ASSERT_EQ(select->Count(&count), S_OK);
    ASSERT_EQ(count, 5u);  // video, two audio, two subtitle tracks
    const char* pins[] = {"Video", "Audio", "Audio", "~Subtitle", "~Subtitle"};
    for (DWORD index = 0; index < count; ++index) {
        SCOPED_TRACE(index);
        IUnknown* object = nullptr;
        IUnknown* unknown = reinterpret_cast<IUnknown*>(0x1);
        ASSERT_EQ(select->Info(static_cast<LONG>(index), nullptr, nullptr, nullptr, nullptr, nullptr, &object, &unknown), S_OK);
        EXPECT_EQ(PinNameOf(object), pins[index]);
        EXPECT_EQ(unknown, nullptr);
        if (object != nullptr) object->Release();
    }

    AM_MEDIA_TYPE* type = nullptr;
    DWORD flags = 0;
    ASSERT_EQ(select->Info(1, &type, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, static_cast<DWORD>(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE));
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(graph.OutputPin(1)->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(CMediaType(*type) == CMediaType(connected));
    FreeMediaType(connected);
    DeleteMediaType(type);
}

TEST(SplitterStreamSelectTest, EnableOnAStoppedGraphSwitchesAtOnce) {
    const std::string path = MediaPath("avc_aac_two_of_each.mkv");
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    ComPtr<IAMStreamSelect> select = StreamSelect(graph.Splitter());
    ASSERT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    graph.Stop();
    // Switched before the first frame: the whole run is the second audio track's, as ffprobe lists it.
    const auto reference = ProbedStreams(path, 1);
    ASSERT_FALSE(reference.empty()) << "no probed references for " << path;
    ASSERT_EQ(graph.OutputName(1), "Audio");
    EXPECT_EQ(CompareSamples(SamplesOf(graph.Sink(1)->Events()), reference.at("Audio").Samples), "");
    DWORD flags = 0;
    ASSERT_EQ(select->Info(2, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, static_cast<DWORD>(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE));
}

}  // namespace
}  // namespace QuorTest
