// The Linux filter graph on its own: the order of state changes, the
// completion and abort events, and the filter enumeration.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CFileSource.h"
#include "CFilterGraph.h"
#include "CSinkFilter.h"
#include "ComPtr.h"
#include "ScratchFile.h"

namespace QuorTest {
namespace {

using StateLog = std::vector<std::string>;

// The host's filters, logging each state change they receive.
class LoggingSource : public CFileSource {
public:
    // The log is borrowed, not owned: the fixture holds it, and it has to outlive every filter
    // that writes to it.
    LoggingSource(StateLog* log, HRESULT* result) : CFileSource(nullptr, result), Log(log) {}
    STDMETHODIMP Stop() override {
        // The entry is written before the base class acts, so the log shows the order in which the
        // graph's calls arrive, whatever the base class returns. The log has no lock, so it relies
        // on state changes not arriving on two threads at once.
        Log->push_back("source Stop");
        return CFileSource::Stop();
    }
    STDMETHODIMP Pause() override {
        Log->push_back("source Pause");
        return CFileSource::Pause();
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        Log->push_back("source Run");
        return CFileSource::Run(start);
    }
    StateLog* Log;
};

// Both sinks write to the same log, so each entry begins with the sink's own name; the source
// needs no such name.
class LoggingSink : public CSinkFilter {
public:
    LoggingSink(const char* name, StateLog* log, HRESULT* result)
        : CSinkFilter(nullptr, result, SinkMode::Drop), Name(name), Log(log) {}
    STDMETHODIMP Stop() override {
        Log->push_back(Name + " Stop");
        return CSinkFilter::Stop();
    }
    STDMETHODIMP Pause() override {
        Log->push_back(Name + " Pause");
        return CSinkFilter::Pause();
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        Log->push_back(Name + " Run");
        return CSinkFilter::Run(start);
    }
    std::string Name;
    StateLog* Log;
};

// A source pulled by one sink, and a second renderer on its own. The source
// joins the graph first, so only the graph's ordering puts it last.
class FilterGraphFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Named after the running test as well as the process, so each test of this fixture pulls
        // from its own file.
        Path = ScratchFilePath(std::string(test->name()) + ".bin");
        std::FILE* file = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("a few bytes to pull", file);
        std::fclose(file);
        // The four constructors share this one result, which starts as S_OK and is checked once
        // after the last of them.
        HRESULT hr = S_OK;
        Graph = new CFilterGraph(nullptr, &hr);
        // The fixture keeps a reference of its own to the graph and to each filter, given back in
        // TearDown. That keeps the raw pointers usable even after a test takes a filter out of the
        // graph.
        Graph->NonDelegatingAddRef();
        Source = new LoggingSource(&Log, &hr);
        Source->NonDelegatingAddRef();
        Pulling = new LoggingSink("pulling sink", &Log, &hr);
        Pulling->NonDelegatingAddRef();
        Lone = new LoggingSink("lone sink", &Log, &hr);
        Lone->NonDelegatingAddRef();
        ASSERT_EQ(hr, S_OK);
        // Each byte of the path becomes one 16-bit unit, which is a correct conversion for ASCII
        // paths.
        std::u16string name(Path.begin(), Path.end());
        ASSERT_EQ(Source->Load(reinterpret_cast<LPCOLESTR>(name.c_str()), nullptr), S_OK);
        // The order of these three calls is what the enumeration test expects back: source, lone
        // sink, pulling sink.
        ASSERT_EQ(Graph->AddFilter(Source, QUOR_WIDE("Source")), S_OK);
        ASSERT_EQ(Graph->AddFilter(Lone, QUOR_WIDE("Lone")), S_OK);
        ASSERT_EQ(Graph->AddFilter(Pulling, QUOR_WIDE("Pulling")), S_OK);
        // The lone sink stays unconnected on purpose: no data reaches it, so its completion has to
        // be sent by hand.
        ASSERT_EQ(Graph->ConnectDirect(Source->GetPin(0), Pulling->GetPin(0), nullptr), S_OK);
    }
    // The graph is stopped and released while the fixture still holds the filters, so they are
    // alive for whatever the graph does to them on its way out. The file goes last, after the
    // source has been released.
    void TearDown() override {
        Graph->Stop();
        Graph->NonDelegatingRelease();
        Source->NonDelegatingRelease();
        Pulling->NonDelegatingRelease();
        Lone->NonDelegatingRelease();
        std::remove(Path.c_str());
    }
    // Renderers' events as a filter sends them, through the graph's IMediaEventSink.
    void Notify(LONG code, HRESULT parameter = S_OK) {
        ComPtr<IMediaEventSink> sink;
        // A failure here returns from Notify only; the calling test carries on with the failure
        // recorded.
        ASSERT_EQ(Graph->NonDelegatingQueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(sink.GetAddressOf())),
                  S_OK);
        // The first event parameter carries the HRESULT. For EC_ERRORABORT it is the error that
        // WaitForCompletion hands back.
        sink->Notify(code, static_cast<LONG_PTR>(parameter), 0);
    }

    std::string Path;
    StateLog Log;
    CFilterGraph* Graph = nullptr;
    LoggingSource* Source = nullptr;
    LoggingSink* Pulling = nullptr;
    LoggingSink* Lone = nullptr;
};

// The steps build on each other: each starts in the state the one before left, from stopped to
// running, paused, running and stopped again. Reordering them changes the expected logs: Run gives
// six entries from stopped, a whole Pause pass before the Run pass, but three from paused.
TEST_F(FilterGraphFixture, StateChangesGoFromTheRenderersUpAndRunPausesFirst) {
    struct Step {
        const char* Name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        HRESULT (*Change)(CFilterGraph* graph);
        StateLog Expected;
    };
    const Step steps[] = {
        {"Run from stopped", [](CFilterGraph* graph) { return graph->Run(); },
         {"lone sink Pause", "pulling sink Pause", "source Pause", "lone sink Run", "pulling sink Run", "source Run"}},
        {"Pause from running", [](CFilterGraph* graph) { return graph->Pause(); }, {"lone sink Pause", "pulling sink Pause", "source Pause"}},
        {"Run from paused", [](CFilterGraph* graph) { return graph->Run(); }, {"lone sink Run", "pulling sink Run", "source Run"}},
        {"Stop", [](CFilterGraph* graph) { return graph->Stop(); }, {"lone sink Stop", "pulling sink Stop", "source Stop"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        // Cleared for each step, so that a step is compared with its own calls alone.
        Log.clear();
        EXPECT_EQ(step.Change(Graph), S_OK);
        EXPECT_EQ(Log, step.Expected);
    }
}

TEST_F(FilterGraphFixture, CompletionNeedsEveryRenderer) {
    ASSERT_EQ(Graph->Run(), S_OK);
    LONG code = 0;
    // The pulling sink completes by itself once the file is read; the lone one never does.
    for (int waited = 0; waited < 1000 && Graph->CompleteCount() < 1; ++waited) {
        // At most 1000 waits of 10 ms: after about ten seconds the assertion below fails instead
        // of the test hanging.
        Sleep(10);
    }
    ASSERT_EQ(Graph->CompleteCount(), 1);
    // A timeout of 0 only asks for the present state; with one of two renderers complete the
    // answer is E_ABORT.
    EXPECT_EQ(Graph->WaitForCompletion(0, &code), E_ABORT);
    // Stands in for the lone sink and brings the count to two, the number of renderers.
    Notify(EC_COMPLETE);
    EXPECT_EQ(Graph->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

// A graph manager counts its renderers' completions from Run on (Wine's
// does): a sink that reported an end of stream while paused, as a short
// stream delivered whole during the pause before a run ends, left that graph
// waiting for ever. The host's graph counts from the pause, so the counts
// here are what a graph counting from Run would see after the pause.
TEST(SinkEndOfStream, ReportedWhileRunningOrAtTheNextRunOnceAndNotAfterAStopOrFlush) {
    enum class Action { Pause, Run, Stop, End, Flush };
    struct Case {
        const char* Name;
        std::vector<Action> Actions;
        // The graph's completion count after each action.
        std::vector<LONG> Completions;
    };
    const Case cases[] = {
        {"an end while running, at once", {Action::Run, Action::End}, {0, 1}},
        {"an end while paused, at the run", {Action::Pause, Action::End, Action::Run}, {0, 0, 1}},
        {"an end while paused after a run, at the next run",
         {Action::Run, Action::Pause, Action::End, Action::Run}, {0, 0, 0, 1}},
        {"once per stream", {Action::Pause, Action::End, Action::Run, Action::Pause, Action::Run}, {0, 0, 1, 1, 1}},
        {"forgotten by a stop", {Action::Pause, Action::End, Action::Stop, Action::Run}, {0, 0, 0, 0}},
        {"forgotten by a flush", {Action::Pause, Action::End, Action::Flush, Action::Run}, {0, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        HRESULT hr = S_OK;
        CFilterGraph* graph = new CFilterGraph(nullptr, &hr);
        graph->NonDelegatingAddRef();
        CSinkFilter* sink = new CSinkFilter(nullptr, &hr, SinkMode::Drop);
        sink->NonDelegatingAddRef();
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(graph->AddFilter(sink, QUOR_WIDE("Sink")), S_OK);
        IPin* pin = sink->GetPin(0);
        for (size_t step = 0; step < test.Actions.size(); ++step) {
            switch (test.Actions[step]) {
                case Action::Pause: EXPECT_EQ(graph->Pause(), S_OK); break;
                case Action::Run: EXPECT_EQ(graph->Run(), S_OK); break;
                case Action::Stop: EXPECT_EQ(graph->Stop(), S_OK); break;
                case Action::End: EXPECT_EQ(pin->EndOfStream(), S_OK); break;
                case Action::Flush:
                    EXPECT_EQ(pin->BeginFlush(), S_OK);
                    EXPECT_EQ(pin->EndFlush(), S_OK);
                    break;
            }
            EXPECT_EQ(graph->CompleteCount(), test.Completions[step]) << "after action " << step;
        }
        graph->Stop();
        graph->NonDelegatingRelease();
        sink->NonDelegatingRelease();
    }
}

TEST_F(FilterGraphFixture, AnAbortEndsTheWaitAndLaterCompletionsDoNotHideIt) {
    ASSERT_EQ(Graph->Pause(), S_OK);
    Notify(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT);
    // Two completions, as many as there are renderers, so the graph has every reason to report
    // EC_COMPLETE except the earlier abort.
    Notify(EC_COMPLETE);
    Notify(EC_COMPLETE);
    LONG code = 0;
    HRESULT error = S_OK;
    ASSERT_EQ(Graph->WaitForCompletion(0, &code, &error), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(error, VFW_E_INVALID_FILE_FORMAT);

    // A new run from stopped forgets the abort.
    ASSERT_EQ(Graph->Stop(), S_OK);
    ASSERT_EQ(Graph->Pause(), S_OK);
    // E_ABORT shows that the two completions are forgotten along with the abort; had they still
    // counted, the wait would succeed.
    EXPECT_EQ(Graph->WaitForCompletion(0, &code, &error), E_ABORT);
}

TEST_F(FilterGraphFixture, EnumFiltersListsEachFilterOnceAndSurvivesARemoval) {
    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(Graph->EnumFilters(filters.GetAddressOf()), S_OK);
    IBaseFilter* fetched[4] = {};
    ULONG count = 0;
    EXPECT_EQ(filters->Next(4, fetched, &count), S_FALSE);  // three of the four asked for
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(fetched[0], static_cast<IBaseFilter*>(Source));
    EXPECT_EQ(fetched[1], static_cast<IBaseFilter*>(Lone));
    EXPECT_EQ(fetched[2], static_cast<IBaseFilter*>(Pulling));
    for (ULONG index = 0; index < count; ++index) {
        // Next hands out each pointer with a reference that the caller must release.
        fetched[index]->Release();
    }

    ASSERT_EQ(filters->Reset(), S_OK);
    // Leaves the position at index 2, on the pulling sink; the clone must take over this position
    // as well as the list.
    EXPECT_EQ(filters->Skip(2), S_OK);
    ComPtr<IEnumFilters> clone;
    ASSERT_EQ(filters->Clone(clone.GetAddressOf()), S_OK);
    ASSERT_EQ(Graph->RemoveFilter(Pulling), S_OK);  // the enumeration keeps its snapshot
    IBaseFilter* last = nullptr;
    ASSERT_EQ(clone->Next(1, &last, nullptr), S_OK);
    EXPECT_EQ(last, static_cast<IBaseFilter*>(Pulling));
    last->Release();
    EXPECT_EQ(clone->Next(1, &last, nullptr), S_FALSE);
    // The original still stands at index 2 with one filter left, so skipping five runs past the
    // end.
    EXPECT_EQ(filters->Skip(5), S_FALSE);

    // An enumeration made after the removal sees the graph as it is now.
    ComPtr<IEnumFilters> after;
    ASSERT_EQ(Graph->EnumFilters(after.GetAddressOf()), S_OK);
    EXPECT_EQ(after->Skip(2), S_OK);
    EXPECT_EQ(after->Next(1, &last, nullptr), S_FALSE);  // two filters are left
}

}  // namespace
}  // namespace QuorTest
