// HelperTreeCount: whether the helper's inventory walk would take a folder's tree whole, found
// from the folders' listings before anything of it moves. The helper leaves a tree that it could
// not put back whole (over its entry cap, or with an inventory that could not be complete) to the
// app's administrator script; the app asks the same question of the same trees, with its user's
// rights, to tell the user beforehand which items will need the password.
//
// Blocking: lists every folder of the tree (one open and one status per folder, and a status per
// entry only where the listing gives no type). Never follows a symbolic link; enters no folder on
// another mount or deeper than `maximumDepth`. Holds one number per file of the tree while it
// counts (at most `limit` + 1 of them, 8 bytes each). Safe on any thread; keeps no state.
#pragma once

#include <cstddef>

#include "common/SharedDescriptor.h"

namespace veldo::common {

struct HelperTreeCount
{
    enum class Kind
    {
        // At most the limit's entries, every folder listed, nothing the walk would miss.
        whole,
        // More entries than the limit (the count stopped there).
        overLimit,
        // The walk's inventory could not be complete: two names of one file (a hard link inside
        // the tree), a folder deeper than the walk enters, or one on another mount.
        incomplete,
        // A folder or entry couldn't be opened, listed or looked at with these rights: the count
        // can't tell. The helper, as root, leaves such a tree to the script too.
        unreadable,
    };
    Kind kind = Kind::whole;
    std::size_t entries = 0; // the entries counted, the folder itself included (at most limit + 1)
};

// Counts the tree of the open folder `folder` (itself one entry) as the helper's inventory walk
// records it: every entry one, a folder it would not enter one. The folder must be open for
// reading or search-only; it is listed through a descriptor of its own. overLimit goes before
// incomplete, and incomplete before unreadable: each is a proof that the tree is not whole,
// whatever the count could not see. A `limit` of 0 answers overLimit at once, with no entry.
HelperTreeCount countTree(const SharedDescriptor& folder, std::size_t limit, int maximumDepth);

} // namespace veldo::common
