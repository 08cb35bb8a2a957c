// Inputs the graph fuzz target found (tests/graph/regressions, each described
// in the README there), played through the whole graph: each is refused at
// connection, or runs within the watchdog to an end of stream on every sink,
// or ends in an abort with an error code. Never a hang, a crash or a leak
// (the suite runs under AddressSanitizer too).
#include <gtest/gtest.h>

#include <filesystem>

#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

const std::filesystem::path kRegressionDirectory = std::filesystem::path(__FILE__).parent_path() / "regressions";

TEST(SplitterRegressionInputsTest, EveryKeptInputEnds) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kRegressionDirectory)) {
        if (entry.path().extension() != ".mkv") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++inputs;
        CSplitterGraph graph;
        std::string reason;
        if (graph.Open(entry.path().string(), {}, &reason) != S_OK) {
            EXPECT_EQ(reason, "the splitter refused the file");
            EXPECT_EQ(graph.OutputCount(), 0u);
            continue;
        }
        const HRESULT run = graph.RunToCompletion(kGraphWatchdogMilliseconds);
        ASSERT_NE(run, E_ABORT) << "no end within the watchdog";
        if (run != S_OK) continue;  // an abort: its code is the cause
        for (size_t index = 0; index < graph.OutputCount(); ++index) {
            const std::vector<SinkEvent> events = graph.Sink(index)->Events();
            ASSERT_FALSE(events.empty()) << graph.OutputName(index);
            EXPECT_EQ(events.back().EventKind, SinkEvent::Kind::EndOfStream) << graph.OutputName(index);
        }
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace QuorTest
