/*
 * Tests SignalPath, a node that holds named filter nodes plus a designated last node, runs them in
 * a computed order on process() and returns the last node's frame. ObservedPath counts buildOrder
 * calls and reads the stored order as names. Graph gives each test a fresh path and a ScaleNode
 * factory sharing one log, so tests can compare run order, rebuild count and which nodes ran.
 * Covered are ordering from sources to the last node, rebuild triggers, name clashes, missing or
 * expired nodes, sample-rate and reset propagation, and one path nested in another.
 */
#include "basic/signal_path.h"

#include <gtest/gtest.h>

#include "graph_test_nodes.h"

namespace tolv::basic {
namespace {

using testing::monoFrame;
using testing::ScaleNode;

// Exposes the computed order and counts rebuilds.
class ObservedPath : public SignalPath {
public:
    using SignalPath::SignalPath;
    // Counts every rebuild, including those the base class triggers from process, before
    // delegating.
    void buildOrder() override {
        ++builds;
        SignalPath::buildOrder();
    }
    // order_ holds weak pointers; an expired entry is shown as <gone> instead of being dropped, so
    // tests see the list as stored.
    std::vector<std::string> orderNames() const {
        std::vector<std::string> names;
        for (const auto& w : order_) {
            auto n = w.lock();
            names.push_back(n ? n->name() : "<gone>");
        }
        return names;
    }
    int builds = 0;
};

struct Graph {
    std::vector<std::string> log;
    std::shared_ptr<ObservedPath> path = std::make_shared<ObservedPath>("path");
    // The tests read log as the nodes' run order by name, and gain as a factor applied to the
    // node's output.
    std::shared_ptr<ScaleNode> node(const std::string& name, float gain = 1.0f) {
        return std::make_shared<ScaleNode>(name, &log, gain);
    }
};

// input scales by 2 and filter by 3, so every sample comes out as 6; the path hands back the last
// node's own frame object.
TEST(SignalPath, RunsSourceThenFilterAndOutputsTheLastNodesFrame) {
    Graph g;
    auto input = g.node("input", 2.0f);
    auto filter = g.node("filter", 3.0f);
    input->connect(filter);
    EXPECT_TRUE(g.path->addFilter(input));
    EXPECT_TRUE(g.path->addLast(filter));

    auto out = g.path->process();
    EXPECT_EQ(g.log, (std::vector<std::string>{"input", "filter"}));
    ASSERT_TRUE(out);
    EXPECT_EQ(out, filter->outputBuffer());
    EXPECT_EQ(g.path->outputBuffer(), out);
    EXPECT_EQ(out->getRaw(), (std::vector<float>(4, 6.0f)));
}

// S feeds A and B, which both feed L; each runs once, with S before both and L after both.
TEST(SignalPath, DiamondRunsEachNodeOnceSourcesFirstAndKeepsItsOrder) {
    Graph g;
    auto s = g.node("S");
    auto a = g.node("A");
    auto b = g.node("B");
    auto l = g.node("L");
    s->connect(a);
    s->connect(b);
    a->connect(l);
    b->connect(l);
    for (auto& n : {s, a, b}) g.path->addFilter(n);
    g.path->addLast(l);

    g.path->process();
    // Inputs of one node run in the reverse of its input table's iteration order.
    std::vector<std::string> inputsOfL;
    for (const auto& [name, node] : l->inputNodes()) inputsOfL.push_back(name);
    // The expected order is built from L's input table, so the test holds whatever order that
    // table iterates in.
    const std::vector<std::string> expected{"S", inputsOfL[1], inputsOfL[0], "L"};
    EXPECT_EQ(g.path->orderNames(), expected);
    EXPECT_EQ(g.log, expected);
    EXPECT_EQ(g.path->builds, 1);

    // A second block with the same graph reuses the order: builds stays 1 while S runs again.
    g.path->process();
    EXPECT_EQ(g.path->builds, 1);
    EXPECT_EQ(s->processRuns, 2);
}

// stray is registered but not reachable from last, so it never runs; the test expects the order to
// be rebuilt on each of the three blocks.
TEST(SignalPath, UnreachableNodeNeverRunsAndForcesARebuildEveryBlock) {
    Graph g;
    auto src = g.node("src");
    auto last = g.node("last");
    auto stray = g.node("stray");
    src->connect(last);
    g.path->addFilter(src);
    g.path->addFilter(stray);
    g.path->addLast(last);

    for (int i = 0; i < 3; ++i) g.path->process();
    EXPECT_EQ(stray->processRuns, 0);
    EXPECT_EQ(g.path->builds, 3);
    EXPECT_EQ(last->processRuns, 3);
}

// Only registered nodes are followed: last's input outside is not registered, so the walk stops
// there, and far, though registered, is never reached.
TEST(SignalPath, UnregisteredInputIsNeitherRunNorFollowed) {
    Graph g;
    auto far = g.node("far");
    auto outside = g.node("outside");
    auto last = g.node("last");
    far->connect(outside);
    outside->connect(last);
    g.path->addFilter(far);
    g.path->addLast(last);

    g.path->process();
    EXPECT_EQ(g.path->orderNames(), (std::vector<std::string>{"last"}));
    EXPECT_EQ(outside->processRuns, 0);
    EXPECT_EQ(far->processRuns, 0);
}

// A name already used by the last node is refused both as last and as filter; findFilter returns
// the first node and null for an unknown name.
TEST(SignalPath, AddLastWithATakenNameKeepsTheLastNode) {
    Graph g;
    auto first = g.node("x", 2.0f);
    auto other = g.node("x", 5.0f);
    EXPECT_TRUE(g.path->addLast(first));
    EXPECT_FALSE(g.path->addLast(other));
    EXPECT_FALSE(g.path->addFilter(other));
    EXPECT_EQ(g.path->findFilter("x"), first);
    EXPECT_EQ(g.path->process()->getRaw()[0], 2.0f);
    EXPECT_EQ(g.path->findFilter("y"), nullptr);
}

// An empty path gives null. Once n is unregistered and the test's pointer released, process and
// outputBuffer both give null.
TEST(SignalPath, WithoutALivingLastNodeRunOutputsNull) {
    Graph g;
    EXPECT_EQ(g.path->process(), nullptr);

    auto n = g.node("n");
    g.path->addLast(n);
    EXPECT_TRUE(g.path->process());
    EXPECT_TRUE(g.path->removeFilter("n"));
    EXPECT_FALSE(g.path->removeFilter("n"));
    n.reset();  // the registration was the last owner apart from this one
    EXPECT_EQ(g.path->process(), nullptr);
    EXPECT_EQ(g.path->outputBuffer(), nullptr);
}

TEST(SignalPath, ExpiredOrderEntriesAreSkipped) {
    Graph g;
    auto src = g.node("src", 2.0f);
    auto last = g.node("last");
    g.path->addFilter(src);
    g.path->addLast(last);
    src->connect(last);
    g.path->process();
    EXPECT_EQ(g.path->orderNames(), (std::vector<std::string>{"src", "last"}));

    // The source is replaced by an unconnected node of another name: the node count is unchanged, so the old order
    // (still listing the dead source) is kept and its expired entry must be skipped.
    g.path->removeFilter("src");
    g.path->addFilter(g.node("stray"));
    last->removeInput("src");
    src.reset();
    g.log.clear();
    const int builds = g.path->builds;
    // builds being unchanged shows the stale order was reused, and the log shows only last ran.
    EXPECT_TRUE(g.path->process());
    EXPECT_EQ(g.path->builds, builds);
    EXPECT_EQ(g.log, (std::vector<std::string>{"last"}));
}

// The path forwards 48000 on the first call; the second call with the same rate reaches no node,
// so a keeps its direct 44100.
TEST(SignalPath, SampleRateReachesTheNodesOnlyOnAChange) {
    Graph g;
    auto a = g.node("a");
    auto b = g.node("b");
    g.path->addFilter(a);
    g.path->addLast(b);

    g.path->setSampleRate(48000);
    a->setSampleRate(44100);
    g.path->setSampleRate(48000);
    EXPECT_EQ(a->sampleRateCalls, 2);  // the path's one and the direct one
    EXPECT_EQ(b->sampleRateCalls, 1);
    EXPECT_EQ(a->getSampleRate(), 44100u);
    EXPECT_EQ(b->getSampleRate(), 48000u);
    EXPECT_EQ(g.path->getSampleRate(), 48000u);
}

// b's reset fails, yet a and c are still reset once each; the path returns false and clears its
// output. A path with no nodes resets successfully.
TEST(SignalPath, ResetVisitsEveryNodeReportsAFailureAndDropsTheOutput) {
    Graph g;
    auto a = g.node("a");
    auto b = g.node("b");
    auto c = g.node("c");
    b->resetResult = false;
    a->connect(b);
    b->connect(c);
    g.path->addFilter(a);
    g.path->addFilter(b);
    g.path->addLast(c);
    g.path->process();

    EXPECT_FALSE(g.path->reset());
    EXPECT_EQ(a->resets, 1);
    EXPECT_EQ(b->resets, 1);
    EXPECT_EQ(c->resets, 1);
    EXPECT_EQ(g.path->outputBuffer(), nullptr);
    EXPECT_TRUE(SignalPath("empty").reset());
}

// SignalPath takes no parameter keys: both calls return 0.
TEST(SignalPath, KnowsNoParameterKeys) {
    SignalPath path("p");
    float v = 1.0f;
    EXPECT_EQ(path.setParam("gain", &v, 4), 0u);
    EXPECT_EQ(path.getParam("gain", &v), 0u);
}

// getFilter returns only registered nodes that are SignalPaths, and null for plain nodes and
// unknown names; operator[] gives the same result.
TEST(SignalPath, GetFilterGivesOnlyNodesThatArePaths) {
    Graph g;
    auto inner = std::make_shared<SignalPath>("inner");
    g.path->addFilter(inner);
    g.path->addFilter(g.node("plain"));
    EXPECT_EQ(g.path->getFilter("inner"), inner);
    EXPECT_EQ((*g.path)["inner"], inner);
    EXPECT_EQ(g.path->getFilter("plain"), nullptr);
    EXPECT_EQ(g.path->getFilter("absent"), nullptr);
}

// source feeds the inner path, and running it links source as an input of the inner first node, so
// the chain gives 2*3*5 = 30.
TEST(SignalPath, NestedPathFeedsItsOuterInputToItsFirstInnerNode) {
    Graph g;
    auto source = g.node("source", 2.0f);
    auto inner = std::make_shared<SignalPath>("inner");
    auto innerFirst = g.node("inner_first", 3.0f);
    auto innerLast = g.node("inner_last", 5.0f);
    innerFirst->connect(innerLast);
    inner->addFilter(innerFirst);
    inner->addLast(innerLast);
    source->connect(inner);
    g.path->addFilter(source);
    g.path->addLast(inner);

    auto out = g.path->process();
    EXPECT_EQ(g.log, (std::vector<std::string>{"source", "inner_first", "inner_last"}));
    EXPECT_EQ(innerFirst->inputNodes().count("source"), 1u);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getRaw(), (std::vector<float>(4, 30.0f)));

    // Rebuilding links the outer input once only.
    inner->buildOrder();
    EXPECT_EQ(innerFirst->inputNodes().size(), 1u);
}

// Bypassing a nested path hands its input frame on without running its inner nodes; only source
// appears in the log.
TEST(SignalPath, BypassedPathPassesItsInputFrameOn) {
    Graph g;
    auto source = g.node("source", 2.0f);
    auto inner = std::make_shared<SignalPath>("inner");
    inner->addLast(g.node("work", 7.0f));
    source->connect(inner);
    auto in = source->process();
    inner->setBypassed(true);
    EXPECT_EQ(inner->process(), in);
    EXPECT_EQ(g.log, (std::vector<std::string>{"source"}));
}

}  // namespace
}  // namespace tolv::basic
