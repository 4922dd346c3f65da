#pragma once

namespace Zelm {

// Start-up checks of the host: each is true when every class it names entered its registry
// (a class id other than -1). None creates anything or changes any state.

// The eight standard agents (not the graph generator's).
bool CheckAgentClassesRegistered();
// CPathFinder.
bool CheckPathFinderClassRegistered();
// CSoundManager and CEntityManager.
bool CheckPerceptionClassesRegistered();

} // namespace Zelm
