// Watches the name of a device node through the kernel's file change
// notes (inotify) on its directory, driven by the main loop's wait: a
// display's line learns that its node was removed (an adapter pulled out)
// and, while it is away, that the node is there again (plugged back in), in
// the moment it happens and without waking the program in between. One
// name is watched at a time (one display per process).
#pragma once

enum class NodeChange {
  kRemoved,  // the name no longer exists
  kPresent,  // the name exists again (for a link: the node it points at)
};

// Calls on_change once, from the main loop, when the name at path changes as
// wanted. For kPresent every missing directory on the path is waited for as
// well (a /dev/serial/by-id folder that went with its last adapter). A
// change that happened before the call is not told. Replaces the watch
// before. 0, or -1 when the system cannot watch (the caller then relies on
// its retries).
int node_watch(const char* path, NodeChange wanted, void (*on_change)());

// Stops watching and gives back the notification descriptor.
void node_watch_stop();
