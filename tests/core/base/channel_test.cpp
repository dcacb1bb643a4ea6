/*
 * Pins down when a channel counts as open: sends and receives keep their order across copied,
 * moved and threaded senders, and each end notices when the other has gone.
 */
#include "base/channel.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarv::channel {
namespace {

TEST(Channel, MessagesComeInOrderAndItClosesWithTheLastSender) {
  auto [sender, receiver] = make<std::string>();
  {
    Sender<std::string> copy(sender);
    EXPECT_TRUE(sender.send("one"));
    EXPECT_TRUE(copy.send("two"));
    Sender<std::string> moved = std::move(sender);  // the moved-from end counts no more
    EXPECT_TRUE(moved.send("three"));
    EXPECT_FALSE(sender.send("lost"));
    EXPECT_EQ(receiver.try_receive(), "one");
    EXPECT_EQ(receiver.receive(), "two");
    EXPECT_EQ(receiver.receive(), "three");
    // Two senders still live here, so the empty channel is open: try_receive answers at once,
    // where receive would wait for ever.
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
  }
  // The last senders are gone: the channel is closed and empty.
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, ASendAfterTheReceiverWentIsRefused) {
  auto [sender, receiver] = make<std::vector<int>>();
  EXPECT_TRUE(sender.send({1, 2}));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send({3}));
}

TEST(ChannelThreads, AReceiveWaitsForTheOtherThread) {
  auto [sender, receiver] = make<int>();
  // The sender moves into the thread's closure and goes with it; one left outside would keep the
  // channel open and the last receive below waiting.
  std::thread other([s = std::move(sender)] {
    for (int i = 0; i < 100; ++i) s.send(i);
  });
  for (int i = 0; i < 100; ++i) EXPECT_EQ(receiver.receive(), i);
  EXPECT_EQ(receiver.receive(), std::nullopt) << "closed once the thread's sender went";
  other.join();
}

}  // namespace
}  // namespace quarv::channel
