// CPosPassThru: every IMediaSeeking and IMediaPosition call goes to the
// interface of the pin connected to the filter's own pin, with its
// arguments, results and answer intact; E_NOTIMPL when there is no such pin
// or it does not seek.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "CPosPassThru.h"
#include "ComPtr.h"

namespace QuorTest {
namespace {

// A success code of the peer's own, so that passing the answer on is seen.
constexpr HRESULT PeerAnswer = 0x00040999;
// Differs from both TIME_FORMAT_MEDIA_TIME and GUID_NULL, so a test can tell that a format really
// came from the peer.
constexpr GUID PeerFormat = {0x7a3e0001, 0x1, 0x2, {1, 1, 2, 3, 5, 8, 13, 21}};

// The upstream output pin: its seeking interfaces write what they were
// called with into Log, fill every out argument and answer PeerAnswer.
class FakeUpstreamPin : public IPin, public IMediaSeeking, public IMediaPosition {
public:
    // Both switches are read at each QueryInterface, so a test can change them between calls. An
    // interface pointer that was already handed out is not affected.
    bool OffersSeeking = true;
    bool OffersPosition = true;
    // Calls are appended without a separator, so a test clears the log before each call. A call
    // forwarded twice would read "GetDurationGetDuration" and fail the comparison.
    std::string Log;
    // Starts at 0 because the fixture owns the object, not its references. After a balanced call
    // it is 0 again; a missing Release leaves it positive and an extra one makes it negative.
    LONG References = 0;

    // The class inherits IUnknown through three bases, so each answer is cast to one particular
    // base. IUnknown goes by way of IPin, which gives the same identity whenever it is asked for.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
        } else if (riid == IID_IMediaSeeking && OffersSeeking) {
            *ppv = static_cast<IMediaSeeking*>(this);
        } else if ((riid == IID_IMediaPosition || riid == IID_IDispatch) && OffersPosition) {
            *ppv = static_cast<IMediaPosition*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // One override serves all three bases, so a reference taken through any of the interfaces
    // lands in the same counter.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++References); }
    // Reaching 0 deletes nothing, as the object is a member of the fixture.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--References); }

    // IPin: never called by the pass-through.
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return Unexpected("Connect"); }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return Unexpected("ReceiveConnection"); }
    STDMETHODIMP Disconnect() override { return Unexpected("Disconnect"); }
    STDMETHODIMP ConnectedTo(IPin**) override { return Unexpected("ConnectedTo"); }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return Unexpected("ConnectionMediaType"); }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return Unexpected("QueryPinInfo"); }
    STDMETHODIMP QueryDirection(PIN_DIRECTION*) override { return Unexpected("QueryDirection"); }
    STDMETHODIMP QueryId(LPWSTR*) override { return Unexpected("QueryId"); }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return Unexpected("QueryAccept"); }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return Unexpected("EnumMediaTypes"); }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return Unexpected("QueryInternalConnections"); }
    STDMETHODIMP EndOfStream() override { return Unexpected("EndOfStream"); }
    STDMETHODIMP BeginFlush() override { return Unexpected("BeginFlush"); }
    STDMETHODIMP EndFlush() override { return Unexpected("EndFlush"); }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return Unexpected("NewSegment"); }

    // IMediaSeeking.
    STDMETHODIMP GetCapabilities(DWORD* caps) override { *caps = 0x1F; return Called("GetCapabilities"); }
    STDMETHODIMP CheckCapabilities(DWORD* caps) override {
        // Logged before the mask is applied, so both directions can be checked: 7 arrives and is
        // logged, then 7 & 3 = 3 goes back.
        Called("CheckCapabilities", *caps);
        *caps &= 0x3;
        return PeerAnswer;
    }
    // The format is logged as a word, not as a GUID, and a null pointer is allowed.
    STDMETHODIMP IsFormatSupported(const GUID* format) override { return Called("IsFormatSupported", Format(format)); }
    STDMETHODIMP QueryPreferredFormat(GUID* format) override { *format = PeerFormat; return Called("QueryPreferredFormat"); }
    STDMETHODIMP GetTimeFormat(GUID* format) override { *format = PeerFormat; return Called("GetTimeFormat"); }
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override { return Called("IsUsingTimeFormat", Format(format)); }
    STDMETHODIMP SetTimeFormat(const GUID* format) override { return Called("SetTimeFormat", Format(format)); }
    // The duration, stop and current position getters return different values, so a call sent to
    // the wrong one shows in the out argument as well as in the log.
    STDMETHODIMP GetDuration(LONGLONG* duration) override { *duration = 9000; return Called("GetDuration"); }
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override { *stop = 8000; return Called("GetStopPosition"); }
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override { *current = 7000; return Called("GetCurrentPosition"); }
    // Doubling the source gives a result that depends on the input: 21 becomes 42. The formats and
    // the source value are logged in parameter order, which would reveal swapped arguments.
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override {
        *target = source * 2;
        return Called("ConvertTimeFormat", Format(targetFormat), source, Format(sourceFormat));
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
        // The incoming times must be logged before they are overwritten below; otherwise the log
        // would show 1111 and 2222 instead of what the caller passed.
        Called("SetPositions", *current, currentFlags, *stop, stopFlags);
        *current = 1111;  // AM_SEEKING_ReturnTime asks the peer to write the times back
        *stop = 2222;
        return PeerAnswer;
    }
    // The two values differ, so exchanged out pointers would be noticed.
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
        *current = 3333;
        *stop = 4444;
        return Called("GetPositions");
    }
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        *earliest = 10;
        *latest = 20;
        return Called("GetAvailable");
    }
    STDMETHODIMP SetRate(double rate) override { return Called("SetRate", rate); }
    STDMETHODIMP GetRate(double* rate) override { *rate = 0.5; return Called("GetRate"); }
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override { *preroll = 55; return Called("GetPreroll"); }

    // IDispatch: never called by the pass-through.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return Unexpected("GetTypeInfoCount"); }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return Unexpected("GetTypeInfo"); }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return Unexpected("GetIDsOfNames"); }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return Unexpected("Invoke");
    }

    // IMediaPosition.
    STDMETHODIMP get_Duration(REFTIME* length) override { *length = 90.5; return Called("get_Duration"); }
    // Times and rates are logged in the stream's default format, so the test values are short
    // fractions that print in full.
    STDMETHODIMP put_CurrentPosition(REFTIME time) override { return Called("put_CurrentPosition", time); }
    STDMETHODIMP get_CurrentPosition(REFTIME* time) override { *time = 12.25; return Called("get_CurrentPosition"); }
    STDMETHODIMP get_StopTime(REFTIME* time) override { *time = 80.75; return Called("get_StopTime"); }
    STDMETHODIMP put_StopTime(REFTIME time) override { return Called("put_StopTime", time); }
    STDMETHODIMP get_PrerollTime(REFTIME* time) override { *time = 0.125; return Called("get_PrerollTime"); }
    STDMETHODIMP put_PrerollTime(REFTIME time) override { return Called("put_PrerollTime", time); }
    STDMETHODIMP put_Rate(double rate) override { return Called("put_Rate", rate); }
    STDMETHODIMP get_Rate(double* rate) override { *rate = 2.0; return Called("get_Rate"); }
    // OATRUE (-1) and OAFALSE (0).
    STDMETHODIMP CanSeekForward(LONG* can) override { *can = -1; return Called("CanSeekForward"); }
    STDMETHODIMP CanSeekBackward(LONG* can) override { *can = 0; return Called("CanSeekBackward"); }

private:
    // Turns a format pointer into a word for the log. No expected log contains "other", so a GUID
    // damaged on the way fails the comparison.
    static std::string Format(const GUID* format) {
        if (format == nullptr) {
            return "null";
        }
        return *format == TIME_FORMAT_MEDIA_TIME ? "media-time" : *format == PeerFormat ? "peer" : "other";
    }
    // Builds one log entry from the method name and its arguments, each after a space:
    // "SetPositions", 500, 9, 600, 0 becomes "SetPositions 500 9 600 0". Without arguments only
    // the name is written. The result is the answer that the pass-through has to hand back
    // unchanged.
    template <typename... Arguments>
    HRESULT Called(const char* method, const Arguments&... arguments) {
        std::ostringstream line;
        line << method;
        ((line << ' ' << arguments), ...);
        Log += line.str();
        return PeerAnswer;
    }
    // Writes to the same log as the expected calls, so a stray call is noticed even if the
    // pass-through swallows the error code.
    HRESULT Unexpected(const char* method) {
        Log += std::string("unexpected ") + method;
        return E_UNEXPECTED;
    }
};

// The filter's own pin: only ConnectedTo matters to the pass-through.
class FakeOwnPin : public IPin {
public:
    // Not an owned reference. Null means not connected, which is the state until a test sets it.
    IPin* Peer = nullptr;

    // Hands out the pointer without counting it, which fits the constant AddRef and Release below.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The fixture decides the lifetime, so the count is a fixed number and references on this pin
    // are not checked, unlike those on the peer.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The out pointer is written before the check, so an unconnected pin yields null along with
    // the error.
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        *pin = Peer;
        if (Peer == nullptr) {
            return VFW_E_NOT_CONNECTED;
        }
        // The caller receives a reference of its own and must release it; the tests verify this
        // through the peer's References.
        Peer->AddRef();
        return S_OK;
    }
    // From here on the methods just refuse and, unlike those of the peer, leave no trace in a log.
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
    STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
    STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }
};

// One call through the pass-through; it writes its out arguments to `out`.
using Call = std::function<HRESULT(IMediaSeeking*, IMediaPosition*, std::ostringstream& out)>;

// One row describes one method and serves two tests: with a peer that can be reached, and with
// peers that lack a connection or an interface.
struct ForwardCase {
    const char* Name;
    // Receives both interfaces but must call only the one that UsesPosition names, since the
    // expected result is derived from that flag.
    Call Invoke;
    const char* PeerLog;  // the call as the peer saw it
    // Empty for methods without out arguments. Otherwise the values as the stream prints them,
    // separated by a space when there are two.
    const char* Out;      // what came back through the out arguments
    bool UsesPosition;    // IMediaPosition rather than IMediaSeeking
};

// Out arguments start at values other than those the peer writes, so one that was never filled in
// cannot pass. A new row needs the same care.
const ForwardCase forwardCases[] = {
    {"GetCapabilities", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         DWORD caps = 0;
         HRESULT hr = s->GetCapabilities(&caps);
         // Printed in decimal, so the peer's 0x1F appears as 31.
         out << caps;
         return hr;
     }, "GetCapabilities", "31", false},
    {"CheckCapabilities", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         // An argument that is both read and written: bit 2 is set here and must be gone
         // afterwards.
         DWORD caps = 0x7;
         HRESULT hr = s->CheckCapabilities(&caps);
         out << caps;
         return hr;
     }, "CheckCapabilities 7", "3", false},
    {"IsFormatSupported", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream&) {
         return s->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME);
     }, "IsFormatSupported media-time", "", false},
    {"QueryPreferredFormat", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         GUID format = GUID_NULL;
         HRESULT hr = s->QueryPreferredFormat(&format);
         // The comparison prints as 1 when the peer's format came back and as 0 when GUID_NULL is
         // still there.
         out << (format == PeerFormat);
         return hr;
     }, "QueryPreferredFormat", "1", false},
    {"GetTimeFormat", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         GUID format = GUID_NULL;
         HRESULT hr = s->GetTimeFormat(&format);
         out << (format == PeerFormat);
         return hr;
     }, "GetTimeFormat", "1", false},
    {"IsUsingTimeFormat", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream&) {
         // Uses the peer's format where the neighbouring rows use media time, so a pass-through
         // that sent a fixed format would fail one of them.
         return s->IsUsingTimeFormat(&PeerFormat);
     }, "IsUsingTimeFormat peer", "", false},
    {"SetTimeFormat", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream&) {
         return s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
     }, "SetTimeFormat media-time", "", false},
    {"GetDuration", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG value = 0;
         HRESULT hr = s->GetDuration(&value);
         out << value;
         return hr;
     }, "GetDuration", "9000", false},
    {"GetStopPosition", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG value = 0;
         HRESULT hr = s->GetStopPosition(&value);
         out << value;
         return hr;
     }, "GetStopPosition", "8000", false},
    {"GetCurrentPosition", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG value = 0;
         HRESULT hr = s->GetCurrentPosition(&value);
         out << value;
         return hr;
     }, "GetCurrentPosition", "7000", false},
    {"ConvertTimeFormat", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG value = 0;
         // The null source format must arrive as null and not be replaced by a default; the log
         // then ends in "null".
         HRESULT hr = s->ConvertTimeFormat(&value, &PeerFormat, 21, nullptr);
         out << value;
         return hr;
     }, "ConvertTimeFormat peer 21 null", "42", false},
    {"SetPositions", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG current = 500;
         LONGLONG stop = 600;
         // The flags are 1 | 8 = 9 for the current position and 0 for the stop position, which
         // gives "500 9 600 0" in the log.
         HRESULT hr = s->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                      AM_SEEKING_NoPositioning);
         // Prints the variables after the call: 1111 and 2222 prove that the caller's own pointers
         // reached the peer, not copies of the times.
         out << current << ' ' << stop;
         return hr;
     }, "SetPositions 500 9 600 0", "1111 2222", false},
    {"GetPositions", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG current = 0;
         LONGLONG stop = 0;
         HRESULT hr = s->GetPositions(&current, &stop);
         out << current << ' ' << stop;
         return hr;
     }, "GetPositions", "3333 4444", false},
    {"GetAvailable", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG earliest = 0;
         LONGLONG latest = 0;
         HRESULT hr = s->GetAvailable(&earliest, &latest);
         // Earliest comes before latest, so swapped pointers would give "20 10".
         out << earliest << ' ' << latest;
         return hr;
     }, "GetAvailable", "10 20", false},
    {"SetRate", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream&) { return s->SetRate(1.5); },
     "SetRate 1.5", "", false},
    {"GetRate", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         double rate = 0;
         HRESULT hr = s->GetRate(&rate);
         // 0.5 has an exact binary form and prints without rounding.
         out << rate;
         return hr;
     }, "GetRate", "0.5", false},
    {"GetPreroll", [](IMediaSeeking* s, IMediaPosition*, std::ostringstream& out) {
         LONGLONG value = 0;
         HRESULT hr = s->GetPreroll(&value);
         out << value;
         return hr;
     }, "GetPreroll", "55", false},

    {"get_Duration", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream& out) {
         // From here on the rows go through IMediaPosition, whose times are floating-point values
         // rather than LONGLONG.
         REFTIME value = 0;
         HRESULT hr = p->get_Duration(&value);
         out << value;
         return hr;
     }, "get_Duration", "90.5", true},
    {"put_CurrentPosition", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream&) {
         return p->put_CurrentPosition(3.5);
     }, "put_CurrentPosition 3.5", "", true},
    {"get_CurrentPosition", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream& out) {
         REFTIME value = 0;
         HRESULT hr = p->get_CurrentPosition(&value);
         out << value;
         return hr;
     }, "get_CurrentPosition", "12.25", true},
    {"get_StopTime", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream& out) {
         REFTIME value = 0;
         HRESULT hr = p->get_StopTime(&value);
         out << value;
         return hr;
     }, "get_StopTime", "80.75", true},
    {"put_StopTime", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream&) { return p->put_StopTime(60.25); },
     "put_StopTime 60.25", "", true},
    {"get_PrerollTime", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream& out) {
         REFTIME value = 0;
         HRESULT hr = p->get_PrerollTime(&value);
         out << value;
         return hr;
     }, "get_PrerollTime", "0.125", true},
    {"put_PrerollTime", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream&) { return p->put_PrerollTime(0.75); },
     "put_PrerollTime 0.75", "", true},
    {"put_Rate", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream&) { return p->put_Rate(4.0); },
     "put_Rate 4", "", true},
    {"get_Rate", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream& out) {
         double rate = 0;
         HRESULT hr = p->get_Rate(&rate);
         // The peer's 2.0 prints as "2", because the stream drops trailing zeros.
         out << rate;
         return hr;
     }, "get_Rate", "2", true},
    {"CanSeekForward", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream& out) {
         LONG can = 0;
         HRESULT hr = p->CanSeekForward(&can);
         out << can;
         return hr;
     }, "CanSeekForward", "-1", true},
    {"CanSeekBackward", [](IMediaSeeking*, IMediaPosition* p, std::ostringstream& out) {
         // Starts at 7 because the expected answer is 0: with the usual zero, a call that wrote
         // nothing would look right.
         LONG can = 7;
         HRESULT hr = p->CanSeekBackward(&can);
         out << can;
         return hr;
     }, "CanSeekBackward", "0", true},
};

// Builds a pass-through on the fake own pin and fetches both of its interfaces. The peer stays
// unconnected until a test assigns OwnPin.Peer.
class PosPassThruFixture : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        PassThru = new CPosPassThru(NAME("Pass-through"), nullptr, &hr, &OwnPin);
        // The object is created without an outer owner, so the fixture's reference keeps it alive
        // until TearDown.
        PassThru->NonDelegatingAddRef();
        ASSERT_EQ(hr, S_OK);
        // Both interfaces are obtained while no peer is connected, so offering them must not
        // depend on one.
        ASSERT_EQ(PassThru->NonDelegatingQueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(Seeking.GetAddressOf())), S_OK);
        ASSERT_EQ(PassThru->NonDelegatingQueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(Position.GetAddressOf())), S_OK);
    }
    void TearDown() override {
        // The interface pointers go first, so the fixture's own reference is the last of its
        // references to be given back.
        Seeking.Reset();
        Position.Reset();
        PassThru->NonDelegatingRelease();
    }

    // Both fakes are plain members and exist for the whole test, so the raw pointers to them stay
    // valid while the pass-through is in use.
    FakeUpstreamPin Peer;
    FakeOwnPin OwnPin;
    CPosPassThru* PassThru = nullptr;
    ComPtr<IMediaSeeking> Seeking;
    ComPtr<IMediaPosition> Position;
};

TEST_F(PosPassThruFixture, EveryCallReachesTheConnectedPinAndItsAnswerComesBack) {
    // Connected only after the pass-through was built, so it has to look up the peer when a call
    // comes in.
    OwnPin.Peer = &Peer;
    for (const ForwardCase& test : forwardCases) {
        SCOPED_TRACE(test.Name);
        // Without this, the entries of earlier rows would still be in front of the one being
        // compared.
        Peer.Log.clear();
        std::ostringstream out;
        // The answer is a success code other than S_OK, so a pass-through that returned plain S_OK
        // would fail here.
        EXPECT_EQ(test.Invoke(Seeking.Get(), Position.Get(), out), PeerAnswer);
        EXPECT_EQ(Peer.Log, test.PeerLog);
        EXPECT_EQ(out.str(), test.Out);
        EXPECT_EQ(Peer.References, 0);  // every reference on the peer was given back
    }
}

// One way in which the peer can be out of reach, as a combination of the fake's switches.
struct MissingPeerCase {
    const char* Name;
    bool Connected;
    bool OffersSeeking;
    bool OffersPosition;
};

// Runs each forwarding row against each kind of incomplete peer. The same pass-through is used
// throughout, so it must notice when the connection or the offered interfaces change between
// calls.
TEST_F(PosPassThruFixture, NotImplementedWithoutAPeerThatSeeks) {
    const MissingPeerCase cases[] = {
        {"not connected", false, true, true},
        {"peer without IMediaSeeking", true, false, true},
        {"peer without IMediaPosition", true, true, false},
        {"peer that does not seek at all", true, false, false},
    };
    for (const MissingPeerCase& peerCase : cases) {
        // In the unconnected case the peer still offers both interfaces, so the missing connection
        // alone must cause the refusal.
        OwnPin.Peer = peerCase.Connected ? &Peer : nullptr;
        Peer.OffersSeeking = peerCase.OffersSeeking;
        Peer.OffersPosition = peerCase.OffersPosition;
        for (const ForwardCase& test : forwardCases) {
            SCOPED_TRACE(std::string(peerCase.Name) + ": " + test.Name);
            // The two interfaces are judged separately. With a peer that lacks only IMediaSeeking,
            // GetDuration must answer E_NOTIMPL while get_Duration still gets through.
            const bool reachable = peerCase.Connected && (test.UsesPosition ? peerCase.OffersPosition : peerCase.OffersSeeking);
            Peer.Log.clear();
            std::ostringstream out;
            HRESULT hr = test.Invoke(Seeking.Get(), Position.Get(), out);
            // The out text is not compared in this test; the answer and the peer's log decide.
            EXPECT_EQ(hr, reachable ? PeerAnswer : E_NOTIMPL);
            // An unreachable call must leave the log empty, so no other method of the peer may be
            // tried in its place.
            EXPECT_EQ(Peer.Log, reachable ? test.PeerLog : "");
            // Also holds after a refusal: ConnectedTo has already added a reference by the time
            // the peer turns down the interface, and that one must be released too.
            EXPECT_EQ(Peer.References, 0);
        }
    }
}

// A filter that knows the media time of what it renders answers the current
// position itself; otherwise the peer is asked.
class TimedPassThru : public CPosPassThru {
public:
    TimedPassThru(HRESULT* result, IPin* pin) : CPosPassThru(NAME("Timed pass-through"), nullptr, result, pin) {}
    // The hook through which the pass-through asks for the filter's own time. A failure code sends
    // GetCurrentPosition on to the peer; on success the start time is the answer.
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override {
        if (!Known) {
            return E_FAIL;
        }
        *start = 250;
        *end = 300;
        return S_OK;
    }
    // Lets one object show both behaviours, by being switched off halfway through the test.
    bool Known = true;
};

TEST_F(PosPassThruFixture, CurrentPositionPrefersTheFiltersOwnMediaTime) {
    OwnPin.Peer = &Peer;
    HRESULT hr = S_OK;
    // A second pass-through beside the one from the fixture, on the same own pin and with its own
    // reference to release.
    auto* timed = new TimedPassThru(&hr, &OwnPin);
    timed->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    LONGLONG current = 0;
    EXPECT_EQ(timed->GetCurrentPosition(&current), S_OK);
    // The start time, 250, and not the end time, 300.
    EXPECT_EQ(current, 250);
    // The peer must not be consulted at all when the filter knows the time.
    EXPECT_EQ(Peer.Log, "");
    timed->Known = false;
    EXPECT_EQ(timed->GetCurrentPosition(&current), PeerAnswer);
    // Now the value comes from the peer's GetCurrentPosition, and the log records that single
    // call.
    EXPECT_EQ(current, 7000);
    EXPECT_EQ(Peer.Log, "GetCurrentPosition");
    // The fake peer writes through its pointer unchecked, so null has to be caught before the call
    // is forwarded.
    EXPECT_EQ(timed->GetCurrentPosition(nullptr), E_POINTER);
    timed->NonDelegatingRelease();
}

TEST_F(PosPassThruFixture, InterfacesAndConstruction) {
    // IDispatch is on the list because IMediaPosition derives from it.
    const IID* offered[] = {&IID_IUnknown, &IID_IMediaSeeking, &IID_IMediaPosition, &IID_IDispatch};
    for (const IID* iid : offered) {
        // Declared inside the loop, so the reference from each query is released before the next
        // one.
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(Seeking->QueryInterface(*iid, reinterpret_cast<void**>(unknown.GetAddressOf())), S_OK);
        EXPECT_NE(unknown.Get(), nullptr);
    }
    // Starts as a non-null value, so the check below proves that a refused query clears the
    // pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(Position->QueryInterface(IID_IPin, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Automation clients learn that there is no type information.
    UINT typeInfoCount = 5;
    // No peer is connected here, so the pass-through must answer by itself; the starting value 5
    // shows that the count is really written.
    EXPECT_EQ(Position->GetTypeInfoCount(&typeInfoCount), S_OK);
    EXPECT_EQ(typeInfoCount, 0u);

    HRESULT hr = S_OK;
    // A constructor has no return value, so the missing pin is reported through hr. The object
    // exists all the same and has to be referenced and released as usual.
    auto* withoutPin = new CPosPassThru(NAME("No pin"), nullptr, &hr, nullptr);
    withoutPin->NonDelegatingAddRef();
    EXPECT_EQ(hr, E_POINTER);
    withoutPin->NonDelegatingRelease();
}

}  // namespace
}  // namespace QuorTest
