// TurnLock: the helper daemon's work lock, granted to the waiting accounts in turn.
#include "helper/TurnLock.h"

namespace veldo::helper {

void TurnLock::acquire(uid_t account)
{
    std::unique_lock lock(m_lock);
    if (!m_held) {
        m_held = true;
        m_accounts[account].lastServed = ++m_turn;
        return;
    }
    const Ticket ticket = m_nextTicket++;
    m_accounts[account].queued.push_back(ticket);
    m_changed.wait(lock, [&] { return m_granted == ticket; });
}

bool TurnLock::tryAcquire(uid_t account)
{
    const std::lock_guard guard(m_lock);
    if (m_held)
        return false;
    m_held = true;
    m_accounts[account].lastServed = ++m_turn;
    return true;
}

void TurnLock::release()
{
    const std::lock_guard guard(m_lock);
    auto next = m_accounts.end();
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it) {
        const Account& candidate = it->second;
        if (candidate.queued.empty())
            continue;
        if (next == m_accounts.end() || candidate.lastServed < next->second.lastServed ||
            (candidate.lastServed == next->second.lastServed &&
             candidate.queued.front() < next->second.queued.front()))
            next = it;
    }
    if (next == m_accounts.end()) {
        m_held = false;
        m_accounts.clear();
        m_turn = 0;
        return;
    }
    m_granted = next->second.queued.front();
    next->second.queued.pop_front();
    next->second.lastServed = ++m_turn;
    m_changed.notify_all();
}

std::size_t TurnLock::waiting()
{
    const std::lock_guard guard(m_lock);
    std::size_t queued = 0;
    for (const auto& [account, turns] : m_accounts)
        queued += turns.queued.size();
    return queued;
}

} // namespace veldo::helper
