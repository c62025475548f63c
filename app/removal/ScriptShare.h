// ScriptShare: what an administrator move will leave to the administrator script, and so to the
// system's password dialog, when the privileged helper is usable, as far as the user's account can
// tell beforehand (AdminRemover::itemsLeftToScript).
#pragma once

#include <cstddef>

namespace veldo::removal::AdminRemover {

struct ScriptShare
{
    std::size_t items = 0;     // left to the script
    std::size_t unchecked = 0; // folders the account can't read whole: the helper may leave them
};

} // namespace veldo::removal::AdminRemover
