// ClientGroup: the group of the helper daemon's own that the installed app's main executable is
// set-group-ID to, and what the app does with it as it starts.
//
// Started from that executable, the app's exec is a secure one: from its first instruction no
// program of its user may trace it or read or write its memory (the process is not dumpable, and
// its group is one its user's programs don't have), and the loader ignores its user's loader
// variables; the app then takes out of its environment and arguments what would have the
// libraries it loads run code from a place its user chose (platform/SecureStart.h). An exec under
// a tracer doesn't get the group, nor one whose process asked for no new privileges. No account is
// in the group, so a process shows that it started with the group by what only the group may read:
// the bundle's group token. The daemon demands of every client a mapping of that token, the group
// held nowhere in its credentials and no dumpable state (helper/ClientRequirement.h).
#pragma once

#include <string_view>

#include "base/Result.h"

namespace veldo::common {

// The group, looked up by name in the system's group database.
inline constexpr std::string_view kClientGroupName = "_veldoclient";
// The group token in the app bundle: a regular file of root's and the group's, which no one else
// may read and only root may write (mode 0440, no ACL entries).
inline constexpr std::string_view kClientGroupTokenPath = "Contents/Resources/ClientGroupToken";

// Called first in the app's main, before any file is made or any other thread runs. When the
// process started with an effective group other than its real one (from the set-group-ID
// executable): maps the group token beside its executable to be read ("../../Resources/…" from
// "Contents/MacOS/<name>"; never unmapped), then gives the group back, so that its files and its
// children keep the user's group and toolkits that refuse set-group-ID processes run: first the
// effective (and file-system) group, then, once the process is made not dumpable again (a change
// of its effective group leaves it as the system's fs.suid_dumpable says), the saved one. Its
// user's programs never find it dumpable with its user's groups. A token that can't be mapped
// leaves it without one (the daemon will refuse it). Does nothing for a process that did not
// start so. Fails with the errno when the group can't be given back: the app must not go on.
Result<void> giveBackClientGroup();

// Whether giveBackClientGroup found the process started with the group and gave it back: its start
// was then a secure one. False before giveBackClientGroup ran. Any thread.
bool gaveBackClientGroup();

} // namespace veldo::common
