// The public track-control header as a player binary sees it: the interface
// identifiers as written in their registry form, and each method in the
// vtable slot that a player compiled elsewhere calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "IMKVControl.h"

namespace QuorTest {
namespace {

// The registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} as a GUID.
bool ParseGuid(const char* text, GUID* guid) {
    // Full unsigned ints, because %x stores an unsigned int; scanning straight into the 16-bit and
    // 8-bit GUID fields would overwrite their neighbours. The zeros keep the copies below defined
    // when the scan stops early.
    unsigned int data1 = 0, data2 = 0, data3 = 0, bytes[8] = {};
    // The widths split the digits that no dash separates. For
    // "{B639F77A-A78D-4660-8012-DD076833E80E}" data1 becomes 0xB639F77A, while the fourth group
    // yields two bytes, 0x80 and 0x12, the start of Data4.
    int fields = std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &data1, &data2, &data3, &bytes[0],
                             &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7]);
    guid->Data1 = data1;
    guid->Data2 = static_cast<unsigned short>(data2);
    guid->Data3 = static_cast<unsigned short>(data3);
    for (int index = 0; index < 8; ++index) {
        guid->Data4[index] = static_cast<unsigned char>(bytes[index]);
    }
    // Three numbers and eight bytes make eleven conversions; fewer means the text is malformed,
    // even though guid has been written by then.
    return fields == 11;
}

// Compares the header's constants with independently written text, so a mistyped digit in either
// shows up.
TEST(ControlInterfacesTest, IdentifiersAreTheRegisteredOnes) {
    struct {
        const IID& iid;
        const char* registered;
    } cases[] = {{IID_IMKVAudioControl, "{B639F77A-A78D-4660-8012-DD076833E80E}"},
                 {IID_IMKVSubtitleControl, "{1B23F17D-744B-46A0-99DD-B3627DDA8863}"}};
    for (const auto& c : cases) {
        GUID expected = {};
        // Stops the test here on malformed text, since comparing against a partly filled GUID
        // would report a misleading mismatch.
        ASSERT_TRUE(ParseGuid(c.registered, &expected)) << c.registered;
        EXPECT_TRUE(c.iid == expected) << c.registered;
    }
    // Guards against an equality operator that accepts everything, which the positive checks alone
    // would not notice.
    EXPECT_FALSE(IID_IMKVAudioControl == IID_IUnknown);
}

// Records which method ran.
class RecordingControls : public IMKVAudioControl, public IMKVSubtitleControl {
public:
    // Holds the name of the latest call only, as Record overwrites it.
    std::string Called;

    // One override fills this slot in both base interfaces' vtables; the same holds for AddRef and
    // Release.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return Record("QueryInterface"); }
    // Nothing is counted and the result is 0 (S_OK), so the object's lifetime is that of the local
    // variable in the test.
    STDMETHODIMP_(ULONG) AddRef() override { return Record("AddRef"); }
    STDMETHODIMP_(ULONG) Release() override { return Record("Release"); }
    STDMETHODIMP GetAudioTrackCount(int32_t*) override { return Record("GetAudioTrackCount"); }
    STDMETHODIMP GetCurrentAudioTrack(int32_t*) override { return Record("GetCurrentAudioTrack"); }
    STDMETHODIMP GetAudioTrackInfo(int32_t, int32_t*, WAVEFORMATEX*) override { return Record("GetAudioTrackInfo"); }
    STDMETHODIMP GetAudioTrackLanguage(int32_t, char*) override { return Record("GetAudioTrackLanguage"); }
    STDMETHODIMP SelectAudioTrack(int32_t) override { return Record("SelectAudioTrack"); }
    STDMETHODIMP GetSubtitleTrackCount(int32_t*) override { return Record("GetSubtitleTrackCount"); }
    STDMETHODIMP GetCurrentSubtitleTrack(int32_t*) override { return Record("GetCurrentSubtitleTrack"); }
    STDMETHODIMP GetSubtitleTrackFormat(int32_t, int32_t*) override { return Record("GetSubtitleTrackFormat"); }
    STDMETHODIMP GetSubtitleTrackLanguage(int32_t, char*) override { return Record("GetSubtitleTrackLanguage"); }
    STDMETHODIMP SelectSubtitleTrack(int32_t) override { return Record("SelectSubtitleTrack"); }

private:
    // Returns S_OK so that each override can record and return in one expression; arguments are
    // ignored and outputs stay untouched.
    HRESULT Record(const char* name) {
        Called = name;
        return S_OK;
    }
};

// Calls vtable slot `slot` of `object` as a player would, with the signature
// of the method that belongs there.
template <class... Arguments>
void CallSlot(void* object, int slot, Arguments... arguments) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, Arguments...);
    // Relies on the vtable pointer being the first word of the interface object, so `object` must
    // point at the exact base whose table is meant.
    void** table = *static_cast<void***>(object);
    // The object goes first as the hidden this argument. The argument types must match the real
    // method, because the cast removes the compiler's checking.
    reinterpret_cast<Method>(table[slot])(object, arguments...);
}

TEST(ControlInterfacesTest, MethodsSitInTheirSlots) {
    RecordingControls controls;
    // The cast to the interface must come before the conversion to void*. The two bases sit at
    // different addresses with their own vtable pointers, and converting &controls directly would
    // lose that adjustment and reach the wrong table for one of them.
    void* audio = static_cast<IMKVAudioControl*>(&controls);
    void* subtitle = static_cast<IMKVSubtitleControl*>(&controls);
    // These three only provide valid pointers of the right type for the calls; their contents are
    // never checked.
    int32_t value = 0;
    WAVEFORMATEX wave = {};
    char language[4] = {};
    struct Slot {
        const char* method;
        // The lambdas capture nothing, so they convert to this plain function pointer, and one
        // common signature lets methods with different arguments share a table.
        void (*call)(void* object, int32_t* value, WAVEFORMATEX* wave, char* language);
    };
    // Numbering starts at 3 because QueryInterface, AddRef and Release take slots 0 to 2. The five
    // rows therefore cover slots 3 to 7, and swapping two methods in the header makes both their
    // rows report the other's name.
    const Slot audioSlots[] = {
        {"GetAudioTrackCount", [](void* o, int32_t* v, WAVEFORMATEX*, char*) { CallSlot(o, 3, v); }},
        {"GetCurrentAudioTrack", [](void* o, int32_t* v, WAVEFORMATEX*, char*) { CallSlot(o, 4, v); }},
        {"GetAudioTrackInfo", [](void* o, int32_t* v, WAVEFORMATEX* w, char*) { CallSlot(o, 5, int32_t{0}, v, w); }},
        {"GetAudioTrackLanguage", [](void* o, int32_t*, WAVEFORMATEX*, char* l) { CallSlot(o, 6, int32_t{0}, l); }},
        {"SelectAudioTrack", [](void* o, int32_t*, WAVEFORMATEX*, char*) { CallSlot(o, 7, int32_t{0}); }},
    };
    // The indices start at 3 again, since each interface has its own vtable and is reached through
    // its own pointer.
    const Slot subtitleSlots[] = {
        {"GetSubtitleTrackCount", [](void* o, int32_t* v, WAVEFORMATEX*, char*) { CallSlot(o, 3, v); }},
        {"GetCurrentSubtitleTrack", [](void* o, int32_t* v, WAVEFORMATEX*, char*) { CallSlot(o, 4, v); }},
        {"GetSubtitleTrackFormat", [](void* o, int32_t* v, WAVEFORMATEX*, char*) { CallSlot(o, 5, int32_t{0}, v); }},
        {"GetSubtitleTrackLanguage", [](void* o, int32_t*, WAVEFORMATEX*, char* l) { CallSlot(o, 6, int32_t{0}, l); }},
        {"SelectSubtitleTrack", [](void* o, int32_t*, WAVEFORMATEX*, char*) { CallSlot(o, 7, int32_t{0}); }},
    };
    for (const Slot& slot : audioSlots) {
        // Without clearing, a call that recorded nothing would leave the previous name behind and
        // blur the failure message.
        controls.Called.clear();
        slot.call(audio, &value, &wave, language);
        EXPECT_EQ(controls.Called, slot.method);
    }
    for (const Slot& slot : subtitleSlots) {
        controls.Called.clear();
        // Uses the subtitle pointer; passing `audio` would run the audio methods at the same
        // indices.
        slot.call(subtitle, &value, &wave, language);
        EXPECT_EQ(controls.Called, slot.method);
    }
}

}  // namespace
}  // namespace QuorTest
