// TCP sockets of servers that peers connect to (the LCDproc server): every
// listen, accept, receive, send and close goes through the functions below,
// so that tests can make any of them fail.
//
// Every socket is non-blocking and closed on exec. The functions behave like
// the system calls of the same name: a descriptor, a count or 0 on success,
// -1 with errno set on failure.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>

// The operations behind the functions; the system calls unless replaced.
struct StreamIo {
  // A socket bound to local and listening; local's port becomes the one
  // bound (a port 0 takes any free one).
  int (*listen)(sockaddr_in* local, int backlog);
  int (*accept)(int fd);
  ssize_t (*receive)(int fd, void* buffer, std::size_t size);
  // Never raises SIGPIPE: a peer gone gives -1 with EPIPE.
  ssize_t (*send)(int fd, const void* data, std::size_t size);
  int (*close)(int fd);
};

int stream_listen(sockaddr_in* local, int backlog);
int stream_accept(int fd);
ssize_t stream_receive(int fd, void* buffer, std::size_t size);
ssize_t stream_send(int fd, const void* data, std::size_t size);
int stream_close(int fd);

// Tests: every later call goes to replacement, which must outlive its use
// (nullptr: the system calls again). Operations left null fall back to the
// system call.
void stream_io_replace(const StreamIo* replacement);
