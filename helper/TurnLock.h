// TurnLock: the helper daemon's work lock, which serves the accounts waiting for it in turn, so
// that one account's many connections can't keep another account's request waiting behind all of
// them.
//
// One holder at a time. acquire(account) queues the caller and blocks until it is granted the lock;
// release() hands it at once to the next waiter: the earliest-queued request of the account that
// was served least recently (an account not served since the lock was last idle first, ties to
// the earliest-queued request). An account with nothing queued is skipped, and the requests of one
// account are granted in the order they were queued. So an account's earliest waiting request waits
// behind at most the one running and one request of each other account waiting with it, however
// many the others queued. A release never leaves the lock free while anyone waits, so no newcomer
// takes it ahead of them; tryAcquire() takes it only when it is free. The turns are forgotten
// whenever the lock is released with no one waiting, so what it keeps is bounded by the accounts
// served since it was last idle.
//
// Thread-safe; blocks only in acquire(). A waiter can't give up its place: it waits until granted
// (a request that finds the shutdown flag set once granted ends at once). release() must be
// called by the holder, exactly once for each grant. Neither copyable nor movable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include <sys/types.h>

namespace veldo::helper {

class TurnLock final
{
public:
    TurnLock() = default;
    TurnLock(const TurnLock&) = delete;
    TurnLock& operator=(const TurnLock&) = delete;

    // Blocks until `account`'s request, queued now, is granted the lock.
    void acquire(uid_t account);
    // Takes the lock for `account` when it is free (then no one waits); false otherwise.
    bool tryAcquire(uid_t account);
    // Grants the lock to the next waiter as above, or leaves it free.
    void release();
    // The requests queued, not yet granted (tests).
    std::size_t waiting();

private:
    using Ticket = std::uint64_t;

    struct Account
    {
        std::deque<Ticket> queued;    // in order
        std::uint64_t lastServed = 0; // the turn it was last granted; 0: none since idle
    };

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    Ticket m_nextTicket = 1;
    Ticket m_granted = 0;     // the ticket last granted
    std::uint64_t m_turn = 0; // grants since the lock was last idle
    std::map<uid_t, Account> m_accounts;
};

} // namespace veldo::helper
