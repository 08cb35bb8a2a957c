#pragma once
// The splitter filter a DirectShow graph holds: one input pin, an output
// pin per stream the parser asks for ("Video", "Audio", "~Subtitle"), the
// parser and byte source of the current input connection, and the track
// control interfaces. It carries each input sample, end of stream and flush
// from the input pin to the parser and the output pins.
//
// Threads: the graph's (state changes, connection with the whole header
// read, seeks, track control), the input pin's reader (the data path, under
// StreamingLock and never FilterLock: Stop holds FilterLock while it waits
// for the reader), and one queue thread per active output pin.

#include <string>

#include "CBaseFilter.h"
#include "CFilterSharedState.h"
#include "CFilterState.h"
#include "AttachedFonts.h"
#include "CParserNotify.h"
#include "SplitterSettings.h"
#include "../include/IMKVAttachments.h"
#include "../include/IMKVControl.h"
#include "../include/IMKVFileInfo.h"
#include "../include/IMKVSettings.h"
#include "../include/IMKVTimeline.h"

class CMKVParser;
class CSequentialAllocator;
class QuorMKVSpltInputPin;
class QuorMKVSpltOutputPin;

// {D1FE9F62-5BFE-4B4A-AEE7-90D54E6F98F0}
extern const CLSID CLSID_QuorMKVSplitter;
// The friendly name, the factory's name and the filter's object name.
extern const WCHAR kQuorMKVSplitterName[];

class QuorMKVSplitter : public CFilterSharedState,
                        public CBaseFilter,
                        public IMKVAudioControl,
                        public IMKVSubtitleControl,
                        public IMKVSettings,
                        public IMKVFileInfo,
                        public IMKVAttachments,
                        public IMKVTimeline,
                        public IAMStreamSelect,
                        public IAMExtendedSeeking,
                        public IAMMediaContent,
#ifdef _WIN32
                        public ISpecifyPropertyPages,
#endif
                        public CFilterState {
public:
    // The class factory's function: the new filter, or null when it cannot
    // be allocated. A failure of the construction is reported through `result`.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* result);

    // E_OUTOFMEMORY through `result` when the input pin cannot be made.
    QuorMKVSplitter(LPUNKNOWN outer, HRESULT* result);
    ~QuorMKVSplitter() override;
    QuorMKVSplitter(const QuorMKVSplitter&) = delete;
    QuorMKVSplitter& operator=(const QuorMKVSplitter&) = delete;

    DECLARE_IUNKNOWN
    // IMKVAudioControl, IMKVSubtitleControl, IMKVSettings, IMKVFileInfo, IMKVAttachments, IMKVTimeline, IAMStreamSelect,
    // IAMExtendedSeeking, IAMMediaContent and (Windows) ISpecifyPropertyPages
    // in every state, then CBaseFilter's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The input pin, then the output pins in creation order.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // The input pin stops reading before the output pins stop; the unread
    // input is discarded and the parser reset. S_OK.
    STDMETHODIMP Stop() override;
    // From stopped: the output pins start, then the state changes with the
    // unread input discarded and the parser reset (under StreamingLock), then
    // the input pin's reader starts. From paused or running only the state
    // changes. S_OK.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // IMKVAudioControl and IMKVSubtitleControl: the checks and their results
    // are CMKVTrackControl's; E_FAIL while no file is connected.
    STDMETHODIMP GetAudioTrackCount(int32_t* count) override;
    STDMETHODIMP GetCurrentAudioTrack(int32_t* index) override;
    STDMETHODIMP GetAudioTrackInfo(int32_t index, int32_t* format, WAVEFORMATEX* wave) override;
    STDMETHODIMP GetAudioTrackLanguage(int32_t index, char* language) override;
    STDMETHODIMP SelectAudioTrack(int32_t index) override;
    STDMETHODIMP GetSubtitleTrackCount(int32_t* count) override;
    STDMETHODIMP GetCurrentSubtitleTrack(int32_t* index) override;
    STDMETHODIMP GetSubtitleTrackFormat(int32_t index, int32_t* format) override;
    STDMETHODIMP GetSubtitleTrackLanguage(int32_t index, char* language) override;
    STDMETHODIMP SelectSubtitleTrack(int32_t index) override;

    // IMKVSettings (QuorMKVSplitterSettings.cpp): what is set holds from the
    // next StartParsing; the Get methods report SplitterSettings::InForce.
    // Under FilterLock.
    STDMETHODIMP GetAudioLanguages(char* list, int32_t capacity) override;
    STDMETHODIMP SetAudioLanguages(const char* list) override;
    STDMETHODIMP GetSubtitleLanguages(char* list, int32_t capacity) override;
    STDMETHODIMP SetSubtitleLanguages(const char* list) override;
    STDMETHODIMP GetSubtitleMode(int32_t* mode) override;
    STDMETHODIMP SetSubtitleMode(int32_t mode) override;
    STDMETHODIMP GetOpenWebM(int32_t* open) override;
    STDMETHODIMP SetOpenWebM(int32_t open) override;

    // IMKVFileInfo (QuorMKVSplitterFileInfo.cpp): the file's TrackEntries,
    // the choice and the Segment's facts, CMKVFileInfo's; E_FAIL while no
    // file is connected, but for GetLoadResult (GetParseResult).
    STDMETHODIMP GetLoadResult(HRESULT* result) override;
    STDMETHODIMP GetFileFacts(MKV_FILE_FACTS* facts) override;
    STDMETHODIMP GetTrackCount(int32_t* count) override;
    STDMETHODIMP GetTrack(int32_t position, MKV_TRACK_FACTS* facts) override;
    STDMETHODIMP GetTrackString(int32_t position, int32_t which, LPWSTR* text) override;
    STDMETHODIMP GetTrackEncoding(int32_t position, int32_t encoding, MKV_CONTENT_ENCODING* facts) override;
    STDMETHODIMP GetChoice(int32_t kind, int32_t* rule, LPWSTR* language) override;

    // IMKVAttachments (QuorMKVSplitterAttachments.cpp): the file's
    // AttachedFiles, CMKVAttachments's, with what Fonts did with each; the
    // data read through the byte source. Under FilterLock; E_FAIL while no
    // file is connected.
    STDMETHODIMP GetAttachmentCount(int32_t* count) override;
    STDMETHODIMP GetAttachment(int32_t index, MKV_ATTACHMENT_FACTS* facts) override;
    STDMETHODIMP GetAttachmentString(int32_t index, int32_t which, LPWSTR* text) override;
    STDMETHODIMP ReadAttachment(int32_t index, uint64_t offset, uint32_t count, BYTE* buffer, uint32_t* read) override;

    // IMKVTimeline (QuorMKVSplitterTimeline.cpp): the editions and the
    // timeline presented, CMKVTimelineInfo's; SelectEdition presents one
    // from its start through a seek (PresentEdition). E_FAIL while no file
    // is connected.
    STDMETHODIMP GetEditionCount(int32_t* count) override;
    STDMETHODIMP GetEdition(int32_t index, MKV_EDITION_FACTS* facts) override;
    STDMETHODIMP GetEditionName(int32_t index, LPWSTR* name) override;
    STDMETHODIMP GetPlayedEdition(int32_t* index, int32_t* rule) override;
    STDMETHODIMP SelectEdition(int32_t index) override;
    STDMETHODIMP GetPieceCount(int32_t* count) override;
    STDMETHODIMP GetPiece(int32_t index, MKV_TIMELINE_PIECE* piece) override;
    STDMETHODIMP GetLinkedSegmentCount(int32_t* count) override;
    STDMETHODIMP GetLinkedSegment(int32_t index, MKV_LINKED_SEGMENT* facts, LPWSTR* path) override;

#ifdef _WIN32
    // ISpecifyPropertyPages (QuorMKVSplitterPropertyPages.cpp): the settings
    // page, CLSID_QuorMKVSettingsPage. E_POINTER; E_OUTOFMEMORY.
    STDMETHODIMP GetPages(CAUUID* pages) override;
#endif

    // IAMStreamSelect (QuorMKVSplitterStreamSelect.cpp): every video, audio
    // and subtitle track the splitter can deliver, in file order, grouped by
    // kind (0 video, 1 audio, 2 subtitles), then the editions to choose from
    // (group MKV_STREAM_GROUP_EDITIONS); Enable switches as the track
    // controls do, or presents the edition. ppObject is the output pin of the
    // stream's kind (none for an edition), ppUnk none. E_FAIL while no file
    // is connected.
    STDMETHODIMP Count(DWORD* pcStreams) override;
    STDMETHODIMP Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, WCHAR** ppszName,
                      IUnknown** ppObject, IUnknown** ppUnk) override;
    STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;

    // IDispatch of IAMExtendedSeeking and IAMMediaContent
    // (QuorMKVSplitterDispatch.cpp): no type information, so no automation:
    // GetTypeInfoCount 0, the rest E_NOTIMPL.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IAMExtendedSeeking (QuorMKVSplitterExtendedSeeking.cpp): the chapters
    // as markers numbered from 1, CMKVExtendedSeeking's. The current marker
    // holds the position the active seeking object started at plus the
    // stream time run since. Playback speed 1 only.
    STDMETHODIMP get_ExSeekCapabilities(LONG* pExCapabilities) override;
    STDMETHODIMP get_MarkerCount(LONG* pMarkerCount) override;
    STDMETHODIMP get_CurrentMarker(LONG* pCurrentMarker) override;
    STDMETHODIMP GetMarkerTime(LONG MarkerNum, double* pMarkerTime) override;
    STDMETHODIMP GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName) override;
    STDMETHODIMP put_PlaybackSpeed(double Speed) override;
    STDMETHODIMP get_PlaybackSpeed(double* pSpeed) override;

    // IAMMediaContent (QuorMKVSplitterMediaContent.cpp): the title, author
    // and copyright CMKVMediaContent reads; E_NOTIMPL for the rest.
    STDMETHODIMP get_AuthorName(BSTR* pbstrAuthorName) override;
    STDMETHODIMP get_Title(BSTR* pbstrTitle) override;
    STDMETHODIMP get_Rating(BSTR* pbstrRating) override;
    STDMETHODIMP get_Description(BSTR* pbstrDescription) override;
    STDMETHODIMP get_Copyright(BSTR* pbstrCopyright) override;
    STDMETHODIMP get_BaseURL(BSTR* pbstrBaseURL) override;
    STDMETHODIMP get_LogoURL(BSTR* pbstrLogoURL) override;
    STDMETHODIMP get_LogoIconURL(BSTR* pbstrLogoURL) override;
    STDMETHODIMP get_WatermarkURL(BSTR* pbstrWatermarkURL) override;
    STDMETHODIMP get_MoreInfoURL(BSTR* pbstrMoreInfoURL) override;
    STDMETHODIMP get_MoreInfoBannerImage(BSTR* pbstrMoreInfoBannerImage) override;
    STDMETHODIMP get_MoreInfoBannerURL(BSTR* pbstrMoreInfoBannerURL) override;
    STDMETHODIMP get_MoreInfoText(BSTR* pbstrMoreInfoText) override;

    // The parser's question, answered as GetState.
    HRESULT GetFilterState(DWORD timeoutMilliseconds, FilterRunState* state) override;
    // The parser's restart for a track switch: through the active seeking
    // object (else the audio pin's, else the first pin's) at CurrentPosition,
    // or, in a graph without a clock, at the last time the audio pin (else
    // the video pin) queued. S_FALSE when stopped or no pin can seek.
    HRESULT RestartDelivery(const std::function<void()>& whileFlushed) override;

    // The parser's CreateStream: a new output pin of `bufferCount` buffers of
    // `bufferSize` bytes, appended to the list. The pin's failure code, or
    // E_OUTOFMEMORY; *stream untouched on failure.
    HRESULT CreateOutputPin(LPCWSTR name, LONG bufferSize, LONG bufferCount, CStreamNotify** stream);

    // What the input pin calls; each under the lock named.
    // FilterLock, on the connecting thread: reads the header through a byte
    // source over the pin's reader, creates the output pins, sizes the input
    // ring and moves the reader to the first Cluster. E_INVALIDARG in push
    // mode; E_OUTOFMEMORY; the parser's Init failure.
    HRESULT StartParsing(IPin* upstreamPin);
    // SourceFileName from the upstream filter's IFileSourceFilter, when it
    // has one; unchanged on any failure. The last result (callers ignore it).
    HRESULT ReadSourceFileName(IPin* upstreamPin);
    // StreamingLock: the sample joins the unread window, the parser reads
    // the window in place, what it used is released, and every so often
    // (kSendInterval, kSendLatencyMilliseconds) the output queues send what
    // they hold. The parser's
    // failure, nothing consumed.
    HRESULT ProcessInput(IMediaSample* sample);
    // StreamingLock: every output queue sends what it holds now.
    void SendBatches();
    // StreamingLock, before the reader waits: SendBatches, then the output
    // pins' wait for frames in the reader's way (WaitForFramesInTheReadersWay).
    void SendBeforeTheReaderWaits();
    // StreamingLock: the last bytes go to the parser, the window is
    // discarded, the parser reset, and every connected output pin ends its stream.
    void EndOfInput();
    // FilterLock: the connected output pins begin flushing. S_OK.
    HRESULT BeginInputFlush();
    // StreamingLock: the window is discarded, the parser reset, and the
    // connected output pins end their flush. S_OK.
    HRESULT EndInputFlush();
    // Disconnects every output pin from its peer and releases it.
    void RemoveOutputPins();
    // Removes the file's fonts from GDI, then deletes the parser and the byte source.
    void DeleteParser();

    CMKVParser* GetParser();
    // The parser's verdict on the file at the last StartParsing (S_OK before
    // any): the pin connection reports a refusal only as
    // VFW_E_NO_ACCEPTABLE_TYPES, which cannot tell VFW_E_TYPE_NOT_ACCEPTED
    // (not a file it takes) from E_FAIL (nothing to play).
    HRESULT GetParseResult() const { return ParseResult; }

private:
    class CImplParserNotify : public CParserNotify {
    public:
        explicit CImplParserNotify(QuorMKVSplitter* filter) : Filter(filter) {}
        HRESULT CreateStream(LPCWSTR name, int32_t bufferSize, int32_t bufferCount,
                             CStreamNotify** stream) override {
            return Filter->CreateOutputPin(name, bufferSize, bufferCount, stream);
        }

    private:
        QuorMKVSplitter* Filter;
    };

    bool AddOutputPin(QuorMKVSpltOutputPin* pin);
    // The edition becomes the one presented, from its start: the parser
    // builds its timeline and a seek to 0 through the seeking object in
    // charge (else the audio pin's, video's, subtitles') moves the reader,
    // the pins announcing the new duration as the stop. FilterLock.
    HRESULT PresentEdition(size_t edition);
    // The seeking object in charge, else the first pin's that has one.
    CParserPosPassThru* SeekingObjectForRestart();
    // Where playback is: the active seeking object's start, plus the stream
    // time since the run began while running, or until it paused. 100 ns.
    REFERENCE_TIME CurrentPosition();
    // The output pin that delivers tracks of the kind; null when there is none.
    QuorMKVSpltOutputPin* OutputPinOfKind(int32_t kind);
    // Discards the unread window of the input ring (pull mode, while
    // connected) and resets the parser.
    void DiscardInput();
    // Hands the loaded file's attached fonts to GDI (FilterLock, after a
    // successful Init).
    void LoadAttachedFonts();
    // Sends the last bytes the parser left to its end-of-data handling.
    void FinishParsing();
    // At the end of a piece of a virtual timeline: the reader goes on with
    // the next piece. False when the presentation ends (or cannot go on).
    bool ContinueWithNextPiece();
    // The reader of a linked segment's file; null for the open file's (empty).
    IAsyncReader* ReaderOfSegment(const std::string& segment);
    // When the parser has no use for the bytes ahead (the rest of a big
    // element between Clusters), moves the reader's next request behind them.
    void SkipUnusedInput(CSequentialAllocator* ring);

    CImplParserNotify ParserNotify;
    // The stream time at which a run paused (0 before any run), -1 without a
    // clock; written under FilterLock.
    REFERENCE_TIME PausedStreamTime = -1;
    HRESULT ParseResult = S_OK;
    // FilterLock.
    SplitterSettings Settings;
    // The current file's fonts while they are handed to GDI; FilterLock.
    AttachedFonts Fonts;
    // Input parsed since the output queues last sent, and when; StreamingLock.
    LONG InputSinceSend = 0;
    DWORD LastSendTick = 0;
};
