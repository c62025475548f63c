// The work lock's turns: which waiting request of which account it grants next, with real threads
// queued in a known order.
#include "helper/TurnLock.h"

#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace veldo::helper {
namespace {

using namespace std::chrono_literals;

// Waits until `lock` has `count` requests queued.
void waitUntilQueued(TurnLock& lock, std::size_t count)
{
    while (lock.waiting() != count)
        std::this_thread::sleep_for(1ms);
}

// Requests named by their account's letter and number ("A2"), queued one after the other in the
// order given while "A1" holds the lock; once "A1" lets go, the order in which they are granted.
std::vector<std::string> grantOrder(const std::vector<std::string>& queued)
{
    TurnLock lock;
    const auto accountOf = [](const std::string& name) { return static_cast<uid_t>(name[0]); };
    lock.acquire(accountOf("A1"));
    std::mutex orderLock;
    std::vector<std::string> order;
    std::vector<std::jthread> requests;
    for (const std::string& name : queued) {
        requests.emplace_back([&, name] {
            lock.acquire(accountOf(name));
            {
                const std::lock_guard guard(orderLock);
                order.push_back(name);
            }
            lock.release();
        });
        waitUntilQueued(lock, requests.size());
    }
    lock.release();
    requests.clear(); // joined
    return order;
}

TEST(TurnLock, WaitingAccountsAreServedInTurnAndEachAccountsRequestsInOrder)
{
    struct Case
    {
        std::string what;
        std::vector<std::string> queued;
        std::vector<std::string> granted;
    };
    std::vector<std::string> fifteenOfA;
    for (int number = 2; number <= 16; ++number)
        fifteenOfA.push_back("A" + std::to_string(number));
    std::vector<std::string> thenB = fifteenOfA;
    thenB.emplace_back("B1");
    std::vector<std::string> bFirst{"B1"};
    bFirst.insert(bFirst.end(), fifteenOfA.begin(), fifteenOfA.end());
    const std::vector<Case> cases{
        {"one account's requests keep their order", fifteenOfA, fifteenOfA},
        {"another account queued behind fifteen goes right after the one running", thenB, bFirst},
        {"accounts take turns, the least recently served first, ties to the earliest",
         {"A2", "A3", "B1", "B2", "C1", "A4", "C2"},
         {"B1", "C1", "A2", "B2", "C2", "A3", "A4"}},
        {"an account served waits while the others take their turns",
         {"B1", "B2", "B3", "A2", "C1"},
         {"B1", "C1", "A2", "B2", "B3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grantOrder(c.queued), c.granted) << c.what;
}

TEST(TurnLock, ALetGoLockPassesToTheWaiterAtOnceAndIsFreeOnlyWhenNoOneWaits)
{
    TurnLock lock;
    ASSERT_TRUE(lock.tryAcquire(1));
    EXPECT_FALSE(lock.tryAcquire(2)) << "held";
    std::binary_semaphore granted(0);
    std::binary_semaphore letGo(0);
    std::jthread waiter([&] {
        lock.acquire(2);
        granted.release();
        letGo.acquire();
        lock.release();
    });
    waitUntilQueued(lock, 1);
    lock.release();
    // Whether or not the waiter has woken yet, the lock is its own: no newcomer takes it first.
    EXPECT_FALSE(lock.tryAcquire(3));
    granted.acquire();
    EXPECT_EQ(lock.waiting(), 0u);
    EXPECT_FALSE(lock.tryAcquire(3));
    letGo.release();
    waiter.join();
    EXPECT_TRUE(lock.tryAcquire(3)) << "free once the waiter let go";
    lock.release();
}

} // namespace
} // namespace veldo::helper
