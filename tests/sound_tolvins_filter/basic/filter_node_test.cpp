/*
 * Unit tests for FilterNode's input table, bypass rules, parameter forwarding and sample-rate
 * default, plus one test of Notify's receiver list. Each test makes ConstNode instances held by
 * shared_ptr and connects a producer to a consumer. It then calls process() and compares the
 * returned frame pointer with the producer's. Identity of the shared frame, not just its values,
 * tells bypass from real processing. The Notify test registers one receiver twice to check that
 * removal takes out only its first registration.
 */
#include "basic/filter_node.h"

#include <gtest/gtest.h>

#include "basic/notify.h"

namespace tolv::basic {
namespace {

// A node that writes a constant into a frame of its own, so tests can tell processing from bypass.
class ConstNode : public FilterNode {
public:
    // value is written into every sample of the output frame; selfBypass is what canBypass
    // reports, so a test can make the node ask for bypass without calling setBypassed.
    explicit ConstNode(const std::string& name, float value = 1.0f, bool selfBypass = false)
        : FilterNode(name), value_(value), selfBypass_(selfBypass) {}
    // Accepts and reports no parameters: both return 0 bytes, so a test that needs parameter
    // handling overrides setParam, as Recorder does.
    size_t setParam(const std::string&, const void*, size_t) override { return 0; }
    size_t getParam(const std::string&, void*) const override { return 0; }
    bool reset() override { return true; }
    bool canBypass() const override { return selfBypass_; }

protected:
    // Builds a fresh one-channel, two-sample frame on each call and stores it in outputBuffer_
    // before returning it, so a processed result is a new object filled with value_, never the
    // input's frame.
    std::shared_ptr<const Frame> process_() override {
        outputBuffer_ = Frame::create(1, 48000, 2);
        outputBuffer_->getRaw().assign(2, value_);
        return outputBuffer_;
    }

private:
    float value_;
    bool selfBypass_;
};

// Inputs are keyed by the producer's name: a second producer named src is refused and the first
// stays registered; removeInput reports false once the name is gone.
TEST(FilterNode, ConnectRefusesASecondInputOfTheSameName) {
    auto consumer = std::make_shared<ConstNode>("consumer");
    auto first = std::make_shared<ConstNode>("src", 1.0f);
    auto second = std::make_shared<ConstNode>("src", 2.0f);
    EXPECT_TRUE(first->connect(consumer));
    EXPECT_FALSE(second->connect(consumer));
    ASSERT_EQ(consumer->inputNodes().size(), 1u);
    EXPECT_EQ(consumer->inputNodes().at("src"), first);

    EXPECT_TRUE(consumer->removeInput("src"));
    EXPECT_TRUE(consumer->inputNodes().empty());
    EXPECT_FALSE(consumer->removeInput("src"));
}

// connect needs shared_from_this on the producer, so a stack object throws bad_weak_ptr, and the
// consumer is left without an input.
TEST(FilterNode, ConnectOfANodeNotOwnedBySharedPointerThrows) {
    ConstNode onStack("stack");
    auto consumer = std::make_shared<ConstNode>("consumer");
    EXPECT_THROW(onStack.connect(consumer), std::bad_weak_ptr);
    EXPECT_TRUE(consumer->inputNodes().empty());
}

// Bypass is checked by pointer identity: the bypassed node returns the very frame src produced and
// also keeps it as its own outputBuffer.
TEST(FilterNode, DefaultBypassPassesTheInputFrameObjectOn) {
    auto src = std::make_shared<ConstNode>("src", 3.0f);
    auto node = std::make_shared<ConstNode>("node", 5.0f);
    src->connect(node);
    auto in = src->process();

    // Not bypassed, the node runs process_ and yields its own value 5, not the input's 3.
    EXPECT_EQ(node->process()->getRaw()[0], 5.0f);
    node->setBypassed(true);
    auto out = node->process();
    EXPECT_EQ(out, in);
    EXPECT_EQ(node->outputBuffer(), in);
}

// canBypass returning true is enough for process to pass the input on, while isBypassed stays
// false because setBypassed was never called.
TEST(FilterNode, AnElementThatAsksForBypassIsBypassed) {
    auto src = std::make_shared<ConstNode>("src", 3.0f);
    auto node = std::make_shared<ConstNode>("node", 5.0f, /*selfBypass=*/true);
    src->connect(node);
    auto in = src->process();
    EXPECT_FALSE(node->isBypassed());
    EXPECT_EQ(node->process(), in);
}

// With no input, a bypassed node returns null, and outputBuffer still holds the frame from the
// earlier unbypassed run.
TEST(FilterNode, BypassWithoutInputGivesNullAndKeepsTheOutput) {
    auto node = std::make_shared<ConstNode>("node", 5.0f);
    auto produced = node->process();
    node->setBypassed(true);
    EXPECT_EQ(node->process(), nullptr);
    EXPECT_EQ(node->outputBuffer(), produced);
}

// setSpecialParam<size_t> forwards the key, a pointer to the value and sizeof(size_t), expected to
// be 8 here; Recorder returns that length, so it becomes the call's result.
TEST(FilterNode, SpecialParamPassesTheValueAndItsSize) {
    struct Recorder : ConstNode {
        Recorder() : ConstNode("rec") {}
        size_t setParam(const std::string& key, const void* value, size_t length) override {
            lastKey = key;
            lastValue = *static_cast<const size_t*>(value);
            return length;
        }
        std::string lastKey;
        size_t lastValue = 0;
    };
    auto rec = std::make_shared<Recorder>();
    EXPECT_EQ(rec->setSpecialParam<size_t>("output_size", 512), 8u);
    EXPECT_EQ(rec->lastKey, "output_size");
    EXPECT_EQ(rec->lastValue, 512u);
}

// The base class starts at rate 0 and stores what setSampleRate gives it; fromJson of an empty
// JsonValue reports failure.
TEST(FilterNode, SampleRateIsStoredByDefault) {
    ConstNode node("n");
    EXPECT_EQ(node.getSampleRate(), 0u);
    node.setSampleRate(44100);
    EXPECT_EQ(node.getSampleRate(), 44100u);
    EXPECT_FALSE(node.fromJson(JsonValue{}));
}

// a is registered at positions 0 and 2; removal drops only the first, leaving b then a, so one
// notification calls each once. After resetReceiver the list is empty and removal fails.
TEST(Notify, RemovesOnlyTheFirstRegistrationOfAReceiver) {
    struct Counter : Receiver {
        void update() override { ++calls; }
        int calls = 0;
    };
    Notify notify;
    auto a = std::make_shared<Counter>();
    auto b = std::make_shared<Counter>();
    notify.addReceiver(a);
    notify.addReceiver(b);
    notify.addReceiver(a);
    EXPECT_TRUE(notify.removeReceiver(a));
    ASSERT_EQ(notify.getReceiver().size(), 2u);
    EXPECT_EQ(notify.getReceiver()[0], b);
    notify.notifyReceiver();
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(b->calls, 1);
    notify.resetReceiver();
    EXPECT_FALSE(notify.removeReceiver(a));
}

}  // namespace
}  // namespace tolv::basic
