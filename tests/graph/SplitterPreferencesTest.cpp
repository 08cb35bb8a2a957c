// The user's settings in the splitter's graph, set through IMKVSettings as
// quor-mkv and a settings page set them: each rule of the choice by language
// and subtitle mode on files made by mkvmerge, the pins delivering the tracks
// chosen, the v4 flags and BCP 47 regions in IAMStreamSelect, WebM opened
// only when asked, and settings that hold from the next file loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComPtr.h"
#include "QuorMKVSplitter.h"
#include "SplitterGraphSupport.h"
#include "TextEncoding.h"
#include "../../include/IMKVSettings.h"

namespace QuorTest {
namespace {

// Both constants are negative, so neither can pass for a track index. They differ so that a value
// nobody wrote (-2) can't be taken for a reported absence of a track (-1).
constexpr int32_t kUnset = -2;
constexpr int32_t kNone = -1;

// A null object and a refused interface both give an empty pointer, because the HRESULT is
// dropped. The reference QueryInterface adds is owned by the returned ComPtr.
template <typename Interface>
ComPtr<Interface> Query(IUnknown* object, REFIID iid) {
    ComPtr<Interface> result;
    if (object != nullptr) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// Each default means "don't call that setter", which is not the same as passing an empty list. The
// tests fill this by position, as in {"jpn", nullptr, MKV_SUBTITLE_MODE_FORCED}, so the order of
// the fields must stay.
struct Settings {
    const char* AudioLanguages = nullptr;
    const char* SubtitleLanguages = nullptr;
    int32_t Mode = kUnset;
    bool WebM = false;
};

// Turns the settings into a callback that the graph applies to its splitter. The struct is
// captured by value because the callback outlives this call, but the language lists are only
// pointers, so they must point to strings that live as long, as the literals in these tests do.
CSplitterGraph::Options WithSettings(const Settings& settings) {
    CSplitterGraph::Options options;
    options.PrepareSplitter = [settings](IBaseFilter* splitter) {
        ComPtr<IMKVSettings> set = Query<IMKVSettings>(splitter, IID_IMKVSettings);
        if (!set) return E_NOINTERFACE;
        HRESULT hr = S_OK;
        // The first setter to fail ends the callback with its code, so a rejected setting is
        // reported instead of the test running on with half of them made.
        if (settings.AudioLanguages != nullptr && FAILED(hr = set->SetAudioLanguages(settings.AudioLanguages))) return hr;
        if (settings.SubtitleLanguages != nullptr && FAILED(hr = set->SetSubtitleLanguages(settings.SubtitleLanguages)))
            return hr;
        if (settings.Mode != kUnset && FAILED(hr = set->SetSubtitleMode(settings.Mode))) return hr;
        if (settings.WebM) hr = set->SetOpenWebM(1);
        return hr;
    };
    return options;
}

// Returns kUnset if the control writes nothing, which matches no expected value in the tests.
int32_t CurrentAudio(IUnknown* splitter) {
    int32_t index = kUnset;
    Query<IMKVAudioControl>(splitter, IID_IMKVAudioControl)->GetCurrentAudioTrack(&index);
    return index;
}

int32_t CurrentSubtitle(IUnknown* splitter) {
    int32_t index = kUnset;
    Query<IMKVSubtitleControl>(splitter, IID_IMKVSubtitleControl)->GetCurrentSubtitleTrack(&index);
    return index;
}

// The sample lines of one pin in a packet dump.
std::vector<std::string> SampleLines(const std::string& dump, const std::string& pin) {
    // Keeps the lines in the order of the dump, so comparing two results compares the sequence of
    // samples as well as their content.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < dump.size()) {
        const size_t end = dump.find('\n', start);
        // On a last line without a newline, end is npos and the length is larger than what
        // remains, so substr takes the rest. The loop then breaks below, before end + 1 could wrap
        // round to 0 and start over.
        const std::string line = dump.substr(start, end - start);
        // Searching backwards from position 0 can match only at the start of the line. The tab
        // after the pin's name makes the match exact: "Audio" takes "Audio\tsample\t..." but not
        // "Audio\teos", and "Subtitle" would not take a "~Subtitle" line.
        if (line.rfind(pin + "\tsample\t", 0) == 0) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The whole dump of a graph played to its end.
std::string Play(CSplitterGraph& graph) {
    // A failed run comes back as text with no sample lines in it. Two failed runs would therefore
    // compare equal, which is why the callers also check that samples are there.
    if (graph.RunToCompletion(kGraphWatchdogMilliseconds) != S_OK) return "run did not complete";
    graph.Stop();
    return graph.Dump();
}

// What the file delivers with no setting made and the tracks chosen through the track controls.
std::string PlaySelected(const std::string& path, int32_t audio, int32_t subtitle) {
    // The tracks are selected after the file is open and before the graph runs, so the whole
    // playback comes from them. A failed Open returns its reason in place of a dump.
    CSplitterGraph graph;
    std::string reason;
    if (graph.Open(path, {}, &reason) != S_OK) return reason;
    if (audio >= 0) Query<IMKVAudioControl>(graph.Splitter(), IID_IMKVAudioControl)->SelectAudioTrack(audio);
    // A negative index leaves the file's own choice in place and does not turn subtitles off. A
    // reference made with kNone can thus hold subtitle samples and is no measure for that pin.
    if (subtitle >= 0) Query<IMKVSubtitleControl>(graph.Splitter(), IID_IMKVSubtitleControl)->SelectSubtitleTrack(subtitle);
    return Play(graph);
}

struct ChoiceCase {
    const char* Name;
    const char* File;
    Settings Given;
    int32_t Audio;     // index among the audio tracks
    int32_t Subtitle;  // index among the subtitle tracks; kNone: none delivered
};

// languages/choice.mkv: audio 0 eng (mkvmerge's default track), 1 ger commentary, 2 jpn (BCP 47
// "ja"), 3 jpn, 4 pt-BR; subtitles 0 eng, 1 eng forced, 2 jpn forced, 3 ger, 4 jpn.
// languages/defaults.mkv: audio 0 fre, 1 jpn, 2 jpn default, 3 und, 4 pt-PT; subtitles 0 ger,
// 1 fre forced. languages/regions.mkv: audio 0 pt-BR; subtitles 0 eng, 1 por forced (BCP 47
// "pt"), 2 eng visual impaired, 3 eng text descriptions.
const ChoiceCase kChoiceCases[] = {
    {"no_setting", "choice.mkv", {}, 0, 0},
    {"audio_language", "choice.mkv", {"jpn"}, 2, 0},
    {"audio_language_two_letters", "choice.mkv", {"ja"}, 2, 0},
    {"audio_earliest_language_any_track_has", "choice.mkv", {"fre,jpn"}, 2, 0},
    {"audio_commentary_when_nothing_else_matches", "choice.mkv", {"ger"}, 1, 0},
    {"audio_commentary_only_when_no_other_matches", "choice.mkv", {"ger,jpn"}, 2, 0},
    {"audio_language_takes_every_region", "choice.mkv", {"pt"}, 4, 0},
    {"audio_region", "choice.mkv", {"pt-BR"}, 4, 0},
    {"audio_other_region_is_no_match", "choice.mkv", {"pt-PT"}, 0, 0},
    {"audio_no_match_is_the_files_choice", "choice.mkv", {"ita,ja-JP"}, 0, 0},
    {"audio_default_among_several", "defaults.mkv", {"jpn"}, 2, 0},
    {"audio_no_setting_other_file", "defaults.mkv", {}, 0, 0},
    {"subtitle_file_mode_ignores_languages", "choice.mkv", {nullptr, "ger", MKV_SUBTITLE_MODE_FILE}, 0, 0},
    {"forced_in_the_audio_language", "choice.mkv", {nullptr, nullptr, MKV_SUBTITLE_MODE_FORCED}, 0, 1},
    {"forced_follows_the_audio_chosen", "choice.mkv", {"jpn", nullptr, MKV_SUBTITLE_MODE_FORCED}, 2, 2},
    {"forced_none_in_the_audio_language", "choice.mkv", {"pt", nullptr, MKV_SUBTITLE_MODE_FORCED}, 4, kNone},
    {"forced_first_when_the_audio_language_is_unknown", "defaults.mkv", {"und", nullptr, MKV_SUBTITLE_MODE_FORCED}, 3, 1},
    {"forced_none_in_the_audio_language_other_file", "defaults.mkv", {"jpn", nullptr, MKV_SUBTITLE_MODE_FORCED}, 2, kNone},
    {"forced_in_the_audio_language_without_its_region", "regions.mkv", {nullptr, nullptr, MKV_SUBTITLE_MODE_FORCED}, 0, 1},
    {"subtitle_language", "choice.mkv", {nullptr, "ger", MKV_SUBTITLE_MODE_LANGUAGE}, 0, 3},
    {"subtitle_earliest_language_any_track_has", "choice.mkv", {nullptr, "fre,ja", MKV_SUBTITLE_MODE_LANGUAGE}, 0, 2},
    {"subtitle_language_else_forced", "choice.mkv", {nullptr, "ita", MKV_SUBTITLE_MODE_LANGUAGE}, 0, 1},
    {"subtitle_language_else_forced_else_the_files_choice", "choice.mkv", {"pt", "ita", MKV_SUBTITLE_MODE_LANGUAGE}, 4, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* stream) { *stream << c.Name; }

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Checks one choice from three sides: the index each track control reports, the streams
// IAMStreamSelect marks enabled, and the samples the pins deliver. A choice that is reported but
// not delivered fails on the last.
TEST_P(ChoiceTest, TheRuleChoosesTheTrackAndThePinsDeliverIt) {
    const ChoiceCase& c = GetParam();
    const std::string path = MediaPath(std::string("languages/") + c.File);
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, WithSettings(c.Given), &reason), S_OK) << reason;
    EXPECT_EQ(CurrentAudio(graph.Splitter()), c.Audio);
    EXPECT_EQ(CurrentSubtitle(graph.Splitter()), c.Subtitle);
    // Both pins are expected in every case, also where no subtitle track is chosen: the pin exists
    // and delivers nothing.
    ASSERT_EQ(OutputNames(graph), (std::vector<std::string>{"Audio", "~Subtitle"}));

    // IAMStreamSelect enables the same tracks: audio streams first, then subtitles.
    ComPtr<IAMStreamSelect> select = Query<IAMStreamSelect>(graph.Splitter(), IID_IAMStreamSelect);
    DWORD count = 0;
    ASSERT_EQ(select->Count(&count), S_OK);
    std::vector<int32_t> enabled;
    // Counts the streams seen so far in each group. Group 1 is audio and group 2 subtitles, and
    // the array has room for groups 0 to 2 only.
    int32_t ofKind[3] = {0, 0, 0};
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0, group = 0;
        ASSERT_EQ(select->Info(static_cast<LONG>(index), nullptr, &flags, nullptr, &group, nullptr, nullptr, nullptr), S_OK);
        // The count advances for disabled streams too, so position is the track's index within its
        // kind, as the track controls number it. In choice.mkv, stream 8 follows five audio
        // streams and three subtitle ones and gets position 3.
        const int32_t position = ofKind[group]++;
        // Packs group and position into one number, unambiguous below 100 tracks of a kind. For
        // forced_follows_the_audio_chosen, audio 2 and subtitle 2 give {102, 202}.
        if (flags & AMSTREAMSELECTINFO_ENABLED) enabled.push_back(static_cast<int32_t>(group) * 100 + position);
    }
    // Comparing the whole vector also catches a second stream enabled in either group, or a
    // subtitle stream enabled where none should be.
    std::vector<int32_t> expected = {100 + c.Audio};
    if (c.Subtitle != kNone) expected.push_back(200 + c.Subtitle);
    EXPECT_EQ(enabled, expected);

    // The samples are those of the same tracks chosen by hand.
    const std::string dump = Play(graph);
    const std::string reference = PlaySelected(path, c.Audio, c.Subtitle);
    const std::vector<std::string> audio = SampleLines(dump, "Audio");
    // Needed before the comparison, since two empty lists would be equal.
    EXPECT_FALSE(audio.empty());
    EXPECT_EQ(audio, SampleLines(reference, "Audio"));
    // With no track chosen the pin must still send its end of stream, and no sample before it. The
    // reference is left out here because it was played with the file's own subtitle choice.
    if (c.Subtitle == kNone) {
        EXPECT_NE(dump.find("~Subtitle\teos\n"), std::string::npos) << dump;
        EXPECT_EQ(SampleLines(dump, "~Subtitle"), std::vector<std::string>{});
    } else {
        EXPECT_FALSE(SampleLines(dump, "~Subtitle").empty());
        EXPECT_EQ(SampleLines(dump, "~Subtitle"), SampleLines(reference, "~Subtitle"));
    }
}

// The case's name becomes part of the test's name, so names in the table must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.Name); });

TEST(SplitterPreferencesTest, ASubtitleStreamDeliveringNoneTurnsOnWhenAStreamIsEnabled) {
    CSplitterGraph graph;
    std::string reason;
    // Portuguese audio is track 4, and no forced subtitle is in that language, so the forced mode
    // leaves the subtitle pin without a track. That is the state this test starts from.
    ASSERT_EQ(graph.Open(MediaPath("languages/choice.mkv"), WithSettings({"pt", nullptr, MKV_SUBTITLE_MODE_FORCED}), &reason),
              S_OK)
        << reason;
    ASSERT_EQ(CurrentSubtitle(graph.Splitter()), kNone);
    // Stream 8 is the fourth subtitle track (after the five audio ones).
    ComPtr<IAMStreamSelect> select = Query<IAMStreamSelect>(graph.Splitter(), IID_IAMStreamSelect);
    ASSERT_EQ(select->Enable(8, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(CurrentSubtitle(graph.Splitter()), 3);
    const std::string dump = Play(graph);
    EXPECT_EQ(SampleLines(dump, "~Subtitle"), SampleLines(PlaySelected(MediaPath("languages/choice.mkv"), 4, 3), "~Subtitle"));
}

// Index counts all streams of the file, audio before subtitles: stream 6 of choice.mkv is subtitle
// 1, after five audio tracks. The last three rows belong to a file with one audio track, so stream
// 2 is also subtitle 1. Portuguese with no region gets the same locale as the Brazilian track,
// while PT has its own.
TEST(SplitterPreferencesTest, StreamNamesCarryTheFlagsAndLocalesTheRegion) {
    const struct {
        const char* File;
        LONG Index;
        LCID Locale;
        const char* Name;
    } cases[] = {
        {"choice.mkv", 0, 0x0409, "English, AAC stereo"},
        {"choice.mkv", 1, 0x0407, "German, commentary, AC-3 stereo"},
        {"choice.mkv", 2, 0x0411, "Japanese, AC-3 stereo"},
        {"choice.mkv", 4, 0x0416, "Portuguese (BR), AAC stereo"},
        {"choice.mkv", 6, 0x0409, "English, forced, UTF-8 text"},
        {"choice.mkv", 8, 0x0407, "German, hearing impaired, UTF-8 text"},
        {"defaults.mkv", 3, 0, "AAC stereo"},  // und
        {"defaults.mkv", 4, 0x0816, "Portuguese (PT), original, AAC stereo"},
        {"regions.mkv", 2, 0x0416, "Portuguese, forced, UTF-8 text"},
        {"regions.mkv", 3, 0x0409, "English, visual impaired, UTF-8 text"},
        {"regions.mkv", 4, 0x0409, "English, text descriptions, UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Index));
        CSplitterGraph graph;
        std::string reason;
        ASSERT_EQ(graph.Open(MediaPath(std::string("languages/") + c.File), {}, &reason), S_OK) << reason;
        ComPtr<IAMStreamSelect> select = Query<IAMStreamSelect>(graph.Splitter(), IID_IAMStreamSelect);
        // Starts at a value no row expects, so the 0 wanted for the undetermined language shows
        // that Info wrote it.
        LCID locale = 1;
        WCHAR* name = nullptr;
        ASSERT_EQ(select->Info(c.Index, nullptr, nullptr, &locale, nullptr, &name, nullptr, nullptr), S_OK);
        EXPECT_EQ(locale, c.Locale);
        EXPECT_EQ(QuorHost::ToUtf8(name), c.Name);
        // Info hands over a string allocated with the COM task allocator, and the caller frees it
        // once it has been compared.
        CoTaskMemFree(name);
    }
}

TEST(SplitterPreferencesTest, WebMOpensAsMatroskaOnlyWhenAsked) {
    const std::string webm = MediaPath("languages/vp9_opus.webm");
    {
        CSplitterGraph graph;
        std::string reason;
        EXPECT_TRUE(FAILED(graph.Open(webm, {}, &reason)));
        // The splitter has to outlive the failed Open, as its parse result is read next to tell a
        // refused type from other failures.
        ASSERT_NE(graph.Splitter(), nullptr);
        EXPECT_EQ(static_cast<QuorMKVSplitter*>(graph.Splitter())->GetParseResult(), VFW_E_TYPE_NOT_ACCEPTED);
    }
    CSplitterGraph graph;
    std::string reason;
    // kUnset keeps the subtitle mode untouched, so opening WebM is the one setting made.
    ASSERT_EQ(graph.Open(webm, WithSettings({nullptr, nullptr, kUnset, true}), &reason), S_OK) << reason;
    const std::string dump = Play(graph);
    CSplitterGraph matroska;
    ASSERT_EQ(matroska.Open(MediaPath("languages/vp9_opus.mkv"), {}, &reason), S_OK) << reason;
    // Whole dumps are compared, so every pin must give the same events from the WebM file as from
    // its Matroska counterpart.
    EXPECT_EQ(dump, Play(matroska));
    // These two guard the comparison above, which would also hold if both runs had failed with the
    // same text.
    EXPECT_NE(dump.find("Video\tsample"), std::string::npos);
    EXPECT_NE(dump.find("Audio\tsample"), std::string::npos);
}

TEST(SplitterPreferencesTest, TheInterfaceChecksWhatItIsGivenAndReportsWhatIsInForce) {
    HRESULT result = S_OK;
    CUnknown* object = QuorMKVSplitter::CreateInstance(nullptr, &result);
    ASSERT_NE(object, nullptr);
    // CreateInstance returns the object with a reference count of zero. This takes the test's own
    // reference, without which releasing the first queried interface would destroy the object.
    object->NonDelegatingAddRef();
    {
        ComPtr<IMKVSettings> settings =
            Query<IMKVSettings>(static_cast<IBaseFilter*>(static_cast<QuorMKVSplitter*>(object)), IID_IMKVSettings);
        ASSERT_TRUE(settings);
        // The buffer and the number below start with values that are not the defaults, so a getter
        // that writes nothing fails the checks.
        char list[MKV_LANGUAGE_LIST_CAPACITY] = "x";
        int32_t value = 7;
        // The defaults: nothing preferred, the file's choice, WebM refused.
        EXPECT_EQ(settings->GetAudioLanguages(list, sizeof list), S_OK);
        EXPECT_STREQ(list, "");
        EXPECT_EQ(settings->GetSubtitleMode(&value), S_OK);
        EXPECT_EQ(value, MKV_SUBTITLE_MODE_FILE);
        EXPECT_EQ(settings->GetOpenWebM(&value), S_OK);
        EXPECT_EQ(value, 0);

        // Spaces around the entries are dropped, while the order and the case of the region are
        // kept.
        EXPECT_EQ(settings->SetAudioLanguages(" jpn , en-US "), S_OK);
        EXPECT_EQ(settings->GetAudioLanguages(list, sizeof list), S_OK);
        EXPECT_STREQ(list, "jpn,en-US");
        // Too small a buffer, a malformed list, null pointers: errors, nothing changed.
        char small[10] = "x";
        // The list "jpn,en-US" has 9 characters and needs 10 bytes with its terminator, so 9 is
        // one too few and 10 just fits.
        EXPECT_EQ(settings->GetAudioLanguages(small, 9), E_INVALIDARG);
        EXPECT_EQ(settings->GetAudioLanguages(small, sizeof small), S_OK);  // the list and its terminator
        EXPECT_STREQ(small, "jpn,en-US");
        EXPECT_EQ(settings->SetAudioLanguages("japanese"), E_INVALIDARG);
        EXPECT_EQ(settings->SetAudioLanguages(std::string(MKV_LANGUAGE_LIST_CAPACITY, ',').c_str()), E_INVALIDARG);
        EXPECT_EQ(settings->SetAudioLanguages(nullptr), E_POINTER);
        EXPECT_EQ(settings->GetAudioLanguages(nullptr, 10), E_POINTER);
        // Read again after the refused calls to show that none of them replaced or cleared the
        // list.
        EXPECT_EQ(settings->GetAudioLanguages(list, sizeof list), S_OK);
        EXPECT_STREQ(list, "jpn,en-US");

        EXPECT_EQ(settings->SetSubtitleLanguages("ger,fre"), S_OK);
        EXPECT_EQ(settings->GetSubtitleLanguages(list, sizeof list), S_OK);
        EXPECT_STREQ(list, "ger,fre");
        // An empty string is a valid list and clears the preference, unlike a null pointer, which
        // is an error.
        EXPECT_EQ(settings->SetSubtitleLanguages(""), S_OK);
        EXPECT_EQ(settings->GetSubtitleLanguages(list, sizeof list), S_OK);
        EXPECT_STREQ(list, "");

        EXPECT_EQ(settings->SetSubtitleMode(MKV_SUBTITLE_MODE_LANGUAGE), S_OK);
        EXPECT_EQ(settings->SetSubtitleMode(3), E_INVALIDARG);
        EXPECT_EQ(settings->SetSubtitleMode(-1), E_INVALIDARG);
        EXPECT_EQ(settings->GetSubtitleMode(&value), S_OK);
        EXPECT_EQ(value, MKV_SUBTITLE_MODE_LANGUAGE);
        EXPECT_EQ(settings->GetSubtitleMode(nullptr), E_POINTER);

        // Any nonzero value tried here counts as on and is normalised: 5 is read back as 1.
        EXPECT_EQ(settings->SetOpenWebM(5), S_OK);
        EXPECT_EQ(settings->GetOpenWebM(&value), S_OK);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(settings->GetOpenWebM(nullptr), E_POINTER);
    }
    // Gives up the reference taken at the start. The block above has ended by now, so the settings
    // pointer released its own reference while the object still existed.
    object->NonDelegatingRelease();
}

TEST(SplitterPreferencesTest, ASettingHoldsFromTheNextFileLoaded) {
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(MediaPath("languages/choice.mkv"), {}, &reason), S_OK) << reason;
    IBaseFilter* splitter = graph.Splitter();
    ASSERT_EQ(CurrentAudio(splitter), 0);
    // Set after the file was loaded, so the checks before and after reconnecting can tell a stored
    // setting from one applied at once.
    ASSERT_EQ(Query<IMKVSettings>(splitter, IID_IMKVSettings)->SetAudioLanguages("jpn"), S_OK);
    // The file already open keeps its tracks.
    EXPECT_EQ(CurrentAudio(splitter), 0);

    // The same source connected again: the splitter loads the file anew.
    ComPtr<IPin> input;
    ComPtr<IPin> source;
    ASSERT_EQ(splitter->FindPin(QUOR_WIDE("Input"), input.GetAddressOf()), S_OK);
    // The source's pin must be fetched while the connection stands, since a disconnected pin no
    // longer knows its peer.
    ASSERT_EQ(input->ConnectedTo(source.GetAddressOf()), S_OK);
    // Disconnect clears only the pin it is called on, so both ends are disconnected before they
    // can be joined again.
    ASSERT_EQ(source->Disconnect(), S_OK);
    ASSERT_EQ(input->Disconnect(), S_OK);
    ASSERT_EQ(graph.Graph()->ConnectDirect(source.Get(), input.Get(), nullptr), S_OK);
    // Track 2 is the first Japanese one in choice.mkv, so the move from 0 shows that the stored
    // language was used in the second load.
    EXPECT_EQ(CurrentAudio(splitter), 2);
}

}  // namespace
}  // namespace QuorTest
