#pragma once

// The network's replicated classes in the class factory: the session, its
// races, kick vote, tournament status and free text, the players and their
// voice settings. Runs once, before any registry of the network reads a
// creation record; a scope's own classes (the session's subclass, players
// from its machine's pool) take precedence while that scope is current.

namespace vv {

void RegisterSessionClasses();

}  // namespace vv
