#pragma once

#include <QString>

// Socket error codes as the socket layer reports them (the Windows Sockets numbering).
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The text of a socket error code; "Not a Winsock error" for any code outside the table.
QString SocketErrorText(int Code);

// The socket error code of a POSIX errno value. Values without a counterpart are returned as they
// are, so they read as "Not a Winsock error".
int WinsockErrorFromErrno(int Errno);

// The socket error code of a getaddrinfo failure (EAI_* result; errno for EAI_SYSTEM).
int WinsockErrorFromResolver(int EaiCode, int Errno);
