// The server for LCDproc clients: a TCP socket watched by the main loop's
// wait, the clients' lines handed to the protocol, their screens shown
// through the display layer in turn with the layout.
//
// Configuration, section "Server:LCDproc" (off unless Enabled is 1):
//   Enabled         0 or 1 (default 0)
//   Bind            numeric IPv4 address to listen on (default '127.0.0.1')
//   Port            TCP port (default 13666; 0 takes any free port)
//   Clients         clients at the same time (default 16, 1 to 1000)
//   Duration        seconds a screen shows in its turn (default 4, 1 to 3600)
//   LayoutPriority  the layout's place in the rotation: 'info' (default),
//                   'background', 'foreground', or 'hidden' (never shown
//                   while a client has a screen)
//
// Nothing here blocks: every socket is non-blocking, a client's line may
// come in any number of reads, a line longer than the protocol's limit ends
// that client with "huh? Line too long", and a client that does not read
// its replies is dropped once its queue passes a fixed size.
#pragma once

// Reads the configuration; when the server is enabled, listens and joins the
// main loop. Returns 0 (also when disabled), or -1 after its message when
// the settings are wrong or the address cannot be had. driver names the
// display's driver for the "info" reply.
int lcdproc_server_start(const char* driver);

// Closes every client and the listening socket; the layout shows again.
void lcdproc_server_stop();

// Reads and checks the settings as a start would, without opening anything
// (the configuration check). Returns the number of problems logged.
int lcdproc_server_check();

// The port listened on, or 0 when the server does not run.
int lcdproc_server_port();

// The number of connected clients.
int lcdproc_server_clients();
