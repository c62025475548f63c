// AdminEscalationRequest: the administrator confirmation a removal is waiting for.
// It has no equality: every write of the pending request notifies.
#pragma once

#include <cstddef>
#include <vector>

#include <QUuid>

#include "app/core/LeftoverItem.h"

namespace veldo::controller {

struct AdminEscalationRequest
{
    QUuid id;
    std::vector<core::LeftoverItem> items;
    bool usesHelper = false; // the move would go through the privileged helper
    // With the helper, how many of the items it leaves to the administrator script, which asks
    // for the password, and how many it may leave there, which the app couldn't check
    // (removal::AdminRemover::itemsLeftToScript); 0 without it.
    std::size_t passwordItemCount = 0;
    std::size_t uncheckedItemCount = 0;
};

} // namespace veldo::controller
