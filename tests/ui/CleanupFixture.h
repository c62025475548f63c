// CleanupFixture: what the tests of a quit during a cleanup share. An app with many leftovers; a
// gate that holds a cleanup's work until the test lets it go on (or the controller's shutdown
// stops it), so that a quit or a signal comes while the cleanup runs; and the real Trash run in
// two parts with the gate between them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/controller/ControllerServices.h"
#include "platform/MacPath.h"
#include "tests/support/FakeMac.h"

namespace veldo::ui {

// Quill in /Applications with `reports` crash reports in the home's Library: the app first, then
// the reports.
std::vector<platform::MacPath> makeQuill(const testsupport::FakeMac& mac, std::size_t reports);

// Whether something exists at `path` (a link counts by itself), and how many of `items` do.
bool isOnMac(const testsupport::FakeMac& mac, const platform::MacPath& path);
std::size_t countOnMac(const testsupport::FakeMac& mac,
                       const std::vector<platform::MacPath>& items);
// The number of entries in the home's Trash.
std::size_t trashCount(const testsupport::FakeMac& mac);

struct CleanupGate
{
    std::mutex mutex;
    std::condition_variable_any changed;
    bool entered = false;
    bool released = false;

    // Any thread.
    void enterAndWait(std::stop_token stop);
    bool hasEntered();
    void release();
};

// Services whose Trash run is the real one (TrashExecutor), in two parts: the first item moves,
// then the run waits at `gate`, then the others move. The items of `locked` (ids) stay where they
// are, failed with the Trash executor's sentence for a locked item.
controller::ControllerServices gatedTrashRun(std::shared_ptr<CleanupGate> gate,
                                             std::unordered_set<std::string> locked = {});

} // namespace veldo::ui
