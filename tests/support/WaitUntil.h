// Waiting for something another process does.
#pragma once

#include <chrono>
#include <functional>

// Polls done() every 20 ms without running an event loop (for programs in other processes)
// until it holds or the limit passes; returns done(). The limit only keeps a broken run from
// hanging: it is generous and never measures speed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90));
